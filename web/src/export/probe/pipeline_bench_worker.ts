// Benchmark worker: the export's whole caption pipeline (compose, paint, read back, encode,
// compress) over every frame of a job on an offscreen canvas, then the plain reference paint
// loop over the rectangles the pipeline drew. Posts both times.
import { default_caption_style, type CaptionStyle, type Word } from "../../captions";
import type { Rect } from "../../render";
import { reference_paint } from "../../render/probe/reference_paint";
import { inflate_batch, read_batch } from "../batch_test_support";
import { compress_batch } from "../batch";
import { caption_painter, FrameSource, type RenderJob } from "../frame_source";

interface BenchRequest {
  words: Word[];
  style: Partial<CaptionStyle>;
  width: number;
  height: number;
  fps: number;
  frames: number;
}

async function run(req: BenchRequest) {
  const job: RenderJob = {
    words: req.words,
    style: { ...default_caption_style, ...req.style } as CaptionStyle,
    stageWidth: req.width,
    stageHeight: req.height,
    width: req.width,
    height: req.height,
    scale: 1,
    fps: req.fps,
    frames: req.frames,
  };
  const canvas = new OffscreenCanvas(job.width, job.height);
  const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
  // where the time goes: painting and compressing are timed inside the pipeline's own calls
  const painter = caption_painter(ctx, job);
  let paintMs = 0;
  let compressMs = 0;
  const timedPainter = {
    compose: painter.compose.bind(painter),
    extent: painter.extent.bind(painter),
    paint: (...args: Parameters<typeof painter.paint>) => {
      const t = performance.now();
      painter.paint(...args);
      paintMs += performance.now() - t;
    },
  };
  const timedCompress = async (bytes: Uint8Array) => {
    const t = performance.now();
    const out = await compress_batch(bytes);
    compressMs += performance.now() - t;
    return out;
  };
  const source = new FrameSource(ctx as unknown as CanvasRenderingContext2D, job, timedPainter, timedCompress);
  let pipelineMs = 0;
  let sent = 0;
  let rawBytes = 0;
  const rects: Rect[] = [];
  const t0 = performance.now();
  source.findBand();
  const bandMs = performance.now() - t0;
  pipelineMs += bandMs;
  for (let upTo = 60; !source.done(); ) {
    const t = performance.now();
    const b = await source.batch(upTo);
    pipelineMs += performance.now() - t;
    sent += b.bytes.length;
    upTo = b.to + 60;
    // outside the timed part: the rectangles the pipeline drew, for the reference loop
    const raw = b.deflated ? await inflate_batch(b.bytes) : b.bytes;
    rawBytes += raw.length;
    for (const r of read_batch(raw)) {
      if (r.kind === "patch") rects.push({ x: r.x, y: r.y, w: r.w, h: r.h });
    }
  }
  const text = req.words.slice(0, 6).map((w) => w.text).join(" ");
  const reference = reference_paint(ctx, rects, text);
  return {
    frames: job.frames, patches: rects.length, sent, rawBytes, pipelineMs, bandMs, paintMs, compressMs,
    referenceMs: reference.ms, sink: reference.sink,
  };
}

self.onmessage = async (e: MessageEvent) => {
  try {
    (self as unknown as Worker).postMessage(await run(e.data));
  } catch (err) {
    (self as unknown as Worker).postMessage({ probeError: String(err) });
  }
};
