// The plain reference of the painting benchmarks: for each rectangle, clear it, stroke and fill
// one line of text and read the rectangle back. Answers the time taken in milliseconds and a sum
// of read-back values, which the caller passes on so no engine can drop the reads.
import type { Rect } from "../geometry";

export function reference_paint(ctx: OffscreenCanvasRenderingContext2D, rects: readonly Rect[], text: string): { ms: number; sink: number } {
  let sink = 0;
  const t0 = performance.now();
  for (const r of rects) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(r.x, r.y, r.w, r.h);
    ctx.font = 'bold 70px "Arial", Arial, sans-serif';
    ctx.lineWidth = 3;
    ctx.strokeStyle = "#000000";
    ctx.fillStyle = "#FFFFFF";
    ctx.strokeText(text, r.x + 10, r.y + r.h / 2);
    ctx.fillText(text, r.x + 10, r.y + r.h / 2);
    sink += ctx.getImageData(r.x, r.y, r.w, r.h).data[3];
  }
  return { ms: performance.now() - t0, sink };
}
