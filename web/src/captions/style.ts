// The caption style table: every field's kind and default, the normaliser that lays a stored
// style over the defaults, and the rules that combine project, per-caption and template styles.
import type { CaptionLayoutValue, CaptionStyle, Gradient, StyleField, Word } from "./types";

type FieldKind = "text" | "number" | "bool" | "colour" | "gradient" | readonly string[];

interface FieldSpec {
  kind: FieldKind;
  /** Absent for fields whose default is unset. */
  default?: unknown;
}

export const CAPTION_POSITIONS = ["top", "center", "bottom"] as const;
export const LETTER_CASES = ["none", "upper", "lower"] as const;
export const FONT_WEIGHTS = ["normal", "bold", "black"] as const;
export const CARD_SCOPES = ["block", "line"] as const;
export const CAPTION_LAYOUT_VALUES: readonly CaptionLayoutValue[] = [
  "single_line",
  "hero_stack",
  "accent_tail",
  "accent_pair",
  "accent_head",
  "hero_accent",
  "balanced_two",
  "two_line",
  "hero_open",
  "hero_close",
  "word_stack",
  "accent_bookends",
  "accent_split",
  "three_row",
];

/** Every style field in table order, with its kind and default. */
export const CAPTION_STYLE_FIELDS: { readonly [K in StyleField]-?: FieldSpec } = {
  font_name: { kind: "text", default: "Arial" },
  font_size: { kind: "number", default: 70 },
  font_color: { kind: "colour", default: "#FFFFFF" },
  outline_color: { kind: "colour", default: "#000000" },
  outline_size: { kind: "number", default: 3 },
  highlight_color: { kind: "colour", default: "#FFFF00" },
  highlight_style: { kind: "text", default: "pop" },
  caption_animation: { kind: "text", default: "none" },
  caption_bg_color: { kind: "colour", default: "#000000" },
  caption_bg_opacity: { kind: "number", default: 0 },
  position: { kind: CAPTION_POSITIONS, default: "bottom" },
  words_per_caption: { kind: "number", default: 3 },
  highlight_current_word: { kind: "bool", default: true },
  rtl: { kind: "bool", default: false },
  emphasize_viral_words: { kind: "bool", default: true },
  hide_punctuation: { kind: "bool", default: false },
  hide_emojis: { kind: "bool", default: false },
  mask_profanity: { kind: "bool", default: false },
  add_emojis: { kind: "bool", default: false },
  close_gaps: { kind: "bool", default: false },
  caption_layout: { kind: CAPTION_LAYOUT_VALUES, default: "single_line" },
  accent_font: { kind: "text" },
  accent_color: { kind: "colour" },
  accent_italic: { kind: "bool", default: true },
  accent_scale: { kind: "number", default: 0.85 },
  accent_case: { kind: LETTER_CASES, default: "none" },
  accent_weight: { kind: FONT_WEIGHTS, default: "bold" },
  hero_font: { kind: "text" },
  hero_color: { kind: "colour" },
  hero_scale: { kind: "number", default: 1.6 },
  line_gap: { kind: "number", default: 0 },
  text_case: { kind: LETTER_CASES, default: "none" },
  font_italic: { kind: "bool", default: false },
  font_weight: { kind: FONT_WEIGHTS, default: "bold" },
  hero_case: { kind: LETTER_CASES },
  hero_italic: { kind: "bool" },
  hero_weight: { kind: FONT_WEIGHTS },
  text_gradient: { kind: "gradient" },
  hero_gradient: { kind: "gradient" },
  accent_gradient: { kind: "gradient" },
  glow_color: { kind: "colour" },
  hero_glow_color: { kind: "colour" },
  accent_glow_color: { kind: "colour" },
  glow_size: { kind: "number", default: 0.4 },
  glow_opacity: { kind: "number", default: 0.6 },
  shadow_color: { kind: "colour" },
  shadow_opacity: { kind: "number", default: 0.5 },
  shadow_blur: { kind: "number", default: 0.15 },
  shadow_x: { kind: "number", default: 0 },
  shadow_y: { kind: "number", default: 0.08 },
  letter_spacing: { kind: "number", default: 0 },
  accent_letter_spacing: { kind: "number", default: 0 },
  caption_bg_scope: { kind: CARD_SCOPES, default: "block" },
  caption_bg_radius: { kind: "number" },
  caption_bg_pad_x: { kind: "number" },
  caption_bg_pad_y: { kind: "number" },
  caption_bg_blur: { kind: "number" },
  x: { kind: "number" },
  y: { kind: "number" },
};

const FIELD_NAMES = Object.keys(CAPTION_STYLE_FIELDS) as StyleField[];

function build_defaults(): CaptionStyle {
  const out: Record<string, unknown> = {};
  for (const name of FIELD_NAMES) {
    const spec = CAPTION_STYLE_FIELDS[name];
    if ("default" in spec) out[name] = spec.default;
  }
  return out as unknown as CaptionStyle;
}

/** The defaulted fields in table order; fields whose default is unset are absent. */
export const default_caption_style: Readonly<CaptionStyle> = Object.freeze(build_defaults());

/** A fresh, mutable copy of the defaults. */
export function new_caption_style(): CaptionStyle {
  return { ...default_caption_style };
}

/** Style fields that belong to the project rather than to a look; a template never carries them. */
export const project_style_fields: readonly StyleField[] = [
  "rtl",
  "x",
  "y",
  "hide_punctuation",
  "hide_emojis",
  "mask_profanity",
  "add_emojis",
  "close_gaps",
];
export { project_style_fields as project_level_fields };

/** Fields a per-caption style never changes. */
export const line_locked_fields: readonly StyleField[] = [
  ...project_style_fields,
  "position",
  "words_per_caption",
];

function is_plain_object(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function is_gradient(v: unknown): v is Gradient {
  if (!is_plain_object(v)) return false;
  if (typeof v.angle !== "number" || !Number.isFinite(v.angle)) return false;
  if (!Array.isArray(v.stops)) return false;
  return v.stops.every(
    (s) =>
      is_plain_object(s) && typeof s.color === "string" && typeof s.at === "number" && Number.isFinite(s.at),
  );
}

/** Whether a value fits the kind the style table gives the field. Unknown fields always fit. */
export function style_value_fits(field: string, value: unknown): boolean {
  const spec = (CAPTION_STYLE_FIELDS as Record<string, FieldSpec | undefined>)[field];
  if (spec === undefined) return value !== undefined;
  const kind = spec.kind;
  if (Array.isArray(kind)) return typeof value === "string" && kind.includes(value);
  switch (kind) {
    case "text":
    case "colour":
      return typeof value === "string";
    case "number":
      return typeof value === "number" && Number.isFinite(value);
    case "bool":
      return typeof value === "boolean";
    case "gradient":
      return is_gradient(value);
  }
  return false;
}

/**
 * The fields of a stored partial style whose values fit the style table (others are dropped, so
 * one damaged entry cannot break drawing). A non-object gives an empty style. Returns the very
 * same object when nothing had to go.
 */
export function clean_partial_style(value: unknown): Partial<CaptionStyle> {
  if (!is_plain_object(value)) return {};
  let out: Record<string, unknown> | null = null;
  for (const key of Object.keys(value)) {
    if (style_value_fits(key, value[key])) continue;
    if (out === null) out = { ...value };
    delete out[key];
  }
  return (out ?? value) as Partial<CaptionStyle>;
}

/** The defaults with a stored style laid over them; fields of the wrong kind keep their default. */
export function normalize_caption_style(value: unknown): CaptionStyle {
  return { ...default_caption_style, ...clean_partial_style(value) };
}

/** The per-caption style laid over the defaults, with the locked fields taken from the project. */
export function merge_line_style(project: Partial<CaptionStyle>, line: Partial<CaptionStyle>): CaptionStyle {
  const out: Record<string, unknown> = { ...default_caption_style, ...line };
  const from = project as Record<string, unknown>;
  for (const field of line_locked_fields) {
    if (from[field] === undefined) delete out[field];
    else out[field] = from[field];
  }
  return out as unknown as CaptionStyle;
}

/** The style one caption is drawn with, from the project style and the caption's first word. */
export function effective_caption_style(project: CaptionStyle, first: Word | undefined): CaptionStyle {
  let style = first?.line_style ? merge_line_style(project, first.line_style) : project;
  if (first?.line_pos) style = { ...style, x: first.line_pos.x, y: first.line_pos.y };
  return style;
}

/** A template's style completed by the defaults, without the fields that belong to the project. */
export function template_style(partial: Partial<CaptionStyle>): CaptionStyle {
  const out: Record<string, unknown> = { ...default_caption_style, ...partial };
  for (const field of project_style_fields) delete out[field];
  return out as unknown as CaptionStyle;
}

/** Both anchors set: they replace `position`. */
export function has_anchor(style: Partial<CaptionStyle>): boolean {
  return typeof style.x === "number" && typeof style.y === "number";
}
