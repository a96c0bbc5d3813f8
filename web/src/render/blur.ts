// A small Gaussian-like blur for contexts without canvas filters: the region is
// drawn downscaled, box-blurred three times in place and drawn back up.
import { caption_context } from "./context";
import type { Rect } from "./geometry";

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

let scratch: { canvas: OffscreenCanvas | HTMLCanvasElement; ctx: Ctx } | null = null;

function scratch_canvas(w: number, h: number): Ctx {
  if (!scratch || scratch.canvas.width < w || scratch.canvas.height < h) {
    const W = Math.max(w, scratch?.canvas.width ?? 0);
    const H = Math.max(h, scratch?.canvas.height ?? 0);
    let canvas: OffscreenCanvas | HTMLCanvasElement;
    if (typeof OffscreenCanvas !== "undefined") canvas = new OffscreenCanvas(W, H);
    else {
      canvas = document.createElement("canvas");
      canvas.width = W;
      canvas.height = H;
    }
    scratch = { canvas, ctx: caption_context(canvas) as Ctx };
  }
  return scratch.ctx;
}

/** One horizontal then vertical running-sum box blur of radius r over RGBA pixels. */
export function box_blur_rgba(px: Uint8ClampedArray, w: number, h: number, r: number): void {
  if (r < 1 || w < 1 || h < 1) return;
  const tmp = new Float32Array(Math.max(w, h) * 4);
  const pass = (count: number, len: number, stride: number, step: number) => {
    for (let line = 0; line < count; line++) {
      const base = line * stride;
      const win = 2 * r + 1;
      const sum = [0, 0, 0, 0];
      for (let i = -r; i <= r; i++) {
        const j = Math.min(len - 1, Math.max(0, i)) * step + base;
        for (let c = 0; c < 4; c++) sum[c] += px[j + c];
      }
      for (let i = 0; i < len; i++) {
        for (let c = 0; c < 4; c++) tmp[i * 4 + c] = sum[c] / win;
        const out = Math.min(len - 1, Math.max(0, i - r)) * step + base;
        const inn = Math.min(len - 1, i + r + 1) * step + base;
        for (let c = 0; c < 4; c++) sum[c] += px[inn + c] - px[out + c];
      }
      for (let i = 0; i < len; i++) for (let c = 0; c < 4; c++) px[i * step + base + c] = tmp[i * 4 + c];
    }
  };
  pass(h, w, w * 4, 4);
  pass(w, h, 4, w * 4);
}

/** Box radius whose three passes approximate a Gaussian of standard deviation sigma. */
export function box_radius_for(sigma: number): number {
  return Math.max(0, Math.round((Math.sqrt(4 * sigma * sigma + 1) - 1) / 2));
}

export function blur_backdrop_region(ctx: Ctx, source: CanvasImageSource, src: Rect, dst: Rect, sigma: number): void {
  const factor = Math.max(1, sigma / 3);
  const w = Math.max(1, Math.ceil(dst.w / factor));
  const h = Math.max(1, Math.ceil(dst.h / factor));
  const sctx = scratch_canvas(w, h);
  sctx.setTransform(1, 0, 0, 1, 0, 0);
  sctx.globalAlpha = 1;
  sctx.clearRect(0, 0, w, h);
  sctx.imageSmoothingEnabled = true;
  sctx.drawImage(source, src.x, src.y, src.w, src.h, 0, 0, w, h);
  const img = sctx.getImageData(0, 0, w, h);
  const r = box_radius_for(sigma / factor);
  for (let i = 0; i < 3; i++) box_blur_rgba(img.data, w, h, r);
  sctx.putImageData(img, 0, 0);
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(sctx.canvas as CanvasImageSource, 0, 0, w, h, dst.x, dst.y, dst.w, dst.h);
}
