// Subtitle cues: one per caption that shows any word, shared by every subtitle writer so filters,
// row breaks and held gaps agree across formats.
import { group_captions, kept_row_breaks } from "./model";
import { filter_word_text, type TextFilters } from "./text_filters";
import type { Caption, Word } from "./types";

export interface FrameSize {
  width: number;
  height: number;
}

const CLOSE_GAP_LIMIT = 2;
const CLOSE_GAP_HOLD_BACK = 0.001;

/** Holds a caption until the next one when the pause between them is at most 2 s. */
export function close_gap_end(end: number, next: number | undefined): number {
  if (next === undefined) return end;
  const gap = next - end;
  return gap > 0 && gap <= CLOSE_GAP_LIMIT ? next - CLOSE_GAP_HOLD_BACK : end;
}

/** A word's text as a subtitle shows it: filtered, white space inside it made one space. */
export function subtitle_word_text(text: string, filters: TextFilters): string {
  return filter_word_text(text, filters).replace(/\s+/gu, " ");
}

export interface SubtitleCue {
  caption: Caption;
  /** Indices (within the caption) of the words whose filtered text is not empty. */
  kept: number[];
  texts: string[];
  start: number;
  end: number;
}

/** One cue per caption that shows any word; `shortest` is the least cue length. */
export function subtitle_cues(
  words: readonly Word[],
  wordsPerCaption: unknown,
  filters: TextFilters,
  shortest: number,
): SubtitleCue[] {
  const captions = group_captions(words, wordsPerCaption);
  const cues: SubtitleCue[] = [];
  captions.forEach((caption, c) => {
    const kept: number[] = [];
    const texts: string[] = [];
    caption.words.forEach((w, i) => {
      const text = subtitle_word_text(w.text, filters);
      if (text.length === 0) return;
      kept.push(i);
      texts.push(text);
    });
    if (kept.length === 0) return;
    const end = filters.closeGaps ? close_gap_end(caption.end, captions[c + 1]?.start) : caption.end;
    cues.push({ caption, kept, texts, start: caption.start, end: Math.max(end, caption.start + shortest) });
  });
  return cues;
}

/** The kept texts with a line feed before each word that breaks a row. */
export function cue_row_text(cue: SubtitleCue): string {
  const breaks = kept_row_breaks(cue.caption.words, cue.kept);
  return cue.texts.map((t, j) => (j === 0 ? t : (breaks[j] ? "\n" : " ") + t)).join("");
}

