// Word-list builders shared by the caption tests.
import type { Word } from "./types";

/** Words one second apart: "a b c" gives a at 0..0.5, b at 1..1.5, c at 2..2.5. */
export function words_of(text: string, extra: Partial<Word>[] = []): Word[] {
  return text
    .split(" ")
    .filter((t) => t.length > 0)
    .map((t, i) => ({ text: t, start: i, end: i + 0.5, confidence: 0.8, ...(extra[i] ?? {}) }));
}
