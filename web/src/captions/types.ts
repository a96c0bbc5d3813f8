// Records of the caption model: words with their marks, derived captions and the caption style.

/** A caption's own anchor, in percent of the frame width and height. */
export interface LinePos {
  x: number;
  y: number;
}

/**
 * One transcribed word plus the optional marks the editor stores with it. A mark that is off is
 * absent (deleted), never false or null.
 */
export interface Word {
  text: string;
  start: number;
  end: number;
  confidence: number;
  /** A hero word of its caption. */
  hero?: true;
  /** Begins a new row inside its caption (ignored on a caption's first word). */
  row_break?: true;
  /** Begins a new caption. */
  line_start?: true;
  /** On a caption's first word: the style of that caption only. */
  line_style?: Partial<CaptionStyle>;
  /** On a caption's first word: the anchor of that caption only. */
  line_pos?: LinePos;
}

/** Derived from the word list every time it is needed; never stored. */
export interface Caption {
  words: Word[];
  /** Index of the first word in the whole word list. */
  startIndex: number;
  start: number;
  end: number;
  /** The words' texts joined by one space. */
  text: string;
}

export interface GradientStop {
  color: string;
  at: number;
}

export interface Gradient {
  /** Degrees, 0 to 360. */
  angle: number;
  stops: GradientStop[];
}

export type CaptionPosition = "top" | "center" | "bottom";
export type LetterCase = "none" | "upper" | "lower";
export type FontWeight = "normal" | "bold" | "black";
export type CardScope = "block" | "line";

export type CaptionLayoutValue =
  | "single_line"
  | "hero_stack"
  | "accent_tail"
  | "accent_pair"
  | "accent_head"
  | "hero_accent"
  | "balanced_two"
  | "two_line"
  | "hero_open"
  | "hero_close"
  | "word_stack"
  | "accent_bookends"
  | "accent_split"
  | "three_row";

/**
 * The one caption style record: project style, template style (partial), per-caption style
 * (partial) and the export's style. Sizes are pixels of the source frame; size-like fields
 * marked as fractions multiply the font size of the word's role.
 */
export interface CaptionStyle {
  font_name: string;
  font_size: number;
  font_color: string;
  outline_color: string;
  outline_size: number;
  highlight_color: string;
  /** A spoken-word effect value of the effect catalogue. */
  highlight_style: string;
  /** An entry animation value of the animation catalogue, "none" for no animation. */
  caption_animation: string;
  caption_bg_color: string;
  caption_bg_opacity: number;
  position: CaptionPosition;
  words_per_caption: number;
  highlight_current_word: boolean;
  rtl: boolean;
  emphasize_viral_words: boolean;
  hide_punctuation: boolean;
  hide_emojis: boolean;
  mask_profanity: boolean;
  add_emojis: boolean;
  close_gaps: boolean;
  caption_layout: CaptionLayoutValue;
  /** Unset: `font_name`. */
  accent_font?: string;
  /** Unset: `highlight_color`. */
  accent_color?: string;
  accent_italic: boolean;
  accent_scale: number;
  accent_case: LetterCase;
  accent_weight: FontWeight;
  /** Unset: `font_name`. */
  hero_font?: string;
  /** Unset: `highlight_color`. */
  hero_color?: string;
  hero_scale: number;
  /** Space between rows, fraction of the font size; read it through `caption_line_gap`. */
  line_gap: number;
  text_case: LetterCase;
  font_italic: boolean;
  font_weight: FontWeight;
  /** Unset: `text_case`. */
  hero_case?: LetterCase;
  /** Unset: `font_italic`. */
  hero_italic?: boolean;
  /** Unset: `font_weight`. */
  hero_weight?: FontWeight;
  text_gradient?: Gradient;
  hero_gradient?: Gradient;
  accent_gradient?: Gradient;
  /** Unset: no glow. */
  glow_color?: string;
  /** Unset: `glow_color`. */
  hero_glow_color?: string;
  /** Unset: `glow_color`. */
  accent_glow_color?: string;
  glow_size: number;
  glow_opacity: number;
  /** Unset: no shadow. */
  shadow_color?: string;
  shadow_opacity: number;
  shadow_blur: number;
  shadow_x: number;
  shadow_y: number;
  letter_spacing: number;
  accent_letter_spacing: number;
  caption_bg_scope: CardScope;
  /** Unset: the larger of 10 px and 0.2 of the font size. */
  caption_bg_radius?: number;
  /** Unset: the larger of 6 px and 0.12 of the font size. */
  caption_bg_pad_x?: number;
  /** Unset: the larger of 6 px and 0.12 of the font size. */
  caption_bg_pad_y?: number;
  /** Frosted-glass blur behind the card; 0 is stored as unset. */
  caption_bg_blur?: number;
  /** Horizontal anchor in percent of the frame width; takes effect only with `y`. */
  x?: number;
  /** Vertical anchor in percent of the frame height; takes effect only with `x`. */
  y?: number;
}

export type StyleField = keyof CaptionStyle;
