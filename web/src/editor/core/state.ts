// The part of the editor's state that caption and cut edits read and write, the snapshot the undo
// history records, and the derived displayed words.
import type { CaptionStyle, Cut, Word } from "../../captions";
import type { ScriptMode, VideoInfo } from "../../project/document";
import type { ToastType } from "../../shell/toast";
import { deep_copy } from "./undo_history";

/** The caption-delay adjustment: each preview starts again from `base`, so the value is absolute. */
export interface DelayAdjustment {
  /** The words at the adjustment's first preview, or null before it. */
  base: Word[] | null;
  /** Whether the adjustment has recorded its undo step since the last commit. */
  recorded: boolean;
  /** Milliseconds shown by the captions panel. */
  value: number;
}

export const NO_DELAY: Readonly<DelayAdjustment> = Object.freeze({ base: null, recorded: false, value: 0 });

export interface EditorSnapshot {
  words: Word[];
  romanizedWords: Word[];
  translatedWords: Word[];
  romanizedTranslatedWords: Word[];
  style: CaptionStyle;
  cuts: Cut[];
}

export interface EditState extends EditorSnapshot {
  pristineWords: Word[] | null;
  translatedSentences: Word[];
  scriptMode: ScriptMode;
  videoInfo: VideoInfo | null;
  /** Playhead in seconds. */
  currentTime: number;
  selectedCaption: number | null;
  delay: DelayAdjustment;
}

export interface EditToast {
  type: ToastType;
  message: string;
}

/** Displayed words: the list of the script mode when it holds words, else the original words. */
export function displayed_words(s: Pick<EditState, "scriptMode" | "words" | "romanizedWords" | "translatedWords" | "romanizedTranslatedWords">): Word[] {
  if (s.scriptMode === "translated-roman" && s.romanizedTranslatedWords.length > 0) return s.romanizedTranslatedWords;
  if (s.scriptMode === "translated" && s.translatedWords.length > 0) return s.translatedWords;
  if (s.scriptMode === "roman" && s.romanizedWords.length > 0) return s.romanizedWords;
  return s.words;
}

const MODE_LIST = {
  "translated-roman": "romanizedTranslatedWords",
  translated: "translatedWords",
  roman: "romanizedWords",
  native: "words",
} as const satisfies Record<ScriptMode, keyof EditorSnapshot>;

/** An edit of the displayed words replaces the list that belongs to the script mode alone. */
export function write_displayed<S extends EditState>(s: S, words: Word[]): S {
  return { ...s, [MODE_LIST[s.scriptMode]]: words };
}

export function snapshot_of(s: EditorSnapshot): EditorSnapshot {
  return deep_copy({
    words: s.words,
    romanizedWords: s.romanizedWords,
    translatedWords: s.translatedWords,
    romanizedTranslatedWords: s.romanizedTranslatedWords,
    style: s.style,
    cuts: s.cuts,
  });
}

/**
 * The state after an undo or redo: the six snapshot fields replaced wholesale and the delay
 * adjustment cleared, so the next delay preview cannot start from words the undo took away.
 */
export function restore_snapshot<S extends EditState>(
  s: S,
  snap: EditorSnapshot | null,
  label: string,
  direction: "undo" | "redo",
): { state: S; toast: EditToast | null } {
  if (!snap) return { state: s, toast: null };
  return {
    state: {
      ...s,
      words: snap.words,
      romanizedWords: snap.romanizedWords,
      translatedWords: snap.translatedWords,
      romanizedTranslatedWords: snap.romanizedTranslatedWords,
      style: snap.style,
      cuts: snap.cuts,
      delay: NO_DELAY,
    },
    toast: { type: "info", message: `${direction === "undo" ? "Undo" : "Redo"}: ${label}` },
  };
}
