// Shared by the catalogue-wide rendering tests: every template's full style (and the default
// look), a spoken transcript, frame sizes of every common shape, and the times of its frames.
import { default_caption_style, template_style } from "../captions/style";
import type { CaptionStyle, Word } from "../captions/types";
import { CaptionPainter } from "./painter";
import { CAPTION_TEMPLATES } from "./templates/templates";
import { FakeMeasureContext } from "./test_context";

/** Eighteen words at a talking pace, with long and viral words among them. */
export const SPOKEN: Word[] = (
  "so this is honestly the most incredible thing I have seen in my entire life and it changed everything"
)
  .split(" ")
  .map((text, i) => ({ text, start: i * 0.42, end: i * 0.42 + 0.34, confidence: 1 }));

export const LOOKS: { name: string; style: CaptionStyle }[] = [
  { name: "Default look", style: { ...default_caption_style } },
  ...CAPTION_TEMPLATES.map((t) => ({ name: t.name, style: { ...default_caption_style, ...template_style(t.style) } as CaptionStyle })),
];

export const FRAMES: { aspect: string; w: number; h: number }[] = [
  { aspect: "9:16", w: 1080, h: 1920 },
  { aspect: "16:9", w: 1920, h: 1080 },
  { aspect: "16:9 720p", w: 1280, h: 720 },
  { aspect: "1:1", w: 1080, h: 1080 },
  { aspect: "4:5", w: 1080, h: 1350 },
];

export function painter_for(style: CaptionStyle, words: Word[] = SPOKEN): CaptionPainter {
  const p = new CaptionPainter(new FakeMeasureContext());
  p.setStyle(style);
  p.setWords(words);
  return p;
}

/** Every frame at 30 and at 24 per second from the first word to just after the last, and every word's start. */
export function frame_times(words: Word[] = SPOKEN): number[] {
  const end = words[words.length - 1].end + 0.1;
  const out: number[] = [];
  for (let t = 0; t <= end; t += 1 / 30) out.push(t);
  for (let t = 0; t <= end; t += 1 / 24) out.push(t);
  for (const w of words) out.push(w.start);
  return out;
}
