// The style inspector's rules without React: its sections and the fields each owns, changed and
// reset against the template applied last, the remembered open sections, and the patches its
// controls write.
import { CAPTION_LAYOUTS, project_level_fields, type CaptionPosition, type CaptionStyle, type Gradient, type StyleField } from "../../captions";
import type { FontInfo } from "../../export";
import { WORD_EFFECTS, type WordEffect } from "../../render";
import { read_storage_json, write_storage } from "../../shell/settings/storage";

export type SectionId = "font" | "colours" | "background" | "layout" | "spoken" | "animation" | "glow" | "gradient";

export interface InspectorSection {
  id: SectionId;
  title: string;
  hint: string;
  glyph: string;
}

export const INSPECTOR_SECTIONS: readonly InspectorSection[] = [
  { id: "font", title: "Font", hint: "Typeface, size and spacing", glyph: "text" },
  { id: "colours", title: "Colours", hint: "Text, spoken word and outline", glyph: "palette" },
  { id: "background", title: "Background", hint: "A card behind the captions", glyph: "frame" },
  { id: "layout", title: "Layout", hint: "Position, rows and big words", glyph: "grid" },
  { id: "spoken", title: "Spoken word", hint: "How the word being said stands out", glyph: "spark" },
  { id: "animation", title: "Animation", hint: "How captions come on screen", glyph: "film" },
  { id: "glow", title: "Glow & shadow", hint: "Light around or under the text", glyph: "sun" },
  { id: "gradient", title: "Gradient", hint: "Blend two colours through the text", glyph: "sliders" },
];

const OWNED: Record<SectionId, StyleField[]> = {
  font: ["font_name", "font_size", "letter_spacing", "text_case", "font_italic", "font_weight"],
  colours: ["font_color", "highlight_color", "outline_color", "outline_size"],
  background: ["caption_bg_color", "caption_bg_opacity", "caption_bg_scope", "caption_bg_radius", "caption_bg_pad_x", "caption_bg_pad_y", "caption_bg_blur"],
  layout: [
    "position", "x", "y", "caption_layout", "line_gap", "hero_font", "hero_color", "hero_scale", "hero_case", "hero_italic", "hero_weight",
    "accent_font", "accent_color", "accent_scale", "accent_case", "accent_italic", "accent_weight", "accent_letter_spacing",
  ],
  spoken: ["highlight_current_word", "highlight_style", "emphasize_viral_words"],
  animation: ["caption_animation"],
  glow: ["glow_color", "hero_glow_color", "accent_glow_color", "glow_size", "glow_opacity", "shadow_color", "shadow_opacity", "shadow_blur", "shadow_x", "shadow_y"],
  gradient: ["text_gradient", "hero_gradient", "accent_gradient"],
};

/** The fields a section owns; the project's own fields never count (so the dragged place is not the layout's). */
export function section_fields(id: SectionId): StyleField[] {
  return OWNED[id].filter((f) => !project_level_fields.includes(f));
}

/** The same value, or both present with equal JSON texts; present on one side only differs. */
export function values_equal(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === undefined || b === undefined) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

type Look = Partial<CaptionStyle>;

export function section_changed(style: Look, baseline: Look | null, id: SectionId): boolean {
  if (!baseline) return false;
  const s = style as Record<string, unknown>;
  const b = baseline as Record<string, unknown>;
  return section_fields(id).some((f) => !values_equal(s[f], b[f]));
}

/** One patch putting every field of the section back to the baseline, absent values included. */
export function section_reset(baseline: Look, id: SectionId): Look {
  const b = baseline as Record<string, unknown>;
  const patch: Record<string, unknown> = {};
  for (const f of section_fields(id)) patch[f] = b[f];
  return patch as Look;
}

export function reset_tooltip(title: string): string {
  return `Put ${title.toLowerCase()} back as the template had it`;
}

export const OPEN_SECTIONS_KEY = "lirvane_text_sections";

/** The remembered open sections; unknown ids are dropped, a missing or malformed value opens none. */
export function read_open_sections(): SectionId[] {
  const value = read_storage_json(OPEN_SECTIONS_KEY);
  if (!Array.isArray(value)) return [];
  const known = new Set<string>(INSPECTOR_SECTIONS.map((s) => s.id));
  const out: SectionId[] = [];
  for (const v of value) if (typeof v === "string" && known.has(v) && !out.includes(v as SectionId)) out.push(v as SectionId);
  return out;
}

/** Opens or closes a section and stores the list. */
export function toggle_section(open: readonly SectionId[], id: SectionId): SectionId[] {
  const next = open.includes(id) ? open.filter((s) => s !== id) : [...open, id];
  write_storage(OPEN_SECTIONS_KEY, JSON.stringify(next));
  return next;
}

/** The quick panel's position buttons put the caption back in a band, dropping a dragged place. */
export function quick_position_patch(position: CaptionPosition): Look {
  return { position, x: undefined, y: undefined };
}

export const NO_EFFECT = "none";

export function spoken_effect_value(style: Look): string {
  return style.highlight_current_word === false ? NO_EFFECT : (style.highlight_style ?? NO_EFFECT);
}

export function spoken_effect_patch(value: string): Look {
  return value === NO_EFFECT ? { highlight_current_word: false } : { highlight_current_word: true, highlight_style: value };
}

export interface EffectGroup {
  category: string;
  effects: WordEffect[];
}

/** The word effects grouped by category, groups and effects in catalogue order. */
export function word_effect_groups(effects: readonly WordEffect[] = WORD_EFFECTS): EffectGroup[] {
  const groups: EffectGroup[] = [];
  for (const e of effects) {
    let g = groups.find((x) => x.category === e.category);
    if (!g) groups.push((g = { category: e.category, effects: [] }));
    g.effects.push(e);
  }
  return groups;
}

/** The lower end of "Space between rows": -30 %, or the value itself when lower. */
export function line_gap_min(value: number): number {
  return Math.min(-0.3, value);
}

export function layout_info(value: string | undefined) {
  return CAPTION_LAYOUTS.find((l) => l.value === (value ?? "single_line")) ?? CAPTION_LAYOUTS[0];
}

/** "Frosted glass blur": 0 is stored as unset. */
export function blur_patch(value: number): Look {
  return { caption_bg_blur: value === 0 ? undefined : value };
}

export function glow_toggle_patch(style: Look, on: boolean): Look {
  return { glow_color: on ? style.font_color : undefined };
}

export function shadow_toggle_patch(on: boolean): Look {
  return { shadow_color: on ? "#000000" : undefined };
}

export function remove_word_glow_patch(): Look {
  return { hero_glow_color: undefined, accent_glow_color: undefined };
}

export const GRADIENT_HINT_START = "180° runs top to bottom, 90° left to right.";

export function gradient_hint(g: Gradient | undefined): string {
  const many = g && g.stops.length > 2 ? ` This template's gradient has ${g.stops.length} colours; the pickers set the first and last.` : "";
  return `${GRADIENT_HINT_START}${many} While a word is highlighted, its highlight colour shows instead.`;
}

export interface FontGroups {
  custom: FontInfo[];
  others: FontInfo[];
}

/** The user's own fonts first (the group "Your fonts"), then the others in list order. */
export function font_groups(fonts: readonly FontInfo[]): FontGroups {
  return { custom: fonts.filter((f) => f.custom), others: fonts.filter((f) => !f.custom) };
}

/** The custom font `font_name` names, which "Remove" acts on; null when it names none. */
export function removable_font(style: Look, fonts: readonly FontInfo[]): FontInfo | null {
  return fonts.find((f) => f.custom && f.family_name === style.font_name) ?? null;
}

/** After removing a family: the text falls back to Inter, and the hero and accent faces drop it. */
export function removed_font_patch(style: Look, family: string): Look {
  const patch: Look = { font_name: "Inter" };
  if (style.hero_font === family) patch.hero_font = undefined;
  if (style.accent_font === family) patch.accent_font = undefined;
  return patch;
}

export function fonts_added_text(added: readonly FontInfo[]): string {
  return added.length === 1 ? `${added[0].name} added` : `${added.length} fonts added`;
}
