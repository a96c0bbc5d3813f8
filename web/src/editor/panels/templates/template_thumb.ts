// The small live sample on a template card: the template's look turned into CSS at a base size
// of 15 px, without the canvas engine, so a grid of a hundred cards stays cheap.
import type { CSSProperties } from "react";
import { is_multi_row_layout, type CaptionStyle, type Gradient } from "../../../captions";
import { contrast_color } from "../../../render/motion/easing";

export const THUMB_BASE = 15;
export const THUMB_HIGHLIGHT = "#FFE135";

const BOX_EFFECTS = new Set([
  "background", "box_pop", "box_wipe", "marker_sweep", "sliding_highlight", "highlight_reveal", "animated_box",
]);
const UNDERLINE_EFFECTS = new Set(["underline_sweep", "underline_draw"]);
const HERO_LAYOUTS = new Set(["hero_stack", "hero_accent", "balanced_two", "hero_close", "hero_open"]);

type Look = Partial<CaptionStyle>;
type Role = "normal" | "hero" | "accent";

function role_glow(s: Look, role: Role): string | undefined {
  if (role === "hero") return s.hero_glow_color || s.glow_color;
  if (role === "accent") return s.accent_glow_color || s.glow_color;
  return s.glow_color;
}

/** The CSS text shadow of a role: outline, drop shadow and glow, or "none". */
export function thumb_text_shadow(s: Look, role: Role): string {
  const parts: string[] = [];
  const outline = s.outline_size ?? 0;
  if (outline > 0) {
    const c = s.outline_color ?? "#000000";
    parts.push(`0 0 ${outline}px ${c}`, `1px 1px 0 ${c}`, `-1px -1px 0 ${c}`);
  }
  if (s.shadow_color) {
    const x = (s.shadow_x ?? 0) * THUMB_BASE;
    const y = (s.shadow_y ?? 0.08) * THUMB_BASE;
    const blur = (s.shadow_blur ?? 0.15) * THUMB_BASE;
    parts.push(`${x}px ${y}px ${blur}px ${s.shadow_color}`);
  }
  const glow = role_glow(s, role);
  if (glow) parts.push(`0 0 ${Math.round((s.glow_size ?? 0.4) * THUMB_BASE)}px ${glow}`);
  return parts.length > 0 ? parts.join(", ") : "none";
}

/** CSS for a gradient fill of the text; nothing for an absent gradient or one without stops. */
export function thumb_gradient(g: Gradient | undefined): CSSProperties {
  if (!g || !Array.isArray(g.stops) || g.stops.length === 0) return {};
  const stops = g.stops.map((st) => `${st.color} ${Math.round(st.at * 100)}%`).join(", ");
  return {
    backgroundImage: `linear-gradient(${g.angle}deg, ${stops})`,
    WebkitBackgroundClip: "text",
    backgroundClip: "text",
    WebkitTextFillColor: "transparent",
    color: "transparent",
  };
}

export function thumb_case(value: string | undefined): CSSProperties["textTransform"] {
  return value === "upper" ? "uppercase" : value === "lower" ? "lowercase" : "none";
}

function spacing(v: number | undefined): CSSProperties {
  return typeof v === "number" && v !== 0 ? { letterSpacing: `${v}em` } : {};
}

/** A family named in CSS, quoted, with the sans-serif fallback. */
export function font_stack(family: string | undefined): string {
  return family ? `"${family.replace(/["\\]/g, "")}", sans-serif` : "sans-serif";
}

export function thumb_highlight(s: Look): string {
  return s.highlight_color || THUMB_HIGHLIGHT;
}

/** The sample's stage: a card in the background colour when the template has one. */
export function thumb_stage(s: Look): CSSProperties {
  const opacity = s.caption_bg_opacity ?? 0;
  if (!(opacity > 0)) return {};
  const alpha = Math.round(Math.min(1, opacity) * 255).toString(16).padStart(2, "0");
  const out: CSSProperties = { background: `${s.caption_bg_color ?? "#000000"}${alpha}` };
  if (typeof s.caption_bg_radius === "number") out.borderRadius = `${Math.round(s.caption_bg_radius * THUMB_BASE)}px`;
  return out;
}

/** The plain text style: the first line, and the whole one-line sample. */
export function thumb_plain(s: Look): CSSProperties {
  return {
    fontFamily: font_stack(s.font_name),
    fontSize: `${THUMB_BASE}px`,
    color: s.font_color,
    fontStyle: s.font_italic ? "italic" : "normal",
    textTransform: thumb_case(s.text_case),
    ...spacing(s.letter_spacing),
    textShadow: thumb_text_shadow(s, "normal"),
    ...thumb_gradient(s.text_gradient),
  };
}

/** The spoken word of the one-line sample, over the plain style. */
export function thumb_word(s: Look): CSSProperties {
  const hl = thumb_highlight(s);
  const base: CSSProperties = { ...thumb_plain(s), backgroundImage: "none", WebkitTextFillColor: "currentColor" };
  delete base.WebkitBackgroundClip;
  delete base.backgroundClip;
  const effect = s.highlight_style ?? "";
  if (BOX_EFFECTS.has(effect)) {
    return { ...base, background: hl, color: contrast_color(hl), padding: "0 4px", borderRadius: 3, textShadow: "none" };
  }
  if (UNDERLINE_EFFECTS.has(effect)) return { ...base, color: hl, boxShadow: `inset 0 -2.5px 0 ${hl}` };
  return { ...base, color: hl };
}

export interface ThumbLines {
  kind: "two" | "one";
  /** Two-line samples: the texts of the lines. */
  lines: [string, string];
  first: CSSProperties;
  second: CSSProperties;
}

/** The sample's lines: two for the multi-row layouts other than two_line, else "i'm back". */
export function thumb_lines(s: Look): ThumbLines {
  const layout = s.caption_layout;
  if (!is_multi_row_layout(layout) || layout === "two_line") {
    return { kind: "one", lines: ["i'm ", "back"], first: thumb_plain(s), second: thumb_word(s) };
  }
  const hl = thumb_highlight(s);
  if (HERO_LAYOUTS.has(layout ?? "")) {
    return {
      kind: "two",
      lines: ["make", "IMPACT"],
      first: thumb_plain(s),
      second: {
        fontFamily: font_stack(s.hero_font || s.font_name),
        fontSize: `${Math.round(THUMB_BASE * (s.hero_scale ?? 1.6))}px`,
        color: s.hero_color || hl,
        fontStyle: s.font_italic ? "italic" : "normal",
        textTransform: thumb_case(s.hero_case ?? s.text_case),
        textShadow: thumb_text_shadow(s, "hero"),
        ...thumb_gradient(s.hero_gradient),
      },
    };
  }
  return {
    kind: "two",
    lines: ["your", "captions"],
    first: thumb_plain(s),
    second: {
      fontFamily: font_stack(s.accent_font || s.font_name),
      fontSize: `${Math.round(THUMB_BASE * (s.accent_scale ?? 0.85))}px`,
      color: s.accent_color || hl,
      fontStyle: s.accent_italic === false ? "normal" : "italic",
      textTransform: thumb_case(s.accent_case),
      ...spacing(s.accent_letter_spacing),
      textShadow: thumb_text_shadow(s, "accent"),
      ...thumb_gradient(s.accent_gradient),
    },
  };
}
