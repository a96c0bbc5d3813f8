// Benchmark worker: paints and reads back changed caption frames on an
// OffscreenCanvas, against a reference loop of clearRect + strokeText + fillText +
// getImageData of the same rectangle. Posts both times per frame.
import { default_caption_style } from "../../captions/style";
import type { CaptionStyle, Word } from "../../captions/types";
import { frame_key } from "../frame_key";
import { CaptionPainter } from "../painter";
import { reference_paint } from "./reference_paint";

self.onmessage = (e: MessageEvent) => {
  const { frames, style, readFrequently } = e.data as { frames: number; style?: Partial<CaptionStyle>; readFrequently?: boolean };
  const stage = { w: 1080, h: 1920 };
  const scale = 1;
  const canvas = new OffscreenCanvas(stage.w, stage.h);
  // willReadFrequently puts the canvas on WebKitGTK's CPU path: cheap read-back, but
  // shadows of small blur drawn many times slower.
  const ctx = canvas.getContext("2d", { willReadFrequently: readFrequently === true }) as OffscreenCanvasRenderingContext2D;
  const words: Word[] = ["six", "words", "on", "one", "caption", "here"].map((text, i) => ({ text, start: i * 0.3, end: i * 0.3 + 0.28, confidence: 1 }));
  const painter = new CaptionPainter(ctx);
  painter.setStyle({ ...default_caption_style, highlight_style: "pop", caption_animation: "pop_in", ...style } as CaptionStyle);
  painter.setWords(words);

  const times: number[] = [];
  for (let i = 0; i < frames; i++) times.push((i % 50) / 30);
  const rects: { x: number; y: number; w: number; h: number }[] = [];
  let sink = 0;
  let lastKey = "";
  let painted = 0;
  const t0 = performance.now();
  for (const t of times) {
    const frame = painter.compose(t, stage);
    const key = frame_key(frame);
    if (!frame || key === lastKey) continue;
    lastKey = key;
    const r = painter.extent(frame, scale);
    if (!r) continue;
    const x = Math.max(0, Math.floor(r.x)), y = Math.max(0, Math.floor(r.y));
    const w = Math.min(stage.w, Math.ceil(r.x + r.w)) - x, h = Math.min(stage.h, Math.ceil(r.y + r.h)) - y;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(x, y, w, h);
    ctx.beginPath();
    ctx.rect(x, y, w, h);
    ctx.clip();
    painter.paint(ctx, frame, scale);
    ctx.restore();
    sink += ctx.getImageData(x, y, w, h).data[3];
    rects.push({ x, y, w, h });
    painted++;
  }
  const engineMs = performance.now() - t0;

  const reference = reference_paint(ctx, rects, words.map((w) => w.text).join(" "));
  (self as unknown as Worker).postMessage({ painted, engineMs, referenceMs: reference.ms, sink: sink + reference.sink });
};
