// Benchmark: compose of a six-word caption with a per-letter effect against a plain
// reference doing the same number of cached measureText look-ups and a trivial
// object build per unit. Prints the ratio and the time per compose.
import { default_caption_style } from "../captions/style";
import type { CaptionStyle, Word } from "../captions/types";
import { CaptionPainter } from "./painter";
import { FakeMeasureContext } from "./test_context";

const words: Word[] = ["every", "single", "letter", "types", "right", "in"].map((text, i) => ({
  text, start: i * 0.4, end: i * 0.4 + 0.35, confidence: 1,
}));
const style = { ...default_caption_style, highlight_style: "char_snap", caption_animation: "pop_in", caption_bg_opacity: 0.5 } as CaptionStyle;
const stage = { w: 1080, h: 1920 };

const painter = new CaptionPainter(new FakeMeasureContext());
painter.setStyle(style);
painter.setWords(words);
const unitCount = painter.compose(1, stage)!.units.length;

// The reference: per unit, one cached measureText look-up through the painter's own
// width cache (warm after the first compose) and a trivial object build.
const font = painter.getRoles(painter.styleOf(0)).normal.font;
const letters: string[] = [];
for (const w of words) for (const ch of w.text) letters.push(ch);
const reference = (t: number) => {
  const out: { w: number; t: number }[] = [];
  for (let i = 0; i < unitCount; i++) out.push({ w: painter.textWidth(font, letters[i % letters.length], 0), t });
  return out;
};

function time(fn: (t: number) => unknown, n: number): number {
  let sink = 0;
  const t0 = performance.now();
  for (let i = 0; i < n; i++) sink += fn((i % 240) / 100) ? 1 : 0;
  const dt = performance.now() - t0;
  if (sink < 0) console.log(sink);
  return dt / n;
}

const N = 20000;
time((t) => painter.compose(t, stage), 2000);
time(reference, 2000);
const composeMs = time((t) => painter.compose(t, stage), N);
const referenceMs = time(reference, N);
console.log(`compose of ${unitCount} per-letter units: ${(composeMs * 1000).toFixed(1)} us per frame`);
console.log(`reference (${unitCount} cached look-ups + object build): ${(referenceMs * 1000).toFixed(2)} us`);
console.log(`ratio compose / reference: ${(composeMs / referenceMs).toFixed(2)}`);
