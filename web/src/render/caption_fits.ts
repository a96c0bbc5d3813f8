// Where the export places each caption, for the ASS subtitle file: the painter's fixed fit of
// every caption into the title-safe area, measured once over the words and style of the file.
import type { CaptionFit, CaptionFitsFor, Word } from "../captions";
import { caption_context } from "./context";
import { CaptionPainter } from "./painter";
import type { MeasureContext } from "./painter_types";

/** Measures captions with `ctx` (whose fonts should be the export's) and gives each caption's fit by its first word. */
export function export_caption_fits(ctx: MeasureContext): CaptionFitsFor {
  return (words, style, frame) => {
    const painter = new CaptionPainter(ctx);
    painter.setStyle(style);
    painter.setWords(words as Word[]);
    const stage = { w: frame.width, h: frame.height };
    const fits = new Map<number, CaptionFit>();
    let first = 0;
    painter.groups.forEach((group, g) => {
      fits.set(first, painter.placedFit(stage, g));
      first += group.words.length;
    });
    return (caption) => fits.get(caption.startIndex) ?? null;
  };
}

/** The fits measured on a canvas of this page, whose registered fonts the export uses; null where the page has no canvas. */
export function page_caption_fits(): CaptionFitsFor | null {
  try {
    const ctx = typeof document !== "undefined" ? caption_context(document.createElement("canvas")) : null;
    return ctx ? export_caption_fits(ctx) : null;
  } catch {
    return null;
  }
}
