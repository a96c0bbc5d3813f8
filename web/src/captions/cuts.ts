// Jump cuts in source time, the frame-rounded keep ranges an export trims to, the time map onto
// the shorter output timeline, and the builders that turn pauses and filler words into cuts.
import { group_captions } from "./model";
import type { Word } from "./types";

/** A stretch of source time to remove, in seconds; start < end. */
export interface Cut {
  start: number;
  end: number;
}
/** A stretch of source time to keep, rounded to frame boundaries. */
export type KeepRange = Cut;
/** Detected speech as the voice detector sends it, or already as a record. */
export type SpeechRange = readonly [number, number] | Cut;

export interface SilenceSettings {
  minPause: number;
  padding: number;
}
export const DEFAULT_SILENCE: Readonly<SilenceSettings> = Object.freeze({ minPause: 0.6, padding: 0.12 });

const MIN_PAUSE_CUT = 0.1;
const WORD_GUARD = 0.02;
const MERGE_TOLERANCE = 1e-6;
const FRAME_TOLERANCE = 1e-9;
/** Comparisons of computed lengths against a setting allow for floating-point error. */
const LENGTH_TOLERANCE = 1e-9;
export const SHORTEST_REMAPPED_WORD = 0.01;

export const FILLER_FORMS: readonly string[] = [
  "um", "umm", "ummm", "uh", "uhh", "uhhh", "uhm", "uhmm", "er", "err",
  "erm", "ah", "ahh", "hmm", "hmmm", "hm", "mm", "mmm", "eh",
];
const FILLER_SET = new Set(FILLER_FORMS);

/** Clamped to [0, duration], empty cuts dropped, sorted, overlapping or touching cuts merged. */
export function normalize_cuts(cuts: readonly Cut[], duration = Infinity): Cut[] {
  const clamped = cuts
    .map((c) => ({ start: Math.max(0, c.start), end: Math.min(duration, c.end) }))
    .filter((c) => c.end - c.start > MERGE_TOLERANCE)
    .sort((a, b) => a.start - b.start);
  const out: Cut[] = [];
  for (const c of clamped) {
    const last = out[out.length - 1];
    if (last && c.start <= last.end + MERGE_TOLERANCE) last.end = Math.max(last.end, c.end);
    else out.push({ ...c });
  }
  return out;
}

export function total_cut_length(cuts: readonly Cut[]): number {
  return cuts.reduce((sum, c) => sum + (c.end - c.start), 0);
}

/** The cut holding the time, from a list in normal form. */
export function cut_at(cuts: readonly Cut[], time: number): Cut | undefined {
  for (const c of cuts) {
    if (c.start > time) return undefined;
    if (time < c.end) return c;
  }
  return undefined;
}

export function subtract_ranges(ranges: readonly Cut[], remove: readonly Cut[]): Cut[] {
  let out = ranges.slice();
  for (const r of remove) {
    out = out.flatMap((range) => {
      if (r.end <= range.start || r.start >= range.end) return [range];
      const parts: Cut[] = [];
      if (r.start > range.start) parts.push({ start: range.start, end: r.start });
      if (r.end < range.end) parts.push({ start: r.end, end: range.end });
      return parts;
    });
  }
  return out;
}

/**
 * The stretches between the cuts, every boundary on a whole frame. A cut that rounds to nothing is
 * skipped and touching ranges are merged, so the export never joins where nothing is cut.
 */
export function keep_ranges(cuts: readonly Cut[], duration: number, fps: number): KeepRange[] {
  const rate = fps > 0 && Number.isFinite(fps) ? fps : 30;
  const round = (t: number) => Math.round(t * rate) / rate;
  const end = round(duration);
  const out: KeepRange[] = [];
  const add = (start: number, stop: number) => {
    const last = out[out.length - 1];
    if (last && start <= last.end + FRAME_TOLERANCE) last.end = Math.max(last.end, stop);
    else out.push({ start, end: stop });
  };
  let cursor = 0;
  for (const cut of normalize_cuts(cuts, duration)) {
    const s = round(cut.start);
    const e = round(cut.end);
    if (e <= s + FRAME_TOLERANCE) continue;
    if (s > cursor + FRAME_TOLERANCE) add(cursor, s);
    cursor = Math.max(cursor, e);
  }
  if (end > cursor + FRAME_TOLERANCE) add(cursor, end);
  return out;
}

export function kept_length(keeps: readonly KeepRange[]): number {
  return keeps.reduce((sum, k) => sum + (k.end - k.start), 0);
}

/** Source time to output time; a time inside a cut maps to where the cut begins. */
export function output_time(keeps: readonly KeepRange[], t: number): number {
  let n = 0;
  for (const k of keeps) {
    if (t < k.start) return n;
    if (t <= k.end) return n + (t - k.start);
    n += k.end - k.start;
  }
  return n;
}

/** `output_time` over sorted keep ranges by binary search, for mapping many times. */
function output_time_map(keeps: readonly KeepRange[]): (t: number) => number {
  const count = keeps.length;
  const starts = new Float64Array(count);
  const ends = new Float64Array(count);
  const before = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) {
    starts[i] = keeps[i].start;
    ends[i] = keeps[i].end;
    before[i + 1] = before[i] + (ends[i] - starts[i]);
  }
  return (t) => {
    // First range whose end is at or after t.
    let lo = 0;
    let hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (ends[mid] < t) lo = mid + 1;
      else hi = mid;
    }
    if (lo === count) return before[count];
    return t < starts[lo] ? before[lo] : before[lo] + (t - starts[lo]);
  };
}

/** Word times moved onto the output timeline; words left shorter than 0.01 s lay in a cut. */
export function remap_words(words: Word[], keeps: readonly KeepRange[]): Word[] {
  const map = output_time_map(keeps);
  let changed = false;
  const out: Word[] = [];
  for (const w of words) {
    const start = map(w.start);
    const end = map(w.end);
    if (end - start < SHORTEST_REMAPPED_WORD) {
      changed = true;
      continue;
    }
    if (start === w.start && end === w.end) {
      out.push(w);
    } else {
      changed = true;
      out.push({ ...w, start, end });
    }
  }
  return changed ? out : words;
}

function as_range(r: SpeechRange): Cut {
  return Array.isArray(r) ? { start: r[0], end: r[1] } : (r as Cut);
}

/** Cuts over the pauses between detected speech, shortened by the padding and clear of every word. */
export function pause_cuts(
  speech: readonly SpeechRange[],
  words: readonly Word[],
  duration: number,
  silence: SilenceSettings = DEFAULT_SILENCE,
): Cut[] {
  const { minPause, padding } = silence;
  const ranges = normalize_cuts(speech.map(as_range), duration);
  const gaps: Cut[] = [];
  let cursor = 0;
  for (const r of ranges) {
    if (r.start - cursor >= minPause - LENGTH_TOLERANCE) gaps.push({ start: cursor, end: r.start });
    cursor = Math.max(cursor, r.end);
  }
  if (duration - cursor >= minPause - LENGTH_TOLERANCE) gaps.push({ start: cursor, end: duration });
  const padded = gaps
    .map((g) => ({
      start: g.start <= 0 ? 0 : g.start + padding,
      end: g.end >= duration ? duration : g.end - padding,
    }))
    .filter((g) => g.end - g.start >= MIN_PAUSE_CUT - LENGTH_TOLERANCE);
  const guarded = subtract_ranges(
    padded,
    words.map((w) => ({ start: w.start - WORD_GUARD, end: w.end + WORD_GUARD })),
  );
  return normalize_cuts(guarded, duration).filter((c) => c.end - c.start >= MIN_PAUSE_CUT - LENGTH_TOLERANCE);
}

/** Lower case, compatibility composition, letters only: "Um..." and "um" are the same form. */
export function normalize_filler(text: string): string {
  return text.toLowerCase().normalize("NFKC").replace(/\P{L}/gu, "");
}

export function is_filler(text: string): boolean {
  return FILLER_SET.has(normalize_filler(text));
}

export interface FillerCount {
  text: string;
  count: number;
}

/** The filler forms found, most frequent first; equal counts in order of first appearance. */
export function filler_counts(words: readonly Word[]): FillerCount[] {
  const counts = new Map<string, number>();
  for (const w of words) {
    const form = normalize_filler(w.text);
    if (FILLER_SET.has(form)) counts.set(form, (counts.get(form) ?? 0) + 1);
  }
  return [...counts].map(([text, count]) => ({ text, count })).sort((a, b) => b.count - a.count);
}
export { filler_counts as filler_words };

export interface FillerCutResult {
  words: Word[];
  cuts: Cut[];
  removed: number;
}

/**
 * Removes the chosen filler words, turns their spans into cuts and hands their caption marks to
 * the next kept word, so the remaining captions keep their shape and look.
 */
export function cut_fillers(
  words: Word[],
  cuts: Cut[],
  wordsPerCaption: unknown,
  duration: number,
  forms: ReadonlySet<string> | readonly string[],
): FillerCutResult {
  const chosen = forms instanceof Set ? forms : new Set(forms as readonly string[]);
  const removed = new Set<number>();
  words.forEach((w, i) => {
    const form = normalize_filler(w.text);
    if (FILLER_SET.has(form) && chosen.has(form)) removed.add(i);
  });
  if (removed.size === 0) return { words, cuts, removed: 0 };

  const mustStart = new Set<number>();
  for (const caption of group_captions(words, wordsPerCaption)) {
    const end = caption.startIndex + caption.words.length;
    let holds = false;
    let firstKept = -1;
    for (let i = caption.startIndex; i < end; i++) {
      if (removed.has(i)) holds = true;
      else if (firstKept < 0) firstKept = i;
    }
    if (!holds) continue;
    if (firstKept >= 0) mustStart.add(firstKept);
    if (end < words.length) mustStart.add(end);
  }

  const kept: Word[] = [];
  const added: Cut[] = [];
  let style: Word["line_style"];
  let pos: Word["line_pos"];
  let rowBreak = false;
  words.forEach((w, i) => {
    if (removed.has(i)) {
      added.push({ start: w.start, end: w.end });
      if (w.line_style) style = w.line_style;
      if (w.line_pos) pos = w.line_pos;
      if (w.row_break === true) rowBreak = true;
      return;
    }
    let word = w;
    const edit = () => (word === w ? (word = { ...w }) : word);
    if (style && !w.line_style) Object.assign(edit(), { line_start: true, line_style: style });
    if (pos && !w.line_pos) Object.assign(edit(), { line_start: true, line_pos: pos });
    style = undefined;
    pos = undefined;
    if (rowBreak && w.row_break !== true) edit().row_break = true;
    rowBreak = false;
    if (mustStart.has(i) && word.line_start !== true) edit().line_start = true;
    kept.push(word);
  });
  return { words: kept, cuts: normalize_cuts([...cuts, ...added], duration), removed: removed.size };
}
export { cut_fillers as cut_filler_words };
