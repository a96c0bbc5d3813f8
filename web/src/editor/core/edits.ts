// The caption and cut edits the user can take back. Each entry point is a pure function of the
// editor's state: it returns the next state, the label of the undo step to record before it (null
// when there is no step) and the toast to show. The Editor records the step with a snapshot of the
// state it held, then takes the next state.
import {
  add_to_hero,
  apply_caption_lines,
  caption_at,
  cut_filler_words,
  delete_caption,
  group_captions,
  make_hero,
  merge_captions,
  normalize_cuts,
  set_line_position,
  set_line_style,
  shift_captions,
  split_caption,
  toggle_row_break,
  type Caption,
  type CaptionStyle,
  type Cut,
  type LinePos,
  type Word,
} from "../../captions";
import { NO_DELAY, displayed_words, snapshot_of, write_displayed, type EditState, type EditToast, type EditorSnapshot } from "./state";
import { deep_copy } from "./undo_history";
import { replace_in_captions, type FindOptions } from "./find";

export interface EditOutcome<S extends EditState> {
  state: S;
  /** Label of the undo step to record before taking `state`; null for none. */
  step: string | null;
  toast: EditToast | null;
}

/**
 * Takes an outcome: records its step with a snapshot of the state before it, shows its toast and
 * returns the state to keep.
 */
export function commit_edit<S extends EditState>(
  before: S,
  outcome: EditOutcome<S>,
  record: (snapshot: EditorSnapshot, label: string) => void,
  toast: (t: EditToast) => void,
): S {
  if (outcome.step !== null) record(snapshot_of(before), outcome.step);
  if (outcome.toast) toast(outcome.toast);
  return outcome.state;
}

const unchanged = <S extends EditState>(s: S, toast: EditToast | null = null): EditOutcome<S> => ({
  state: s,
  step: null,
  toast,
});
const info = (message: string): EditToast => ({ type: "info", message });
const success = (message: string): EditToast => ({ type: "success", message });
const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export const PLAYHEAD_OFF_CAPTION = "Move the playhead onto a caption word first";
export const PLAYHEAD_ON_FIRST_WORD = "Move the playhead to the word that should start the new line";
export const SPLIT_NEEDS_GAP = "Move the playhead between two words to split there";

export function captions_of(s: EditState): Caption[] {
  return group_captions(displayed_words(s), s.style.words_per_caption);
}

/**
 * A word-list edit: nothing when the transform leaves the list as it was (no empty undo step);
 * else the step, the delay adjustment cleared and the displayed words replaced.
 */
function word_step<S extends EditState>(
  s: S,
  label: string,
  next: Word[],
  extra: Partial<EditState> = {},
  toast: EditToast | null = null,
): EditOutcome<S> {
  if (next === displayed_words(s)) return unchanged(s);
  return { state: { ...write_displayed(s, next), delay: NO_DELAY, ...extra }, step: label, toast };
}

/** Runs a transform on caption i of the displayed words when that caption exists. */
function on_caption<S extends EditState>(
  s: S,
  i: number,
  label: string,
  transform: (words: Word[], caption: Caption) => Word[],
  extra: Partial<EditState> = {},
): EditOutcome<S> {
  const caption = captions_of(s)[i];
  if (!caption) return unchanged(s);
  return word_step(s, label, transform(displayed_words(s), caption), extra);
}

/** Whether a patch would leave the style as it is (values are plain data). */
function patch_changes_nothing(style: CaptionStyle, patch: Partial<CaptionStyle>): boolean {
  const current = style as unknown as Record<string, unknown>;
  return Object.entries(patch).every(([k, v]) => Object.is(current[k], v) || JSON.stringify(current[k]) === JSON.stringify(v));
}

/**
 * A patch that changes nothing (empty, or the values the style already has, as when a colour
 * field commits the value its drag already set) records no step.
 */
export function style_change<S extends EditState>(s: S, patch: Partial<CaptionStyle>): EditOutcome<S> {
  if (patch_changes_nothing(s.style, patch)) return unchanged(s);
  return { state: { ...s, style: { ...s.style, ...patch } }, step: "Style change", toast: null };
}

/** An empty text cancels the edit and an unchanged text records no step. */
export function word_edit<S extends EditState>(s: S, index: number, text: string): EditOutcome<S> {
  const words = displayed_words(s);
  const value = text.trim();
  const word = words[index];
  if (!word || value === "" || value === word.text) return unchanged(s);
  const next = words.slice();
  next[index] = { ...word, text: value };
  return word_step(s, "Edit word", next);
}

/** The timeline records its step when a gesture starts and then streams lists without steps. */
export function begin_edit<S extends EditState>(s: S, label: string): EditOutcome<S> {
  return { state: { ...s, delay: NO_DELAY }, step: label, toast: null };
}

export function words_change<S extends EditState>(s: S, words: Word[]): EditOutcome<S> {
  return unchanged(write_displayed(s, words));
}

export function apply_lines<S extends EditState>(s: S, lines: readonly (string | null | undefined)[]): EditOutcome<S> {
  const next = apply_caption_lines(displayed_words(s), captions_of(s), lines, s.style.words_per_caption);
  return word_step(s, "Edit captions", next);
}

/** The find bar's replace-all: one step for every match; the count tells the find bar how many. */
export function replace_all<S extends EditState>(
  s: S,
  findText: string,
  replacement: string,
  options: FindOptions,
): EditOutcome<S> & { count: number } {
  const { words, count } = replace_in_captions(displayed_words(s), s.style.words_per_caption, findText, replacement, options);
  if (count === 0) return { ...unchanged(s), count };
  return { ...word_step(s, "Replace all", words, {}, success(`Replaced ${plural(count, "match", "matches")}`)), count };
}

export function line_style<S extends EditState>(s: S, i: number, style: Partial<CaptionStyle>): EditOutcome<S> {
  return on_caption(s, i, "Style one caption", (w, c) => set_line_style(w, c, style));
}

export function clear_line_style<S extends EditState>(s: S, i: number): EditOutcome<S> {
  return on_caption(s, i, "Clear caption style", (w, c) => set_line_style(w, c, null));
}

export function move_line<S extends EditState>(s: S, i: number, pos: LinePos): EditOutcome<S> {
  return on_caption(s, i, "Move one caption", (w, c) => set_line_position(w, c, pos));
}

export function reset_line_position<S extends EditState>(s: S, i: number): EditOutcome<S> {
  return on_caption(s, i, "Reset caption position", (w, c) => set_line_position(w, c, null));
}

/** `word` is an index into the displayed words; null clears the caption's hero marks. */
export function hero_word<S extends EditState>(s: S, i: number, word: number | null, add = false): EditOutcome<S> {
  const label = word === null ? "Clear hero word" : add ? "Add to hero" : "Make hero word";
  return on_caption(s, i, label, (w, c) => (add && word !== null ? add_to_hero(w, c, word) : make_hero(w, c, word)));
}

export function row_break<S extends EditState>(s: S, i: number, word: number): EditOutcome<S> {
  const label = displayed_words(s)[word]?.row_break === true ? "Remove line break" : "Break line";
  return on_caption(s, i, label, (w, c) => toggle_row_break(w, c, word));
}

export interface PlayheadWord {
  caption: number;
  /** Index in the displayed words. */
  word: number;
}

/** In the caption under the playhead, the last word starting at or before it, else the first word. */
export function word_at_playhead(captions: readonly Caption[], time: number): PlayheadWord | null {
  const c = caption_at(captions, time);
  if (c < 0) return null;
  const caption = captions[c];
  let k = 0;
  caption.words.forEach((w, j) => {
    if (w.start <= time) k = j;
  });
  return { caption: c, word: caption.startIndex + k };
}

/** H: a hero word is cleared, another word becomes the hero; Shift adds a word to the hero run. */
export function hero_at_playhead<S extends EditState>(s: S, add: boolean): EditOutcome<S> {
  const at = word_at_playhead(captions_of(s), s.currentTime);
  if (!at) return unchanged(s, info(PLAYHEAD_OFF_CAPTION));
  const isHero = displayed_words(s)[at.word]?.hero === true;
  if (isHero) return add ? unchanged(s) : hero_word(s, at.caption, null);
  return hero_word(s, at.caption, at.word, add);
}

export function break_at_playhead<S extends EditState>(s: S): EditOutcome<S> {
  const captions = captions_of(s);
  const at = word_at_playhead(captions, s.currentTime);
  if (!at) return unchanged(s, info(PLAYHEAD_OFF_CAPTION));
  if (at.word === captions[at.caption].startIndex) return unchanged(s, info(PLAYHEAD_ON_FIRST_WORD));
  return row_break(s, at.caption, at.word);
}

export function split_at_playhead<S extends EditState>(s: S): EditOutcome<S> {
  const captions = captions_of(s);
  const c = caption_at(captions, s.currentTime);
  if (c < 0) return unchanged(s);
  const words = displayed_words(s);
  const next = split_caption(words, captions[c], s.currentTime);
  if (next === words) return unchanged(s, info(SPLIT_NEEDS_GAP));
  return word_step(s, "Split caption", next, { selectedCaption: c + 1 });
}

export function merge_caption<S extends EditState>(s: S, i: number): EditOutcome<S> {
  const captions = captions_of(s);
  const a = captions[i];
  const b = captions[i + 1];
  if (!a || !b) return unchanged(s);
  const words = displayed_words(s);
  const next = merge_captions(words, a, b);
  if (next === words) {
    return unchanged(
      s,
      info(`A caption holds up to ${s.style.words_per_caption} words. Raise "Words per line" for longer captions.`),
    );
  }
  return word_step(s, "Merge captions", next, { selectedCaption: i });
}

/** The selected caption, else the caption under the playhead, else -1. */
export function target_caption(s: EditState, captions: readonly Caption[] = captions_of(s)): number {
  if (s.selectedCaption !== null && s.selectedCaption < captions.length) return s.selectedCaption;
  return caption_at(captions, s.currentTime);
}

export function merge_target<S extends EditState>(s: S): EditOutcome<S> {
  const t = target_caption(s);
  return t < 0 ? unchanged(s) : merge_caption(s, t);
}

export function delete_caption_at<S extends EditState>(s: S, i: number): EditOutcome<S> {
  return on_caption(s, i, "Delete caption", delete_caption, { selectedCaption: null });
}

export function delete_selected<S extends EditState>(s: S): EditOutcome<S> {
  return s.selectedCaption === null ? unchanged(s) : delete_caption_at(s, s.selectedCaption);
}

export type DelayScope = "all" | "selected";

/** The key whose change clears the delay adjustment. */
export function delay_scope_key(scope: DelayScope, selected: number | null): string {
  return scope === "selected" && selected !== null ? `caption:${selected}` : "all";
}

/** Each preview starts from the words at the adjustment's first preview, so `ms` is absolute. */
export function delay_preview<S extends EditState>(s: S, ms: number, scope: DelayScope): EditOutcome<S> {
  const base = s.delay.base ?? deep_copy(displayed_words(s));
  let first = 0;
  let end = base.length;
  if (scope === "selected" && s.selectedCaption !== null) {
    const caption = group_captions(base, s.style.words_per_caption)[s.selectedCaption];
    if (caption) {
      first = caption.startIndex;
      end = caption.startIndex + caption.words.length;
    }
  }
  const next = shift_captions(base, ms, first, end);
  return {
    state: { ...write_displayed(s, next), delay: { base, recorded: true, value: ms } },
    step: s.delay.recorded ? null : "Caption delay",
    toast: null,
  };
}

/** The next preview records a new step and still starts from the same base. */
export function delay_commit<S extends EditState>(s: S): EditOutcome<S> {
  return unchanged({ ...s, delay: { ...s.delay, recorded: false } });
}

export function cut_silences<S extends EditState>(s: S, cuts: readonly Cut[], count: number): EditOutcome<S> {
  if (!s.videoInfo || cuts.length === 0) return unchanged(s);
  return {
    state: { ...s, cuts: normalize_cuts([...s.cuts, ...cuts], s.videoInfo.duration) },
    step: "Cut pauses",
    toast: success(`Cut ${plural(count, "pause", "pauses")}`),
  };
}

export function cut_fillers<S extends EditState>(s: S, forms: ReadonlySet<string> | readonly string[]): EditOutcome<S> {
  if (!s.videoInfo) return unchanged(s);
  const result = cut_filler_words(displayed_words(s), s.cuts, s.style.words_per_caption, s.videoInfo.duration, forms);
  if (result.removed === 0) return unchanged(s);
  return {
    state: { ...write_displayed(s, result.words), cuts: result.cuts, delay: NO_DELAY, selectedCaption: null },
    step: "Cut filler words",
    toast: success(`Cut ${result.removed} filler ${result.removed === 1 ? "word" : "words"}`),
  };
}

export function remove_cuts<S extends EditState>(s: S): EditOutcome<S> {
  if (s.cuts.length === 0) return unchanged(s);
  return {
    state: { ...s, cuts: [] },
    step: "Remove cuts",
    toast: info("Cuts removed. Filler words cut earlier come back with Ctrl+Z."),
  };
}

export function reset_captions<S extends EditState>(s: S): EditOutcome<S> {
  if (!s.pristineWords) return unchanged(s);
  return {
    state: {
      ...s,
      words: deep_copy(s.pristineWords),
      romanizedWords: [],
      romanizedTranslatedWords: [],
      scriptMode: "native",
      selectedCaption: null,
      delay: NO_DELAY,
    },
    step: "Reset captions",
    toast: info("Captions restored to the original transcript"),
  };
}

export type StyleTarget = "all" | "line";

/** A drop on the stage moves one caption or the whole project's captions (x, y in percent). */
export function caption_drag<S extends EditState>(s: S, i: number, x: number, y: number, target: StyleTarget): EditOutcome<S> {
  const caption = captions_of(s)[i];
  if (target === "line") {
    const moved = move_line({ ...s, selectedCaption: i }, i, { x, y });
    return moved.step ? moved : unchanged({ ...s, selectedCaption: caption ? i : s.selectedCaption });
  }
  const own = caption?.words[0]?.line_pos;
  if (own && s.selectedCaption === i) {
    const words = set_line_position(displayed_words(s), caption, null);
    return {
      state: { ...write_displayed(s, words), style: { ...s.style, x, y }, delay: NO_DELAY },
      step: "Style change",
      toast: null,
    };
  }
  if (own) return move_line(s, i, { x, y });
  return style_change(s, { x, y });
}

/** Up and down arrows: the caption to select and the playhead to jump to, or null for nothing. */
export function caption_nav(s: EditState, direction: -1 | 1): { selectedCaption: number; currentTime: number } | null {
  const captions = captions_of(s);
  if (captions.length === 0) return null;
  const t = s.currentTime;
  let index: number;
  if (s.selectedCaption !== null) index = s.selectedCaption + direction;
  else if (direction === 1) index = captions.findIndex((c) => c.start > t + 0.001);
  else {
    const under = caption_at(captions, t);
    if (under >= 0 && t - captions[under].start > 0.25) index = under;
    else {
      index = -1;
      captions.forEach((c, k) => {
        if (c.start < t - 0.001) index = k;
      });
    }
  }
  if (index < 0 || index >= captions.length) return null;
  return { selectedCaption: index, currentTime: captions[index].start };
}

/** Comma and full stop: the playhead `n` frames on, clamped to the media. */
export function frame_step(s: EditState, n: number): number {
  const fps = s.videoInfo && s.videoInfo.fps > 0 ? s.videoInfo.fps : 30;
  const frame = Math.round(s.currentTime * fps) + n;
  return Math.min(Math.max(0, frame / fps), s.videoInfo?.duration ?? 0);
}

export const SENTENCE_CONFIDENCE = 0.85;
const SPAN_SLACK = 0.05;

/** The text's words spread evenly over a span. */
export function spread_words(text: string, start: number, end: number): Word[] {
  const pieces = text.split(/\s+/u).filter((p) => p.length > 0);
  const d = (end - start) / Math.max(pieces.length, 1);
  return pieces.map((p, k) => ({ text: p, start: start + k * d, end: start + (k + 1) * d, confidence: SENTENCE_CONFIDENCE }));
}

export interface Span {
  start: number;
  end: number;
}

/**
 * A sentence editor edit; the step is recorded first in every case. `rows` are the sentence rows
 * the one-column editor shows over the displayed words, used when no translated sentence has that
 * index.
 */
export function sentence_edit<S extends EditState>(
  s: S,
  index: number,
  text: string,
  translationEdited: boolean,
  rows: readonly Span[] = [],
): EditOutcome<S> {
  const step = "Sentence edit";
  const sentence = s.translatedSentences[index];
  if (translationEdited) {
    if (!sentence) return { state: s, step, toast: null };
    const sentences = s.translatedSentences.slice();
    sentences[index] = { ...sentence, text };
    const kept = s.translatedWords.filter((w) => !(w.start >= sentence.start && w.end <= sentence.end));
    let at = kept.findIndex((w) => w.start >= sentence.end);
    if (at < 0) at = kept.length;
    const translatedWords = [...kept.slice(0, at), ...spread_words(text, sentence.start, sentence.end), ...kept.slice(at)];
    return { state: { ...s, translatedSentences: sentences, translatedWords, delay: NO_DELAY }, step, toast: null };
  }
  const span = sentence ?? rows[index];
  if (!span || span.end <= span.start) return { state: s, step, toast: null };
  const shown = displayed_words(s);
  // The original column beside a translation shows `words`; a translated list does not run
  // parallel to it, so there the new words replace those of `words` itself.
  const intoWords = sentence !== undefined && (s.scriptMode === "translated" || s.scriptMode === "translated-roman");
  // Rows of the one-column editor are sentences of the displayed list; its words are found there.
  const within = sentence !== undefined ? s.words : shown;
  const first = within.findIndex((w) => w.start >= span.start - SPAN_SLACK);
  if (first < 0) return { state: s, step, toast: null };
  let last = first;
  while (last + 1 < within.length && within[last + 1].end <= span.end + SPAN_SLACK) last++;
  const target = intoWords ? s.words : shown;
  const next = [...target.slice(0, first), ...spread_words(text, span.start, span.end), ...target.slice(last + 1)];
  const state = intoWords ? { ...s, words: next } : write_displayed(s, next);
  return { state: { ...state, delay: NO_DELAY }, step, toast: null };
}
