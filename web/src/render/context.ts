// The 2D context options of every canvas a caption is drawn on or through: the preview, its
// off-screen layer, the blur scratch canvas and the export's canvases. The options decide how the
// web view rasterises a canvas (one read back often stays on the processor, the others may be
// accelerated), and with it how every edge of text, cards and shapes is anti-aliased; canvases
// made alike draw alike, so the preview shows the pixels the export writes.
export const CAPTION_CONTEXT_OPTIONS: Readonly<CanvasRenderingContext2DSettings> = Object.freeze({ willReadFrequently: true });

/** The caption drawing context of a canvas element or an offscreen canvas, or null without one. */
export function caption_context(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null;
export function caption_context(canvas: OffscreenCanvas): OffscreenCanvasRenderingContext2D | null;
export function caption_context(canvas: HTMLCanvasElement | OffscreenCanvas): CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
export function caption_context(canvas: HTMLCanvasElement | OffscreenCanvas): CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null {
  return canvas.getContext("2d", CAPTION_CONTEXT_OPTIONS) as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
}
