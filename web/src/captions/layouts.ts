// Caption layouts: how one caption's words fall into rows and roles, and how rows stack
// vertically around the caption's anchor. The painter and the ASS writer share these.
import { CAPTION_STYLE_FIELDS } from "./style";
import type { CaptionLayoutValue, CaptionPosition, CaptionStyle, Word } from "./types";

export type WordRole = "normal" | "hero" | "accent";
export const WORD_ROLES: readonly WordRole[] = ["normal", "hero", "accent"];

export interface RowSlot {
  /** Index of the word within the caption. */
  wordIndex: number;
  role: WordRole;
}
export type CaptionRows = RowSlot[][];

export interface CaptionLayout {
  value: CaptionLayoutValue;
  label: string;
  hint: string;
  /** The layout gives words the hero role. */
  hero: boolean;
  /** The layout gives words the accent role. */
  accent: boolean;
}

function entry(value: CaptionLayoutValue, label: string, hint: string, flags: string): CaptionLayout {
  return { value, label, hint, hero: flags.includes("h"), accent: flags.includes("a") };
}

export const CAPTION_LAYOUTS: readonly CaptionLayout[] = [
  entry("single_line", "Single Line", "One row, one size — the classic caption", ""),
  entry("hero_stack", "Hero Stack", "Longest word blown up on its own row", "h"),
  entry("accent_tail", "Accent Tail", "Last word drops below in the accent face", "a"),
  entry("accent_pair", "Accent Pair", "Last two words drop below in the accent face", "a"),
  entry("accent_head", "Accent Head", "Accent word opens, the rest sits bold beneath", "a"),
  entry("hero_accent", "Hero + Accent", "Lead-in, giant hero word, script close", "ha"),
  entry("balanced_two", "Balanced Two", "Two even rows, longest word as hero", "h"),
  entry("two_line", "Two Line", "Two even rows, every word the same size", ""),
  entry("hero_open", "Hero Open", "First word huge, the rest small beneath it", "h"),
  entry("hero_close", "Hero Close", "Small lead-in, then the last word lands huge", "h"),
  entry("word_stack", "Word Stack", "One word per row, poster style — keep it to 3–4 words", "h"),
  entry("accent_bookends", "Accent Bookends", "First and last words wrap the phrase in the accent face", "a"),
  entry("accent_split", "Accent Split", "Phrase cut in half, second half in the accent face", "a"),
  entry("three_row", "Three Row", "Three tight rows with the hero word alone in the middle", "h"),
];

/** Space between rows as a fraction of the font size; the one fallback for an unset value. */
export function caption_line_gap(style: Partial<CaptionStyle>): number {
  const gap = style.line_gap;
  return typeof gap === "number" && Number.isFinite(gap) ? gap : (CAPTION_STYLE_FIELDS.line_gap.default as number);
}

export function is_multi_row_layout(value: string | undefined | null): boolean {
  return (value ?? "single_line") !== "single_line";
}

/** A run of words [start, end). */
export interface WordRun {
  start: number;
  end: number;
}

/** The first hero word and the marked words right after it. */
export function hero_run(words: readonly Word[]): WordRun | null {
  const start = words.findIndex((w) => w.hero === true);
  if (start < 0) return null;
  let end = start + 1;
  while (end < words.length && words[end].hero === true) end++;
  return { start, end };
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/gu;

function letter_count(text: string): number {
  return text.match(LETTER_OR_DIGIT)?.length ?? 0;
}

/** The hero run, or else the word with the most letters and digits (the first on ties). */
export function hero_or_longest(words: readonly Word[]): WordRun | null {
  const run = hero_run(words);
  if (run) return run;
  let best = -1;
  let bestCount = -1;
  words.forEach((w, i) => {
    const count = letter_count(w.text);
    if (count > bestCount) {
      best = i;
      bestCount = count;
    }
  });
  return best < 0 ? null : { start: best, end: best + 1 };
}

function slots(from: number, to: number, role: WordRole): RowSlot[] {
  const out: RowSlot[] = [];
  for (let i = from; i < to; i++) out.push({ wordIndex: i, role });
  return out;
}

function compact(rows: CaptionRows): CaptionRows {
  return rows.filter((r) => r.length > 0);
}

/** Words before the run, the run in the given role, words after it. */
function around(run: WordRun, n: number, role: WordRole): CaptionRows {
  return compact([slots(0, run.start, "normal"), slots(run.start, run.end, role), slots(run.end, n, "normal")]);
}

/** With a hero run: the run alone on the middle row in the accent face. */
export function accent_run(words: readonly Word[]): CaptionRows | null {
  const run = hero_run(words);
  return run ? around(run, words.length, "accent") : null;
}

const one = (role: WordRole): CaptionRows => [[{ wordIndex: 0, role }]];

function text_length(text: string): number {
  return [...text].length;
}

function hero_stack(words: readonly Word[]): CaptionRows {
  const n = words.length;
  if (n === 1) return one("hero");
  return around(hero_or_longest(words)!, n, "hero");
}

function balanced_two(words: readonly Word[]): CaptionRows {
  const n = words.length;
  if (n === 1) return one("hero");
  const lengths = words.map((w) => text_length(w.text));
  const total = lengths.reduce((a, b) => a + b, 0);
  let o = n;
  let running = 0;
  for (let c = 0; c <= n - 2; c++) {
    running += lengths[c];
    if (running >= total / 2) {
      o = c + 1;
      break;
    }
  }
  const h = hero_or_longest(words)!;
  if (h.start < o && o < h.end) {
    const options = [h.start, h.end].filter((p) => p > 0 && p < n);
    if (options.length === 0) o = n;
    else o = options.reduce((best, p) => (Math.abs(p - o) < Math.abs(best - o) ? p : best));
  }
  const role = (i: number): WordRole => (i >= h.start && i < h.end ? "hero" : "normal");
  const row = (a: number, b: number) => slots(a, b, "normal").map((s) => ({ ...s, role: role(s.wordIndex) }));
  return compact([row(0, o), row(o, n)]);
}

function two_line(words: readonly Word[]): CaptionRows {
  const n = words.length;
  if (n < 2) return [slots(0, n, "normal")];
  const lengths = words.map((w) => text_length(w.text));
  const cost = (a: number, b: number) => {
    let sum = b - a - 1;
    for (let i = a; i < b; i++) sum += lengths[i];
    return sum;
  };
  let best = 1;
  let bestDiff = Infinity;
  for (let o = 1; o <= n - 1; o++) {
    const diff = Math.abs(cost(0, o) - cost(o, n));
    if (diff < bestDiff) {
      best = o;
      bestDiff = diff;
    }
  }
  return [slots(0, best, "normal"), slots(best, n, "normal")];
}

type LayoutFn = (words: readonly Word[]) => CaptionRows;

const LAYOUTS: Record<CaptionLayoutValue, LayoutFn> = {
  single_line: (w) => [slots(0, w.length, "normal")],
  hero_stack,
  accent_tail: (w) => {
    const n = w.length;
    return accent_run(w) ?? (n === 1 ? one("accent") : [slots(0, n - 1, "normal"), slots(n - 1, n, "accent")]);
  },
  accent_pair: (w) => {
    const n = w.length;
    return (
      accent_run(w) ?? (n <= 2 ? [slots(0, n, "accent")] : [slots(0, n - 2, "normal"), slots(n - 2, n, "accent")])
    );
  },
  accent_head: (w) => {
    const n = w.length;
    return accent_run(w) ?? (n === 1 ? one("accent") : [slots(0, 1, "accent"), slots(1, n, "normal")]);
  },
  hero_accent: (w) => {
    const n = w.length;
    if (n === 1) return one("hero");
    const run = hero_run(w);
    if (run && run.end === n) return hero_stack(w);
    if (n === 2) return [slots(0, 1, "hero"), slots(1, 2, "accent")];
    const h = hero_or_longest(w.slice(0, n - 1))!;
    return compact([
      slots(0, h.start, "normal"),
      slots(h.start, h.end, "hero"),
      slots(h.end, n - 1, "normal"),
      slots(n - 1, n, "accent"),
    ]);
  },
  balanced_two,
  two_line,
  hero_open: (w) => {
    const n = w.length;
    if (n === 1) return one("hero");
    if (hero_run(w)) return hero_stack(w);
    return [slots(0, 1, "hero"), slots(1, n, "normal")];
  },
  hero_close: (w) => {
    const n = w.length;
    if (n === 1) return one("hero");
    if (hero_run(w)) return hero_stack(w);
    return [slots(0, n - 1, "normal"), slots(n - 1, n, "hero")];
  },
  word_stack: (w) => {
    const h = hero_or_longest(w)!;
    const rows: CaptionRows = [];
    for (let i = 0; i < h.start; i++) rows.push(slots(i, i + 1, "normal"));
    rows.push(slots(h.start, h.end, "hero"));
    for (let i = h.end; i < w.length; i++) rows.push(slots(i, i + 1, "normal"));
    return rows;
  },
  accent_bookends: (w) => {
    const n = w.length;
    const run = accent_run(w);
    if (run) return run;
    if (n === 1) return one("accent");
    if (n === 2) return [slots(0, 1, "accent"), slots(1, 2, "accent")];
    return [slots(0, 1, "accent"), slots(1, n - 1, "normal"), slots(n - 1, n, "accent")];
  },
  accent_split: (w) => {
    const n = w.length;
    const run = accent_run(w);
    if (run) return run;
    if (n === 1) return one("normal");
    const m = Math.ceil(n / 2);
    return [slots(0, m, "normal"), slots(m, n, "accent")];
  },
  three_row: (w) => {
    const n = w.length;
    const run = hero_run(w);
    if (n <= 2 || (run && (run.start === 0 || run.end === n))) return hero_stack(w);
    const inner = hero_or_longest(w.slice(1, n - 1))!;
    return around({ start: inner.start + 1, end: inner.end + 1 }, n, "hero");
  },
};

/**
 * A caption's rows when the words force their own breaks: the layout's roles are kept, its row
 * division is replaced by the runs between the marked words. Words without a slot pass their
 * pending break on to the next word that has one.
 */
export function apply_row_breaks(rows: CaptionRows, words: readonly Word[]): CaptionRows {
  if (!words.some((w, i) => i > 0 && w.row_break === true)) return rows;
  const slotOf = new Map<number, RowSlot>();
  for (const row of rows) for (const slot of row) slotOf.set(slot.wordIndex, slot);
  const out: CaptionRows = [];
  let current: RowSlot[] = [];
  let pending = false;
  words.forEach((w, i) => {
    if (i > 0 && w.row_break === true) pending = true;
    const slot = slotOf.get(i);
    if (!slot) return;
    if (pending && current.length > 0) {
      out.push(current);
      current = [];
    }
    pending = false;
    current.push(slot);
  });
  if (current.length > 0) out.push(current);
  return out;
}

export type LayoutOperation = (words: readonly Word[], style?: Partial<CaptionStyle>) => CaptionRows;

/** The layout of a `caption_layout` value (unknown or absent: "single_line"), row breaks applied. */
export function layout_for(value: string | undefined | null): LayoutOperation {
  const fn = (value && Object.hasOwn(LAYOUTS, value) ? LAYOUTS[value as CaptionLayoutValue] : null) ?? LAYOUTS.single_line;
  return (words) => (words.length === 0 ? [] : apply_row_breaks(fn(words), words));
}

export interface RowStack {
  /** Centre of each row relative to the caption anchor, y down. */
  centres: number[];
  blockHeight: number;
}

/**
 * Vertical centres of rows whose pitch is their font size plus the gap. A single row is centred on
 * the anchor; several rows hang from the top, centre on the anchor, or grow up from the bottom.
 */
export function row_centres(
  rowSizes: readonly number[],
  fontSize: number,
  lineGap: number,
  position: CaptionPosition | string | undefined,
  centred: boolean,
): RowStack {
  const gap = lineGap * fontSize;
  const rows = rowSizes.length;
  const blockHeight = rowSizes.reduce((a, b) => a + b, 0) + gap * Math.max(0, rows - 1);
  let top: number;
  if (rows <= 1) top = -(rowSizes[0] ?? 0) / 2;
  else if (centred || position === "center") top = -blockHeight / 2;
  else if (position === "top") top = -0.6 * fontSize;
  else top = 0.6 * fontSize - blockHeight;
  const centres: number[] = [];
  let cursor = top;
  for (const r of rowSizes) {
    centres.push(cursor + r / 2);
    cursor += r + gap;
  }
  return { centres, blockHeight };
}
