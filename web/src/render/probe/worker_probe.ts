// Test-only worker: paints one frame on an OffscreenCanvas with the same engine and
// returns its pixels.
import { default_caption_style } from "../../captions/style";
import type { CaptionStyle } from "../../captions/types";
import { CaptionPainter } from "../painter";

async function load_fonts(fonts: { family: string; data: ArrayBuffer }[] | undefined) {
  const set = (self as unknown as { fonts: FontFaceSet }).fonts;
  for (const f of fonts ?? []) {
    const face = new FontFace(f.family, f.data);
    await face.load();
    set.add(face);
  }
}

self.onmessage = async (e: MessageEvent) => {
  try {
    const req = e.data;
    await load_fonts(req.fonts);
    const W = Math.round(req.stage.w * req.scale);
    const H = Math.round(req.stage.h * req.scale);
    const canvas = new OffscreenCanvas(W, H);
    const ctx = canvas.getContext("2d", { willReadFrequently: true }) as OffscreenCanvasRenderingContext2D;
    const painter = new CaptionPainter(ctx);
    painter.setStyle({ ...default_caption_style, ...req.style } as CaptionStyle);
    painter.setWords(req.words);
    const frame = painter.compose(req.t, req.stage);
    ctx.clearRect(0, 0, W, H);
    if (frame) painter.paint(ctx, frame, req.scale);
    const pixels = ctx.getImageData(0, 0, W, H).data.buffer;
    (self as unknown as Worker).postMessage({ pixels }, [pixels]);
  } catch (err) {
    (self as unknown as Worker).postMessage({ error: String(err) });
  }
};
