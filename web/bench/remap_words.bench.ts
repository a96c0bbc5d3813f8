// remap_words on a long transcript with many cuts, against a plain copy of the word list measured
// in the same run; vitest prints how many times slower the remap is than the copy.
import { bench, describe } from "vitest";
import { keep_ranges, remap_words, type Cut, type Word } from "../src/captions";

const WORDS = 20_000;
const KEEPS = 2_000;
const duration = WORDS * 0.3;
const words: Word[] = Array.from({ length: WORDS }, (_, i) => ({
  text: `w${i}`,
  start: i * 0.3,
  end: i * 0.3 + 0.22,
  confidence: 0.9,
  ...(i % 7 === 0 ? { line_start: true as const } : {}),
}));
// KEEPS - 1 short cuts spread evenly leave KEEPS keep ranges.
const cuts: Cut[] = Array.from({ length: KEEPS - 1 }, (_, i) => {
  const at = ((i + 1) * duration) / KEEPS;
  return { start: at, end: at + 0.5 };
});
const keeps = keep_ranges(cuts, duration, 30);
if (keeps.length !== KEEPS) throw new Error(`expected ${KEEPS} keep ranges, got ${keeps.length}`);

let sink = 0;
describe(`remap_words: ${WORDS} words, ${KEEPS} keep ranges`, () => {
  bench("plain copy", () => {
    sink += words.map((w) => ({ ...w })).length;
  });
  bench("remap_words", () => {
    sink += remap_words(words, keeps).length;
  });
});
