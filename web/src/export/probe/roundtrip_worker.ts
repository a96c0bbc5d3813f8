// Test-only worker: runs the export's frame source on one offscreen canvas, decodes its batches,
// and compares the rebuilt frames with every frame painted directly on a second canvas, cleared
// whole before each frame. The direct paint clips to the frame's own rectangle cut to the band,
// as the export does: the engine's blurred shadows round differently under another clip.
import { default_caption_style, type CaptionStyle } from "../../captions";
import type { Rect } from "../../render";
import { intersect_rect, pixel_rect } from "../batch";
import { FrameRebuilder, inflate_batch, read_batch } from "../batch_test_support";
import { caption_painter, FrameSource, type RenderJob } from "../frame_source";

function direct(job: RenderJob, band: Rect): Uint8Array[] {
  const canvas = new OffscreenCanvas(job.width, job.height);
  const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
  const painter = caption_painter(ctx, job);
  const out: Uint8Array[] = [];
  for (let i = 0; i < job.frames; i++) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, job.width, job.height);
    const frame = painter.compose(i / job.fps, { w: job.stageWidth, h: job.stageHeight });
    const own = frame ? pixel_rect(painter.extent(frame, job.scale), job.width, job.height) : null;
    const r = own ? intersect_rect(own, band) : null;
    if (frame && r) {
      ctx.save();
      ctx.beginPath();
      ctx.rect(r.x, r.y, r.w, r.h);
      ctx.clip();
      painter.paint(ctx, frame, job.scale);
      ctx.restore();
    }
    out.push(new Uint8Array(ctx.getImageData(band.x, band.y, band.w, band.h).data.buffer));
  }
  return out;
}

function same(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  const x = new Uint32Array(a.buffer, a.byteOffset, a.length >> 2);
  const y = new Uint32Array(b.buffer, b.byteOffset, b.length >> 2);
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
}

type Batch = { from: number; to: number; raw: number; deflated: boolean; kinds: string[] };

const kind = (r: ReturnType<typeof read_batch>[number]) => (r.kind === "patch" ? "P" : `${r.kind[0].toUpperCase()}${r.count}`);

/** Where the first differing frame differs, to make a failure readable. */
function describe_difference(a: Uint8Array | undefined, r: Uint8Array, band: Rect): string {
  let n = 0;
  let max = 0;
  let at = -1;
  for (let k = 0; k < r.length; k++) {
    const d = Math.abs((a?.[k] ?? 0) - r[k]);
    if (d > 0) {
      n += 1;
      if (at < 0) at = k;
      max = Math.max(max, d);
    }
  }
  const px = at >> 2;
  return `${n} bytes differ, by up to ${max}; first at (${px % band.w}, ${Math.floor(px / band.w)}) of the ${band.w} x ${band.h} band at ${band.x},${band.y}`;
}

async function roundTrip(spec: Omit<RenderJob, "style"> & { style: Partial<CaptionStyle> }) {
  const job: RenderJob = { ...spec, style: { ...default_caption_style, ...spec.style } as CaptionStyle };
  const canvas = new OffscreenCanvas(job.width, job.height);
  const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
  const source = new FrameSource(ctx as unknown as CanvasRenderingContext2D, job, caption_painter(ctx, job));
  const band = source.findBand();
  if (!band) return { band: null, batches: [] };
  const rebuilt = new FrameRebuilder(band);
  const batches: Batch[] = [];
  for (let upTo = 60; ; ) {
    const b = await source.batch(upTo);
    const raw = b.deflated ? await inflate_batch(b.bytes) : b.bytes;
    const records = read_batch(raw);
    rebuilt.add(records);
    batches.push({ from: b.from, to: b.to, raw: raw.length, deflated: b.deflated, kinds: records.map(kind) });
    if (b.to >= job.frames) break;
    upTo = b.to + 60;
  }
  const reference = direct(job, band);
  let mismatched = 0;
  let first = -1;
  let detail = "";
  reference.forEach((r, i) => {
    const a = rebuilt.frames[i];
    if (a && same(a, r)) return;
    mismatched += 1;
    if (first < 0) {
      first = i;
      detail = describe_difference(a, r, band);
    }
  });
  const painted = reference.filter((f) => f.some((v) => v !== 0)).length;
  return { band, batches, frames: rebuilt.frames.length, mismatched, first, painted, detail };
}

self.onmessage = async (e: MessageEvent) => {
  try {
    (self as unknown as Worker).postMessage(await roundTrip(e.data));
  } catch (err) {
    (self as unknown as Worker).postMessage({ probeError: String(err) });
  }
};
