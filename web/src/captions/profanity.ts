// English swear-word detection, masking and the bleep ranges of an export.
import type { Word } from "./types";

const EXCEPTIONS = new Set(["shitake", "mishit", "mishits", "mishitting"]);
const ANYWHERE = ["fuck", "shit"];
const AT_START = [
  "cunt", "bitch", "asshole", "arsehole", "dickhead", "cocksuck", "wank", "bollock", "twat", "motherf",
  "nigger", "nigga", "faggot",
];
const WHOLE = new Set([
  "ass", "asses", "arse", "arses", "jackass", "dumbass", "smartass", "fatass", "dick", "dicks",
  "cock", "cocks", "prick", "pricks", "pussy", "pussies", "bastard", "bastards", "slut", "sluts",
  "slutty", "whore", "whores", "tits", "titties", "piss", "pissed", "pissing",
  "fag", "fags", "spic", "kike",
]);

export const BLEEP_MARGIN = 0.04;

function listed(x: string): boolean {
  if (x.length < 3 || EXCEPTIONS.has(x)) return false;
  return WHOLE.has(x) || AT_START.some((s) => x.startsWith(s)) || ANYWHERE.some((s) => x.includes(s));
}

/** Whether a word is a swear word, also when letters are stretched ("fuuuuck"). */
export function is_profane(text: string): boolean {
  const w = text.toLowerCase().normalize("NFKD").replace(/[^a-z]/g, "");
  return listed(w) || listed(w.replace(/(.)\1{2,}/g, "$1")) || listed(w.replace(/(.)\1{2,}/g, "$1$1"));
}
export { is_profane as is_swear_word };

const LETTER = /^\p{L}$/u;

/** Every letter strictly between the first and the last becomes "*"; other characters stay. */
export function mask_swear_word(text: string): string {
  if (!is_profane(text)) return text;
  const chars = [...text];
  const letters = chars.flatMap((ch, i) => (LETTER.test(ch) ? [i] : []));
  if (letters.length < 3) return text;
  const first = letters[0];
  const last = letters[letters.length - 1];
  return chars.map((ch, i) => (i > first && i < last && LETTER.test(ch) ? "*" : ch)).join("");
}

export function count_profane(words: readonly Word[]): number {
  return words.reduce((n, w) => n + (is_profane(w.text) ? 1 : 0), 0);
}

export interface TimeRange {
  start: number;
  end: number;
}

/** The spans of swear words widened by the margin, clamped to the clip, sorted and merged. */
export function bleep_ranges(words: readonly Word[], duration: number): TimeRange[] {
  const ranges = words
    .filter((w) => w.end > w.start && is_profane(w.text))
    .map((w) => ({ start: Math.max(0, w.start - BLEEP_MARGIN), end: Math.min(duration, w.end + BLEEP_MARGIN) }))
    .filter((r) => r.end > r.start)
    .sort((a, b) => a.start - b.start);
  const out: TimeRange[] = [];
  for (const r of ranges) {
    const last = out[out.length - 1];
    if (last && r.start <= last.end) last.end = Math.max(last.end, r.end);
    else out.push(r);
  }
  return out;
}

/** The range with start <= time < end, by binary search over sorted ranges. */
export function find_bleep_at(ranges: readonly TimeRange[], time: number): TimeRange | undefined {
  let lo = 0;
  let hi = ranges.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (ranges[mid].start <= time) lo = mid + 1;
    else hi = mid;
  }
  const r = ranges[lo - 1];
  return r && time < r.end ? r : undefined;
}
export { find_bleep_at as range_at };
