// Recolouring a caption style consistently: a colour everywhere, a role's colour,
// gradients retinted in HSL. Each operation returns a patch of changed fields.
import { clamp } from "../motion/easing";
import type { Gradient } from "../../captions/types";
import type { TemplateStyle } from "./template_kit";

export interface Hsl {
  h: number;
  s: number;
  l: number;
}

export type StylePatch = Record<string, unknown>;

function same_color(a: unknown, b: unknown): boolean {
  return typeof a === "string" && typeof b === "string" && a.trim().toLowerCase() === b.trim().toLowerCase();
}

export function hex_to_hsl(text: string): Hsl | null {
  const m = /^#([0-9a-fA-F]{6})$/.exec(String(text ?? "").trim());
  if (!m) return null;
  const v = parseInt(m[1], 16);
  const r = ((v >> 16) & 255) / 255;
  const g = ((v >> 8) & 255) / 255;
  const b = (v & 255) / 255;
  const M = Math.max(r, g, b);
  const n = Math.min(r, g, b);
  const l = (M + n) / 2;
  if (M === n) return { h: 0, s: 0, l };
  const d = M - n;
  const s = d / (1 - Math.abs(2 * l - 1));
  let h: number;
  if (M === r) h = 60 * ((((g - b) / d) % 6 + 6) % 6);
  else if (M === g) h = 60 * ((b - r) / d + 2);
  else h = 60 * ((r - g) / d + 4);
  h = ((h % 360) + 360) % 360;
  return { h, s, l };
}

export function hsl_to_hex({ h, s, l }: Hsl): string {
  const C = (1 - Math.abs(2 * l - 1)) * s;
  const X = C * (1 - Math.abs(((h / 60) % 2) - 1));
  const m = l - C / 2;
  let rgb: [number, number, number];
  if (h < 60) rgb = [C, X, 0];
  else if (h < 120) rgb = [X, C, 0];
  else if (h < 180) rgb = [0, C, X];
  else if (h < 240) rgb = [0, X, C];
  else if (h < 300) rgb = [X, 0, C];
  else rgb = [C, 0, X];
  return "#" + rgb.map((v) => Math.round(clamp(v + m, 0, 1) * 255).toString(16).padStart(2, "0")).join("").toUpperCase();
}

export function retint_gradient(gradient: Gradient, from: string, to: string): Gradient {
  const a = hex_to_hsl(from);
  const b = hex_to_hsl(to);
  if (!a || !b) return gradient;
  return {
    angle: gradient.angle,
    stops: gradient.stops.map((stop) => {
      const c = hex_to_hsl(stop.color);
      if (!c) return stop;
      const h = c.s < 0.05 ? b.h : (b.h + (c.h - a.h) + 360) % 360;
      const s = a.s < 0.05 ? c.s : clamp((b.s * c.s) / a.s, 0, 1);
      const l = clamp(b.l + (c.l - a.l), 0, 1);
      return { color: hsl_to_hex({ h: ((h % 360) + 360) % 360, s, l }), at: stop.at };
    }),
  };
}

const COLOR_FIELDS = [
  "font_color", "highlight_color", "outline_color", "hero_color", "accent_color", "glow_color",
  "hero_glow_color", "accent_glow_color", "shadow_color", "caption_bg_color",
] as const;

const GRADIENT_BASES: [string, string][] = [
  ["text_gradient", "font_color"],
  ["hero_gradient", "hero_color"],
  ["accent_gradient", "accent_color"],
];

export function swap_style_color(template: TemplateStyle, from: string, to: string): StylePatch {
  const style = template as Record<string, unknown>;
  const patch: StylePatch = {};
  if (same_color(from, to)) return patch;
  for (const f of COLOR_FIELDS) if (same_color(style[f], from)) patch[f] = to;
  for (const [gf, base] of GRADIENT_BASES) {
    const g = style[gf] as Gradient | undefined;
    if (!g) continue;
    if (same_color(style[base], from)) patch[gf] = retint_gradient(g, from, to);
    else if (g.stops.some((s) => same_color(s.color, from))) {
      patch[gf] = { angle: g.angle, stops: g.stops.map((s) => (same_color(s.color, from) ? { color: to, at: s.at } : s)) };
    }
  }
  return patch;
}

export type Role = "normal" | "hero" | "accent";

const ROLE_FIELDS: Record<Role, [string, string, string]> = {
  normal: ["font_color", "text_gradient", "glow_color"],
  hero: ["hero_color", "hero_gradient", "hero_glow_color"],
  accent: ["accent_color", "accent_gradient", "accent_glow_color"],
};

export function set_role_color(template: TemplateStyle, role: Role, color: string): StylePatch {
  const style = template as Record<string, unknown>;
  const [cf, gf, glf] = ROLE_FIELDS[role] ?? ROLE_FIELDS.normal;
  const own = style[cf];
  const old = typeof own === "string" && own !== "" ? own : String(style.highlight_color ?? "");
  const patch: StylePatch = { [cf]: color };
  const g = style[gf] as Gradient | undefined;
  if (g) patch[gf] = retint_gradient(g, old, color);
  if (same_color(style[glf], old)) patch[glf] = color;
  return patch;
}

export function primary_accent_color(template: TemplateStyle): string {
  const style = template as Record<string, unknown>;
  for (const f of ["hero_color", "accent_color", "highlight_color"]) {
    const v = style[f];
    if (typeof v === "string" && v !== "") return v;
  }
  return "";
}

export function two_stop_gradient(a: string, b: string, angle = 180): Gradient {
  return { angle, stops: [{ color: a, at: 0 }, { color: b, at: 1 }] };
}

export function set_gradient_stop(gradient: Gradient, which: string, color: string): Gradient {
  const stops = gradient.stops.slice();
  if (stops.length === 0) return gradient;
  const i = which === "first" ? 0 : stops.length - 1;
  stops[i] = { ...stops[i], color };
  return { angle: gradient.angle, stops };
}
