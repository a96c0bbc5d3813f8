// Per-word display filters shared by the painter, the subtitle writers and the bleeps: hidden
// punctuation, hidden emojis, masked swear words and emojis added after keywords.
import { KEYWORD_EMOJI_ROWS } from "./keyword_emojis";
import { mask_swear_word } from "./profanity";
import type { CaptionStyle } from "./types";

export interface TextFilters {
  punctuation: boolean;
  emojis: boolean;
  profanity: boolean;
  addEmojis: boolean;
  closeGaps: boolean;
}

export const NO_TEXT_FILTERS: Readonly<TextFilters> = Object.freeze({
  punctuation: false,
  emojis: false,
  profanity: false,
  addEmojis: false,
  closeGaps: false,
});

export function text_filters_from_style(style: Partial<CaptionStyle>): TextFilters {
  return {
    punctuation: style.hide_punctuation === true,
    emojis: style.hide_emojis === true,
    profanity: style.mask_profanity === true,
    addEmojis: style.add_emojis === true,
    closeGaps: style.close_gaps === true,
  };
}

const PUNCTUATION = new Set([
  ".", ",", "!", "?", ";", ":", "\u2026",
  "\u0022", "\u201C", "\u201D", "\u201E", "\u2018", "\u2019", "\u0027", "\u0060",
  "(", ")", "[", "]", "{", "}",
  "\u00AB", "\u00BB", "\u2039", "\u203A",
  "\u2014", "\u2013", "-", "\u00BF", "\u00A1",
  "\u060C", "\u061B", "\u061F", "\u06D4", "\u0964", "\u0965",
]);

const EMOJI_CHARS = /[\p{Extended_Pictographic}\u{1F1E6}-\u{1F1FF}\u{1F3FB}-\u{1F3FF}\u200D\uFE0F\u20E3]/gu;
const PICTOGRAPHIC = /\p{Extended_Pictographic}/u;
const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u;

const KEYWORD_EMOJI: ReadonlyMap<string, string> = (() => {
  const map = new Map<string, string>();
  for (const [emoji, keys] of KEYWORD_EMOJI_ROWS) for (const k of keys) if (!map.has(k)) map.set(k, emoji);
  return map;
})();

function is_letter_or_digit(ch: string | undefined): boolean {
  return ch !== undefined && LETTER_OR_DIGIT.test(ch);
}

/** Drops punctuation except between two letters or digits (apostrophes, decimal points, hyphens). */
function hide_punctuation(text: string): string {
  const chars = [...text];
  return chars
    .filter((ch, i) => !PUNCTUATION.has(ch) || (is_letter_or_digit(chars[i - 1]) && is_letter_or_digit(chars[i + 1])))
    .join("");
}

/** Puts the keyword's emoji after the word's last letter or digit, before trailing punctuation. */
export function add_keyword_emoji(text: string): string {
  if (PICTOGRAPHIC.test(text)) return text;
  const key = text
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[^\p{L}\p{N}'-]/gu, "")
    .replace(/^['-]+|['-]+$/g, "");
  if (key.length === 0) return text;
  const emoji = KEYWORD_EMOJI.get(key) ?? (key.endsWith("'s") ? KEYWORD_EMOJI.get(key.slice(0, -2)) : undefined);
  if (emoji === undefined) return text;
  const chars = [...text];
  let last = chars.length - 1;
  while (last >= 0 && !is_letter_or_digit(chars[last])) last--;
  const cut = last + 1;
  return [...chars.slice(0, cut), " ", emoji, ...chars.slice(cut)].join("");
}

/** The text a word is shown with; "" hides the word. */
export function filter_word_text(text: string, filters: TextFilters): string {
  let out = text;
  if (filters.profanity) out = mask_swear_word(out);
  if (filters.addEmojis) out = add_keyword_emoji(out);
  if (filters.emojis) out = out.replace(EMOJI_CHARS, "");
  if (filters.punctuation) out = hide_punctuation(out);
  return out.trim();
}
