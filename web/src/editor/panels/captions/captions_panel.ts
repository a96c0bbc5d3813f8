// Texts and small rules of the captions panel.
import type { Caption } from "../../../captions";
import type { ScriptMode } from "../../../project/document";
import { language_option_name } from "../../../shell/languages";

/** Height of one caption card row in the panel's list, in pixels. */
export const CAPTION_ROW = 68;
/** Rows drawn before and after the visible part of the list. */
export const CAPTION_OVERSCAN = 4;

/** The first caption whose span holds the time (both ends included); -1 for none. */
export function active_caption(captions: readonly Caption[], time: number): number {
  return captions.findIndex((c) => c.start <= time && time <= c.end);
}

const SCRIPT_NAMES: Record<ScriptMode, string> = {
  native: "native",
  roman: "roman",
  translated: "translated",
  "translated-roman": "translated · roman",
};

/** "12 lines · English · native". */
export function captions_meta(count: number, language: string, mode: ScriptMode): string {
  return `${count} lines · ${language_option_name(language)} · ${SCRIPT_NAMES[mode] ?? mode}`;
}

/** "+250 ms", "-250 ms", "0 ms". */
export function delay_text(ms: number): string {
  return `${ms > 0 ? "+" : ""}${ms} ms`;
}

const HERO_LAYOUT_WORDS = ["hero", "accent", "balanced", "word_stack", "three_row"];

export const HERO_NOTE =
  "The hero word is the big one in hero layouts, such as Hero Stack, or the script word in accent layouts, such as Signature.";

/** The word menu's note on hero words, left out when the layout already uses them. */
export function hero_note(layout: string | undefined): string | null {
  const value = layout ?? "";
  return HERO_LAYOUT_WORDS.some((w) => value.includes(w)) ? null : HERO_NOTE;
}
