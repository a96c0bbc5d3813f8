// The small transcript the golden subtitle files are written from.
import { normalize_caption_style } from "../style";
import type { CaptionStyle, Word } from "../types";

export const GOLDEN_WORDS: Word[] = [
  { text: "Hello,", start: 0.0, end: 0.4, confidence: 0.9 },
  { text: "world!", start: 0.45, end: 0.9, confidence: 0.9 },
  { text: "R&D", start: 1.0, end: 1.25, confidence: 0.9 },
  { text: "is", start: 1.3, end: 1.45, confidence: 0.9 },
  { text: "shit.", start: 1.5, end: 1.9, confidence: 0.9 },
  { text: "Big", start: 2.6, end: 2.9, confidence: 0.9, line_start: true },
  { text: "money", start: 2.9, end: 3.3, confidence: 0.9, hero: true },
  { text: "talk", start: 3.3, end: 3.8, confidence: 0.9, row_break: true },
  { text: "Bye\nnow", start: 6.5, end: 7.0, confidence: 0.9, line_start: true, line_pos: { x: 50, y: 20 } },
];

export const GOLDEN_STYLE: CaptionStyle = normalize_caption_style({
  font_name: "DejaVu Sans",
  font_size: 60,
  mask_profanity: true,
  close_gaps: true,
  caption_layout: "hero_stack",
  hero_color: "#f80",
  line_gap: 0.2,
});

export const GOLDEN_FRAME = { width: 1280, height: 720 };
