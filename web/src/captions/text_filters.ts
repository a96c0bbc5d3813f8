// Per-word display filters shared by the painter, the subtitle writers and the bleeps.
import type { CaptionStyle } from "./types";

export interface TextFilters {
  punctuation: boolean;
  emojis: boolean;
  profanity: boolean;
  addEmojis: boolean;
  closeGaps: boolean;
}

export function text_filters_from_style(style: Partial<CaptionStyle>): TextFilters {
  return {
    punctuation: style.hide_punctuation === true,
    emojis: style.hide_emojis === true,
    profanity: style.mask_profanity === true,
    addEmojis: style.add_emojis === true,
    closeGaps: style.close_gaps === true,
  };
}
