// Building blocks of the template catalogue.
import type { CaptionStyle, Gradient } from "../../captions/types";

/** A template's partial caption style. */
export type TemplateStyle = Partial<CaptionStyle>;

export interface CaptionTemplate {
  name: string;
  emoji: string;
  category: string;
  description: string;
  style: TemplateStyle;
}

export function make_gradient(angle: number, ...stops: [string, number][]): Gradient {
  return { angle, stops: stops.map(([color, at]) => ({ color, at })) };
}

export function tpl(name: string, emoji: string, category: string, description: string, style: TemplateStyle): CaptionTemplate {
  return { name, emoji, category, description, style };
}

/** The ten fields every template sets, in the catalogue's order. */
export function req(
  font_name: string,
  font_size: number,
  font_color: string,
  highlight_color: string,
  highlight_style: string,
  words_per_caption: number,
  caption_animation: string,
  outline_color: string,
  outline_size: number,
  highlight_current_word: boolean,
): TemplateStyle {
  return {
    font_name, font_size, font_color, highlight_color, highlight_style, words_per_caption,
    caption_animation, outline_color, outline_size, highlight_current_word,
  };
}
