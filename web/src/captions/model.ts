// Caption operations: pure functions from one word list to a new one. Untouched words keep their
// objects, and an operation that changes nothing returns the very same list.
import type { Caption, CaptionStyle, LinePos, Word } from "./types";

/** The mark that stands for a row break in editable caption text. */
export const ROW_BREAK_MARK = "↵";
/** Confidence of a new word whose predecessor carries none. */
export const DEFAULT_CONFIDENCE = 0.9;

type TrueMark = "hero" | "row_break" | "line_start";

/** Most words in one caption: the whole part of the setting, at least 1 (1 for non-numbers). */
export function caption_size(wordsPerCaption: unknown): number {
  if (typeof wordsPerCaption !== "number" || !Number.isFinite(wordsPerCaption)) return 1;
  return Math.max(1, Math.trunc(wordsPerCaption));
}

function make_caption(words: readonly Word[], from: number, to: number): Caption {
  const slice = words.slice(from, to);
  return {
    words: slice,
    startIndex: from,
    start: slice[0].start,
    end: slice[slice.length - 1].end,
    text: slice.map((w) => w.text).join(" "),
  };
}

export function group_captions(words: readonly Word[], wordsPerCaption: unknown): Caption[] {
  const n = caption_size(wordsPerCaption);
  const out: Caption[] = [];
  let start = 0;
  for (let i = 0; i < words.length; i++) {
    if (i > start && (i - start >= n || words[i].line_start === true)) {
      out.push(make_caption(words, start, i));
      start = i;
    }
  }
  if (words.length > start) out.push(make_caption(words, start, words.length));
  return out;
}

function with_mark(word: Word, mark: TrueMark): Word {
  return word[mark] === true ? word : { ...word, [mark]: true };
}

function without(word: Word, ...marks: (keyof Word)[]): Word {
  if (!marks.some((m) => m in word)) return word;
  const copy = { ...word };
  for (const m of marks) delete copy[m];
  return copy;
}

/** The list with the given words replaced; the same list when every replacement is the old word. */
function replace_at(words: Word[], changes: ReadonlyMap<number, Word>): Word[] {
  let out: Word[] | null = null;
  for (const [index, word] of changes) {
    if (index < 0 || index >= words.length || words[index] === word) continue;
    out ??= words.slice();
    out[index] = word;
  }
  return out ?? words;
}

/** The caption's text as the editor shows it, with a mark before each word that breaks a row. */
export function caption_edit_text(caption: Caption): string {
  return caption.words
    .map((w, i) => (i > 0 && w.row_break === true ? `${ROW_BREAK_MARK} ${w.text}` : w.text))
    .join(" ");
}
export { caption_edit_text as caption_text };

export interface EditToken {
  text: string;
  rowBreak: boolean;
}

export function parse_edit_text(text: string): EditToken[] {
  const pieces = text
    .replace(/\r?\n/g, ROW_BREAK_MARK)
    .split(ROW_BREAK_MARK)
    .join(` ${ROW_BREAK_MARK} `)
    .split(/\s+/)
    .filter((p) => p.length > 0);
  const tokens: EditToken[] = [];
  let pending = false;
  for (const piece of pieces) {
    if (piece === ROW_BREAK_MARK) {
      if (tokens.length > 0) pending = true;
      continue;
    }
    tokens.push({ text: piece, rowBreak: pending });
    pending = false;
  }
  return tokens;
}

export function insert_row_break_mark(
  text: string,
  selectionStart: number,
  selectionEnd: number,
): { text: string; caret: number } {
  const before = text.slice(0, selectionStart).replace(/\s+$/u, "");
  const after = text.slice(selectionEnd).replace(/^\s+/u, "");
  const mark = before.length > 0 ? ` ${ROW_BREAK_MARK} ` : `${ROW_BREAK_MARK} `;
  return { text: before + mark + after, caret: before.length + mark.length };
}
export { insert_row_break_mark as insert_line_break };

/**
 * Replaces a caption's words by the words of an edited text, spread evenly over the caption's
 * span. Words unchanged at the front or the back keep their hero marks; the caption's own style
 * and position follow all of its new text.
 */
export function edit_caption_text(words: Word[], caption: Caption, text: string, wordsPerCaption: unknown): Word[] {
  const tokens = parse_edit_text(text);
  if (tokens.length === 0) return words;
  const old = caption.words;
  const count = tokens.length;
  const inherits: (Word | undefined)[] = new Array(count);
  let front = 0;
  while (front < count && front < old.length && old[front].text === tokens[front].text) {
    inherits[front] = old[front];
    front++;
  }
  for (let k = 0; count - 1 - k >= front && old.length - 1 - k >= front; k++) {
    if (tokens[count - 1 - k].text !== old[old.length - 1 - k].text) break;
    inherits[count - 1 - k] = old[old.length - 1 - k];
  }
  const step = (caption.end - caption.start) / count;
  const fresh: Word[] = tokens.map((token, i) => {
    const source = old[i] ?? old[old.length - 1];
    const confidence =
      typeof source?.confidence === "number" && Number.isFinite(source.confidence) ? source.confidence : DEFAULT_CONFIDENCE;
    const word: Word = {
      text: token.text,
      start: caption.start + i * step,
      end: caption.start + (i + 1) * step,
      confidence,
    };
    if (inherits[i]?.hero === true) word.hero = true;
    if (token.rowBreak) word.row_break = true;
    return word;
  });
  fresh[0].line_start = true;
  const first = old[0];
  if (first && (first.line_style || first.line_pos)) {
    const d = caption_size(wordsPerCaption);
    for (let i = 0; i < count; i += d) {
      fresh[i].line_start = true;
      if (first.line_style) fresh[i].line_style = { ...first.line_style };
      if (first.line_pos) fresh[i].line_pos = { ...first.line_pos };
    }
  }
  const after = caption.startIndex + old.length;
  const out = [...words.slice(0, caption.startIndex), ...fresh, ...words.slice(after)];
  const nextIndex = caption.startIndex + count;
  if (nextIndex < out.length) out[nextIndex] = with_mark(out[nextIndex], "line_start");
  return out;
}

/**
 * Applies one edited text per caption, from the last caption to the first so earlier start
 * indices stay valid; missing texts and texts equal to the caption's are skipped.
 */
export function edit_all_captions(
  words: Word[],
  captions: readonly Caption[],
  texts: readonly (string | undefined | null)[],
  wordsPerCaption: unknown,
): Word[] {
  let out = words;
  for (let c = captions.length - 1; c >= 0; c--) {
    const text = texts[c];
    if (typeof text !== "string") continue;
    if (text.trim() === caption_edit_text(captions[c]).trim()) continue;
    out = edit_caption_text(out, captions[c], text, wordsPerCaption);
  }
  return out;
}
export { edit_all_captions as apply_caption_lines };

function inside(caption: Caption, index: number): boolean {
  return index >= caption.startIndex && index < caption.startIndex + caption.words.length;
}

export function toggle_row_break(words: Word[], caption: Caption, index: number): Word[] {
  if (!inside(caption, index) || index === caption.startIndex || !words[index]) return words;
  const word = words[index];
  const next = word.row_break === true ? without(word, "row_break") : with_mark(word, "row_break");
  return replace_at(words, new Map([[index, next]]));
}

/**
 * Row breaks of the words the text filters keep: a kept word breaks when any word from the one
 * after the previous kept word up to it has a break, so a break on a hidden word moves on.
 */
export function kept_row_breaks(captionWords: readonly Word[], kept: readonly number[]): boolean[] {
  return kept.map((k, j) => {
    if (j === 0) return false;
    for (let i = kept[j - 1] + 1; i <= k; i++) if (captionWords[i]?.row_break === true) return true;
    return false;
  });
}

function set_caption_mark<K extends "line_pos" | "line_style">(
  words: Word[],
  caption: Caption,
  mark: K,
  value: Word[K] | null,
): Word[] {
  const index = caption.startIndex;
  const first = words[index];
  if (!first) return words;
  const changes = new Map<number, Word>();
  if (value == null) {
    changes.set(index, without(first, mark));
  } else {
    changes.set(index, { ...first, line_start: true, [mark]: value });
    const next = index + caption.words.length;
    if (words[next]) changes.set(next, with_mark(words[next], "line_start"));
  }
  return replace_at(words, changes);
}

export function set_caption_position(words: Word[], caption: Caption, pos: LinePos | null): Word[] {
  return set_caption_mark(words, caption, "line_pos", pos);
}
export { set_caption_position as set_line_position };

export function set_caption_style(words: Word[], caption: Caption, style: Partial<CaptionStyle> | null): Word[] {
  return set_caption_mark(words, caption, "line_style", style);
}
export { set_caption_style as set_line_style };

/** Marks exactly the caption's words from..to (inclusive) as heroes; none when either is null. */
export function set_hero_range(words: Word[], caption: Caption, from: number | null, to: number | null): Word[] {
  const changes = new Map<number, Word>();
  caption.words.forEach((_, k) => {
    const i = caption.startIndex + k;
    const word = words[i];
    if (!word) return;
    const want = from !== null && to !== null && from <= i && i <= to;
    changes.set(i, want ? with_mark(word, "hero") : without(word, "hero"));
  });
  return replace_at(words, changes);
}

export function make_hero_word(words: Word[], caption: Caption, index: number | null): Word[] {
  return index === null ? set_hero_range(words, caption, null, null) : set_hero_range(words, caption, index, index);
}
export { make_hero_word as make_hero };

/** Adds a word to the caption's hero run, so the heroes stay one unbroken run. */
export function extend_hero_words(words: Word[], caption: Caption, index: number): Word[] {
  const heroes: number[] = [];
  caption.words.forEach((_, k) => {
    if (words[caption.startIndex + k]?.hero === true) heroes.push(caption.startIndex + k);
  });
  if (heroes.length === 0) return make_hero_word(words, caption, index);
  return set_hero_range(words, caption, Math.min(heroes[0], index), Math.max(heroes[heroes.length - 1], index));
}
export { extend_hero_words as add_to_hero };

export function find_caption_at(captions: readonly Caption[], time: number): number {
  return captions.findIndex((c) => c.start <= time && time < c.end);
}
export { find_caption_at as caption_at };

export function delete_caption(words: Word[], caption: Caption): Word[] {
  const at = caption.startIndex;
  const out = [...words.slice(0, at), ...words.slice(at + caption.words.length)];
  if (at > 0 && at < out.length) out[at] = with_mark(out[at], "line_start");
  return out;
}

/** Splits before the first word whose midpoint is at or after the playhead. */
export function split_caption(words: Word[], caption: Caption, playhead: number): Word[] {
  const s = caption.words.findIndex((w) => (w.start + w.end) / 2 >= playhead);
  if (s <= 0) return words;
  const first = words[caption.startIndex];
  const changes = new Map<number, Word>();
  changes.set(caption.startIndex, with_mark(first, "line_start"));
  const at = caption.startIndex + s;
  const second: Word = { ...words[at], line_start: true };
  if (first.line_style) second.line_style = { ...first.line_style };
  if (first.line_pos) second.line_pos = { ...first.line_pos };
  changes.set(at, second);
  const next = caption.startIndex + caption.words.length;
  if (words[next]) changes.set(next, with_mark(words[next], "line_start"));
  return replace_at(words, changes);
}

/** Joins a caption with the next one; a boundary made only by the word count cannot be lifted. */
export function merge_captions(words: Word[], a: Caption, b: Caption): Word[] {
  const bFirst = words[b.startIndex];
  if (bFirst?.line_start !== true) return words;
  const changes = new Map<number, Word>();
  const next = b.startIndex + b.words.length;
  if (words[next]) changes.set(next, with_mark(words[next], "line_start"));
  changes.set(b.startIndex, without(bFirst, "line_start", "line_style", "line_pos"));
  if (words[a.startIndex]) changes.set(a.startIndex, with_mark(words[a.startIndex], "line_start"));
  return replace_at(words, changes);
}

/** Moves the words first..end-1 by a delay in milliseconds; starts stay at or above 0. */
export function shift_captions(words: Word[], delayMs: number, first = 0, end = words.length): Word[] {
  const delta = delayMs / 1000;
  const changes = new Map<number, Word>();
  for (let i = Math.max(0, first); i < Math.min(end, words.length); i++) {
    const w = words[i];
    const start = Math.max(0, w.start + delta);
    const stop = Math.max(start + 0.01, w.end + delta);
    if (start !== w.start || stop !== w.end) changes.set(i, { ...w, start, end: stop });
  }
  return replace_at(words, changes);
}
