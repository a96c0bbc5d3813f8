// What the audio panel computes before the user applies anything: the pause cuts the current
// speech scan would add, the filler words to cut and the summary of the existing cuts.
import {
  filler_words,
  normalize_cuts,
  pause_cuts,
  total_cut_length,
  type Cut,
  type FillerCount,
  type SilenceSettings,
  type Word,
} from "../../../captions";

const COVER_SLACK = 1e-6;

export interface PausePreview {
  /** The pause cuts of the scan, as `onCutSilences` receives them. */
  cuts: Cut[];
  /** How many of them no single existing cut already covers. */
  count: number;
  /** Seconds the cuts would remove beyond the existing ones. */
  saved: number;
}

export function pause_preview(
  speech: readonly Cut[] | null,
  words: readonly Word[],
  duration: number,
  existing: readonly Cut[],
  options: SilenceSettings,
): PausePreview | null {
  if (speech === null || !(duration > 0)) return null;
  const cuts = pause_cuts(speech, words, duration, options);
  const all = normalize_cuts([...existing, ...cuts], duration);
  const covered = (c: Cut) => existing.some((e) => e.start <= c.start + COVER_SLACK && e.end >= c.end - COVER_SLACK);
  return {
    cuts,
    count: cuts.filter((c) => !covered(c)).length,
    saved: total_cut_length(all) - total_cut_length(existing),
  };
}

export const filler_list = (words: readonly Word[]): FillerCount[] => filler_words(words);

/** A key that changes whenever the filler list does, so the choice can be reset to every form. */
export const filler_list_key = (list: readonly FillerCount[]): string => list.map((f) => `${f.text}:${f.count}`).join(",");

export function fillers_to_cut(list: readonly FillerCount[], chosen: ReadonlySet<string>): number {
  return list.reduce((sum, f) => sum + (chosen.has(f.text) ? f.count : 0), 0);
}

export interface CutSummary {
  count: number;
  removed: number;
  newLength: number;
}

export function cut_summary(cuts: readonly Cut[], duration: number): CutSummary {
  const removed = total_cut_length(cuts);
  return { count: cuts.length, removed, newLength: Math.max(0, duration - removed) };
}

/** The bleep card's sentence after its switch, from the words and the swear count. */
export function bleep_text(hasWords: boolean, swearCount: number, bleep: boolean): string {
  if (!hasWords) return " Transcribe first; swear words are found in the transcript.";
  if (swearCount === 0) return " No swear words in the transcript (English words only).";
  const count = `${swearCount}${swearCount === 1 ? " swear word" : " swear words"}`;
  return bleep
    ? `${count} bleeped, marked on the timeline. The preview plays the bleep too.`
    : `${count} in the transcript. To hide them in the text as well, turn on Mask swear words in the Captions tab.`;
}

/** The preview progress bar's width in percent: never under 2 so the bar is seen at once. */
export const progress_width = (percent: number): number => Math.min(100, Math.max(2, percent));
