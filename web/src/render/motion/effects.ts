// The procedural word effects: how a word (or letter) looks before, while and
// after it is spoken. Each writes a fresh UnitState; every input is clamped.
import {
  clamp,
  contrast_color,
  ease_out_back as back,
  ease_out_bounce as bo,
  ease_out_cubic as c3,
  ease_out_elastic as el,
  lerp,
  mix_colors,
  piecewise_linear as pl,
  spring_ease as spr,
} from "./easing";
import type { EffectContext, UnitShadow, UnitState, WordEffectFn } from "./unit_state";

const PI = Math.PI;
const a1 = (x: number) => clamp(x, 0, 1);
const frac = (x: number) => x - Math.floor(x);

function shadow(alpha: number, angle: number, blur: number, color: string, distance: number): UnitShadow {
  return { alpha, angle, blur, color, distance };
}

function scale(s: UnitState, v: number): void {
  s.scaleX = v;
  s.scaleY = v;
}

export function stagger_progress(ctx: EffectContext, T: number, delay = 0.07, duration = 0.42): number {
  return clamp((T - ctx.groupStart - ctx.index * delay) / duration, 0, 1);
}

export function word_clock(ctx: EffectContext, T: number, duration: number): number {
  return clamp((T - ctx.wordStart) / duration, 0, 1);
}

export function burst_at(T: number, start: number, color: string): { color: string; progress: number } | undefined {
  const progress = (T - start) / 0.45;
  return progress >= 0 && progress < 1 ? { color, progress } : undefined;
}

export function hash_noise(x: number): number {
  return frac(Math.sin(127.1 * x + 311.7) * 43758.5453);
}

function hsl(h: number, s: number, l: number): string {
  return `hsl(${h}, ${s}%, ${l}%)`;
}

type Fx = WordEffectFn;

// q(k): clamp(k * p) reaches 1 after 1/k of the word's duration.
const q = (p: number, k: number) => a1(k * p);

const H = (st: { highlight_color?: string }) => st.highlight_color ?? "#FFFF00";
const F = (st: { font_color?: string }) => st.font_color ?? "#FFFFFF";
const O = (st: { outline_color?: string }) => st.outline_color ?? "#000000";
const W = (st: { outline_size?: number }) => st.outline_size ?? 0;
const S = (st: { font_size?: number }) => st.font_size ?? 70;

export const PROCEDURAL_EFFECTS: Record<string, Fx> = {
  // Basic, Pop, Fade
  text_color: (s, p, st, active) => {
    if (!active) return;
    s.fill = H(st);
    scale(s, 1 + 0.08 * back(q(p, 5)));
  },
  background: (s, p, st, active) => {
    if (!active) return;
    s.card = { color: H(st), alpha: 0.8 };
    s.fill = "#FFFFFF";
    scale(s, 1 + 0.05 * back(q(p, 5)));
  },
  pop: (s, p, st, active) => {
    if (!active) return;
    scale(s, 1 + 0.3 * back(q(p, 5)));
    s.fill = H(st);
    s.shadow = shadow(0.4, PI / 4, 3, "#000000", 3);
  },
  pop_smooth: (s, p, st, active) => {
    if (!active) return;
    const r = spr(q(p, 4), 10, 180);
    scale(s, 1 + 0.18 * r);
    s.yOffset = -3 * r;
    s.fill = H(st);
  },
  pop_bounce: (s, p, st, active) => {
    if (!active) return;
    const r = pl(q(p, 2.5), [0, 0.15, 0.35, 0.55, 0.75, 1], [0.95, 1.5, 0.85, 1.2, 0.95, 1.1]);
    scale(s, r);
    s.fill = H(st);
    s.shadow = shadow(0.5, PI / 4, 2, "#000000", 4 * r);
  },
  rubber_band: (s, p, st, active) => {
    if (!active) return;
    const o = q(p, 3);
    const k = [0, 0.2, 0.4, 0.6, 0.8, 1];
    s.scaleX = pl(o, k, [1, 1.35, 0.85, 1.15, 0.95, 1.05]);
    s.scaleY = pl(o, k, [1, 0.75, 1.2, 0.9, 1.05, 1]);
    s.fill = H(st);
  },
  stamp: (s, p, st, active) => {
    if (!active) return;
    const o = q(p, 4);
    scale(s, pl(o, [0, 0.2, 0.35, 0.5, 1], [2.5, 1, 1.15, 0.98, 1.05]));
    s.rotation = pl(o, [0, 0.2, 0.5, 1], [0.12, -0.03, 0.015, 0]);
    s.alpha = a1(8 * o);
    s.fill = H(st);
    s.shadow = shadow(a1(0.8 - 0.5 * o), PI / 4, 6 * (1 - o), "#000000", 10 * (1 - o));
  },
  fade: (s, p, st, active) => {
    if (!active) return;
    const r = c3(q(p, 4));
    s.alpha = r;
    scale(s, 1 + 0.08 * r);
    s.fill = H(st);
  },
  fade_up: (s, p, st, active) => {
    if (!active) return;
    const r = c3(q(p, 4));
    s.alpha = r;
    s.yOffset = -10 * (1 - r);
    scale(s, 1 + 0.1 * r);
    s.fill = H(st);
  },
  blur_reveal: (s, p, st, active) => {
    if (!active) return;
    const r = c3(q(p, 4));
    s.alpha = 0.3 + 0.7 * r;
    scale(s, 0.9 + 0.15 * r);
    s.fill = H(st);
    if (15 * (1 - r) > 0.5) s.shadow = shadow(0.8 * (1 - r), 0, 15 * (1 - r), F(st), 0);
  },

  // Glow, Karaoke
  glow: (s, p, st, active, T) => {
    if (!active) return;
    const e = c3(q(p, 4));
    s.fill = H(st);
    s.shadow = shadow(0.9 * e, 0, (12 + 10 * (0.3 * Math.sin(6 * T) + 0.7)) * e, H(st), 0);
    scale(s, 1 + 0.15 * e);
  },
  neon: (s, _p, st, active, T) => {
    if (!active) return;
    const a = Math.sin(12 * T);
    const b = Math.sin(4 * T);
    const f = a > 0.8 ? 0.7 : 1;
    s.fill = "#FFFFFF";
    s.stroke = { color: H(st), width: 4 };
    s.shadow = shadow(0.95 * f, 0, 14 + 6 * b, H(st), 0);
    scale(s, 1.05 + 0.06 * b);
    s.alpha = f;
  },
  rise_glow: (s, p, st, active, T) => {
    if (!active) return;
    const l = c3(q(p, 3));
    const i = 0.2 * Math.sin(5 * T) + 0.8;
    s.yOffset = -12 * l;
    scale(s, 1 + 0.12 * l);
    s.fill = H(st);
    s.shadow = shadow(0.7 * i * l, PI / 2, 16 * l, H(st), 6 * l);
  },
  pulse: (s, _p, st, active, T) => {
    if (!active) return;
    const r = frac(3 * T);
    let v = 1;
    if (r < 0.15) v = 1 + 0.2 * Math.sin((PI * r) / 0.15);
    else if (r < 0.25) v = 1;
    else if (r < 0.4) v = 1 + 0.12 * Math.sin((PI * (r - 0.25)) / 0.15);
    scale(s, v);
    s.fill = H(st);
    s.shadow = shadow(4 * (v - 1), 0, 8, H(st), 0);
  },
  fire: (s, p, st, active, T) => {
    if (!active) return;
    const r = 0.35 * Math.sin(21 * T) + 0.25 * Math.sin(13.7 * T) + 0.6;
    scale(s, 1 + 0.14 * back(q(p, 4)));
    s.yOffset = 1.6 * Math.sin(17 * T);
    s.fill = "#FFE9A8";
    s.stroke = { color: H(st), width: Math.max(3, W(st)) };
    s.shadow = shadow(a1(0.85 * r), -PI / 2, 18 + 10 * r, H(st), 4);
  },
  flicker: (s, p, st, active, T, _past, ctx) => {
    const i = stagger_progress(ctx, T, 0.15, 0.6);
    s.alpha = pl(
      i,
      [0, 0.18, 0.2, 0.22, 0.24, 0.26, 0.53, 0.55, 0.57, 1],
      [1, 1, 0, 1, 0, 1, 1, 0, 1, 1],
    );
    if (!active) return;
    const c = spr(q(p, 5), 10, 200);
    scale(s, 1 + 0.14 * c);
    s.fill = H(st);
    s.shadow = shadow(0.6 * s.alpha, 0, 16, H(st), 0);
  },
  karaoke_fill: (s, _p, st, active, _T, past) => {
    s.fill = active || past ? H(st) : F(st);
    scale(s, 1);
  },
  karaoke_outline: (s, p, st, active, _T, past) => {
    const wide = Math.max(10, W(st) + 8);
    if (past) {
      s.fill = "#FFFFFF";
      s.stroke = { color: H(st), width: wide };
    } else if (active) {
      const e = c3(q(p, 4));
      s.fill = "#FFFFFF";
      s.stroke = { color: H(st), width: lerp(W(st), wide, e) };
      scale(s, 1 + 0.15 * e);
    }
  },

  // Motion
  wave: (s, _p, st, active, T) => {
    if (!active) return;
    const w = Math.sin(10 * T);
    s.yOffset = 10 * w;
    s.scaleX = 1 - 0.1 * w;
    s.scaleY = 1 + 0.15 * w;
    s.fill = H(st);
  },
  shake: (s, _p, st, active, T) => {
    if (!active) return;
    s.rotation = 0.105 * Math.sin(35 * T) + 0.07 * Math.cos(28 * T);
    s.xOffset = 2 * Math.sin(45 * T);
    s.yOffset = 2 * Math.cos(38 * T);
    scale(s, 1.15);
    s.fill = H(st);
  },
  bounce_drop: (s, p, st, active) => {
    if (!active) return;
    const o = q(p, 3);
    s.yOffset = -40 * (1 - bo(o));
    if (o > 0.5 && o < 0.8) {
      const l = (o - 0.5) / 0.3;
      s.scaleX = 1 + 0.15 * Math.sin(PI * l);
      s.scaleY = 1 - 0.1 * Math.sin(PI * l);
    } else scale(s, 1.05);
    s.fill = H(st);
  },
  slide_in: (s, p, st, active) => {
    if (!active) return;
    const o = q(p, 4);
    const r = back(o);
    s.xOffset = -50 * (1 - r);
    s.alpha = c3(o);
    s.fill = H(st);
    scale(s, 1 + 0.05 * r);
  },
  punch: (s, p, st, active) => {
    if (!active) return;
    const o = q(p, 7);
    scale(s, pl(o, [0, 0.12, 0.3, 0.55, 1], [1.55, 1.02, 1.14, 0.99, 1.06]));
    s.fill = H(st);
    s.shadow = shadow(a1(1.2 - 1.6 * o), PI / 2, 0, "#000000", 14 * (1 - o));
  },
  wobble: (s, _p, st, active, T) => {
    if (!active) return;
    const r = Math.sin(14 * T);
    s.scaleX = 1.08 + 0.09 * r;
    s.scaleY = 1.08 - 0.09 * r;
    s.rotation = 0.04 * Math.sin(9 * T);
    s.fill = H(st);
  },
  swing_word: (s, p, st, active) => {
    if (!active) return;
    const o = q(p, 3);
    s.rotation = 0.45 * (1 - el(o));
    scale(s, 1 + 0.12 * c3(o));
    s.fill = H(st);
  },
  float: (s, p, st, active, T, _past, ctx) => {
    s.yOffset = 5 * Math.sin(3 * T + 0.6 * ctx.index);
    if (!active) return;
    const c = spr(q(p, 5), 10, 200);
    scale(s, 1 + 0.15 * c);
    s.fill = H(st);
    s.shadow = shadow(0.5 * c, 0, 14, H(st), 0);
  },
  zoom_out: (s, p, st, active) => {
    if (!active) return;
    const o = q(p, 3.5);
    scale(s, pl(o, [0, 0.5, 0.8, 1], [1.9, 1.08, 0.98, 1.04]));
    s.alpha = a1(6 * o);
    s.fill = H(st);
  },
  rotate_3d_word: (s, p, st, active, T, _past, ctx) => {
    const i = c3(stagger_progress(ctx, T, 0.1, 0.45));
    const sy = clamp(i, 0.02, 1);
    s.scaleX = 1;
    s.scaleY = sy;
    s.alpha = a1(3 * i);
    if (!active) return;
    const c = spr(q(p, 5), 10, 200);
    s.scaleX = 1 + 0.12 * c;
    s.scaleY = sy * (1 + 0.12 * c);
    s.fill = H(st);
  },

  // Special
  spotlight: (s, p, st, active) => {
    if (active) {
      const r = spr(q(p, 4), 10, 200);
      scale(s, 1 + 0.12 * r);
      s.fill = H(st);
      s.alpha = 1;
      s.shadow = shadow(0.6, 0, 12, H(st), 0);
    } else {
      scale(s, 0.95);
      s.alpha = 0.2;
    }
  },
  bold_impact: (s, p, st, active) => {
    if (!active) return;
    const o = q(p, 3);
    const k = [0, 0.15, 0.4, 1];
    scale(s, pl(o, k, [1.8, 1.6, 1.25, 1.2]));
    s.rotation = pl(o, k, [-0.105, -0.07, -0.035, -0.035]);
    s.fill = H(st);
    s.stroke = { color: O(st), width: Math.max(14, W(st) + 10) };
    s.shadow = shadow(1, PI / 4, 4, "#000000", 8);
  },
  flip_3d: (s, p, st, active) => {
    if (!active) return;
    const o = q(p, 3.5);
    s.scaleX = pl(o, [0, 0.4, 0.5, 1], [0.01, 0.01, 1, 1]);
    s.scaleY = pl(o, [0, 0.5, 1], [0.8, 1.1, 1]);
    s.fill = o > 0.45 ? H(st) : F(st);
    s.alpha = o > 0.1 ? 1 : 0.5;
  },
  glitch: (s, _p, st, active, T) => {
    if (!active) return;
    const r = 20 * T;
    if (Math.sin(r) > 0.6 || Math.sin(1.3 * r) > 0.7) {
      s.xOffset = Math.trunc(4 * Math.sin(7.3 * r));
      s.yOffset = Math.trunc(2 * Math.cos(5.7 * r));
      s.scaleX = 1 + 0.08 * Math.sin(11 * r);
      s.scaleY = 1;
      s.fill = Math.sin(13 * r) > 0 ? H(st) : "#FFFFFF";
    } else {
      scale(s, 1.08);
      s.fill = H(st);
    }
  },
  color_shift: (s, _p, _st, active, T) => {
    if (!active) return;
    const h = (120 * T) % 360;
    s.fill = hsl(h, 100, 60);
    scale(s, 1.1);
    s.stroke = { color: hsl((h + 180) % 360, 100, 30), width: 3 };
    s.shadow = shadow(0.5, 0, 10, hsl(h, 100, 50), 0);
  },
  rainbow_words: (s, _p, _st, active, T, _past, ctx) => {
    const h = (47 * ctx.index + 60 * T) % 360;
    s.fill = hsl(h, 95, active ? 62 : 78);
    scale(s, active ? 1.14 : 1);
    if (active) s.shadow = shadow(0.55, 0, 12, hsl(h, 100, 50), 0);
  },
  gradient_sweep: (s, p, st, active, _T, past, ctx) => {
    if (active) {
      const u = spr(q(p, 5), 9, 210);
      scale(s, 1 + 0.16 * u);
      s.alpha = 1;
      s.fill = H(st);
      s.shadow = shadow(0.5 * u, 0, 14, H(st), 0);
    } else {
      s.fill = mix_colors(F(st), H(st), ctx.index / Math.max(1, ctx.total - 1));
      s.alpha = past ? 1 : 0.75;
    }
  },
  chroma_split: (s, _p, _st, active, T) => {
    if (!active) return;
    const r = 3 * Math.sin(30 * T) + 2 * Math.sin(11 * T);
    s.xOffset = 1.5 * Math.sin(40 * T);
    scale(s, 1.1);
    s.fill = "#FFFFFF";
    s.stroke = { color: "#FF0066", width: 2 };
    s.shadow = shadow(0.85, 0, 0, "#00FFFF", 4 + 0.4 * r);
  },
  depth_3d: (s, p, st, active) => {
    if (!active) return;
    const o = back(q(p, 4));
    s.xOffset = -3 * o;
    s.yOffset = -3 * o;
    scale(s, 1 + 0.12 * o);
    s.fill = H(st);
    s.shadow = shadow(1, PI / 4, 0, O(st), 4 + 10 * o);
  },
  blur_focus: (s, p, st, active) => {
    if (active) {
      const o = spr(q(p, 5), 10, 210);
      s.alpha = 1;
      scale(s, 1 + 0.14 * o);
      s.fill = H(st);
    } else {
      s.alpha = 0.55;
      scale(s, 0.97);
    }
  },

  // Reveal
  word_reveal: (s, p, st, active, _T, past) => {
    if (active) {
      const l = spr(q(p, 6), 9, 220);
      s.alpha = a1(12 * p);
      scale(s, 0.55 + 0.5 * l);
      s.fill = H(st);
    } else if (!past) s.alpha = 0;
  },
  word_focus: (s, p, st, active, _T, past) => {
    if (active) {
      const l = spr(q(p, 5), 10, 210);
      scale(s, 1 + 0.16 * l);
      s.fill = H(st);
    } else if (!past) {
      s.alpha = 0.35;
      scale(s, 0.96);
    }
  },
  stagger_rise: (s, p, st, active, T, _past, ctx) => {
    const i = c3(stagger_progress(ctx, T));
    s.alpha = i;
    s.yOffset = 34 * (1 - i);
    if (!active) return;
    scale(s, 1 + 0.18 * spr(q(p, 5), 10, 200));
    s.fill = H(st);
  },
  cascade_pop: (s, p, st, active, T, _past, ctx) => {
    const i = stagger_progress(ctx, T, 0.06, 0.5);
    s.alpha = a1(5 * i);
    scale(s, spr(i, 6, 220) + (active ? 0.2 * spr(q(p, 5), 10, 200) : 0));
    s.fill = active ? H(st) : F(st);
  },
  outline_fill: (s, p, st, active, _T, past) => {
    const L = Math.max(3, W(st));
    if (active) {
      scale(s, 1 + 0.1 * spr(q(p, 5), 10, 220));
      s.fill = H(st);
      s.stroke = { color: H(st), width: L };
    } else if (past) {
      s.fill = F(st);
      s.stroke = { color: O(st), width: L };
    } else {
      s.fill = "rgba(0,0,0,0)";
      s.stroke = { color: F(st), width: L };
    }
  },
  spring_word: (s, p, st, active, T, _past, ctx) => {
    const i = stagger_progress(ctx, T, 0.15, 0.45);
    scale(s, pl(i, [0, 0.5, 1], [0.5, 1.2, 1]) + (active ? 0.12 * spr(q(p, 5), 10, 200) : 0));
    s.alpha = a1(4 * i);
    s.fill = active ? H(st) : F(st);
  },

  // Box
  box_pop: (s, p, st, active) => {
    if (!active) return;
    const o = spr(q(p, 6), 9, 260);
    s.card = { color: H(st), scaleX: 0.25 + 0.75 * o, scaleY: 0.55 + 0.45 * o, alpha: a1(10 * p), radius: 0.22, pad: 0.14 };
    s.fill = contrast_color(H(st));
    s.stroke = { color: s.stroke.color, width: 0 };
    scale(s, 1 + 0.06 * o);
  },
  box_wipe: (s, p, st, active) => {
    if (!active) return;
    const o = c3(q(p, 3.5));
    s.card = { color: H(st), scaleX: o, scaleY: 1, originX: 0, alpha: 1, radius: 0.14, pad: 0.12 };
    s.fill = o > 0.55 ? contrast_color(H(st)) : F(st);
    s.stroke = { color: s.stroke.color, width: 0 };
  },
  marker_sweep: (s, p, st, active, _T, past) => {
    if (active || past) {
      s.card = { color: H(st), scaleX: past ? 1 : c3(q(p, 3)), scaleY: 0.62, originX: 0, alpha: 0.85, radius: 0.04, pad: 0.05 };
    }
    if (active) scale(s, 1.04);
    s.fill = F(st);
  },
  underline_sweep: (s, p, st, active, _T, past) => {
    if (active || past) s.underline = { color: H(st), progress: past ? 1 : c3(q(p, 3)) };
    if (!active) return;
    scale(s, 1 + 0.08 * spr(q(p, 5), 11, 220));
    s.fill = H(st);
  },
  sliding_highlight: (s, _p, st, active) => {
    s.fill = active ? H(st) : F(st);
    scale(s, 1);
    s.alpha = 1;
  },

  // Letters, Typography
  type_on: (s, _p, st, active, T, _past, ctx) => {
    s.alpha = a1((T - ctx.groupStart - 0.035 * ctx.unitIndex) / 0.1);
    scale(s, 1);
    s.fill = active ? H(st) : F(st);
  },
  char_snap: (s, _p, st, active, T, _past, ctx) => {
    const c = a1((T - ctx.groupStart - 0.04 * ctx.unitIndex) / 0.35);
    const u = back(c);
    scale(s, 2 - u);
    s.rotation = 0.26 * (1 - u);
    s.alpha = a1(3 * c);
    s.fill = active ? H(st) : F(st);
  },
  typo_build: (s, p, st, active, _T, past) => {
    s.fill = F(st);
    if (active) {
      s.alpha = a1(14 * p);
      scale(s, 0.84 + 0.16 * spr(q(p, 6), 9, 230));
    } else if (!past) s.alpha = 0;
  },
  typo_rise: (s, p, st, active, _T, past) => {
    s.fill = F(st);
    if (active) {
      const l = c3(q(p, 5));
      s.alpha = a1(12 * p);
      s.yOffset = 22 * (1 - l);
      scale(s, 0.92 + 0.08 * l);
    } else if (!past) s.alpha = 0;
  },
  typo_beat: (s, p, st, active) => {
    s.fill = F(st);
    s.alpha = 1;
    if (active) scale(s, 1 + 0.14 * spr(q(p, 6), 9, 240));
  },

  // Animated
  typewriter: (s, _p, st, _active, T, _past, ctx) => {
    s.fill = F(st);
    scale(s, 1);
    const span = Math.min(0.8 * (ctx.wordEnd - ctx.wordStart), 0.055 * ctx.charCount);
    const showAt = ctx.wordStart + (span * ctx.charIndex) / ctx.charCount;
    s.alpha = T >= showAt ? 1 : 0;
  },
  highlight_reveal: (s, _p, st, active, T, _past, ctx) => {
    if (!active) return;
    const i = word_clock(ctx, T, 0.32);
    const c = c3(a1(1.5 * i));
    const u = spr(i, 9, 240);
    s.card = { color: H(st), scaleX: 0.12 + 0.88 * c, scaleY: 0.72 + 0.28 * u, originX: 0, alpha: 1, radius: 0.2, pad: 0.12 };
    s.fill = c > 0.4 ? contrast_color(H(st)) : F(st);
    s.stroke = { color: s.stroke.color, width: 0 };
    scale(s, 1 + 0.07 * u);
  },
  word_by_word: (s, _p, st, active, T, past, ctx) => {
    if (active) {
      const c = word_clock(ctx, T, 0.34);
      const u = spr(c, 8, 230);
      s.alpha = a1(5 * c);
      s.yOffset = 0.45 * S(st) * (1 - u);
      s.rotation = -0.14 * (1 - u);
      scale(s, 0.6 + 0.5 * u);
      s.fill = H(st);
    } else if (!past) s.alpha = 0;
  },
  animated_box: (s, _p, st, active, T, _past, ctx) => {
    if (!active) return;
    const i = word_clock(ctx, T, 0.4);
    const c = spr(i, 7, 240);
    const k = 0.3 + 0.7 * c;
    s.card = { color: H(st), scaleX: k, scaleY: k, alpha: a1(8 * i), radius: 0.12, pad: 0.14, rotate: true };
    s.rotation = lerp(-0.2, -0.035, c);
    scale(s, 0.8 + 0.28 * c);
    s.fill = contrast_color(H(st));
    s.stroke = { color: s.stroke.color, width: 0 };
    s.shadow = shadow(0.35, PI / 2, 10, "#000000", 0.06 * S(st));
    s.burst = burst_at(T, ctx.wordStart + 0.08, H(st));
  },
  slide_up_bar: (s, p, st, active, T, _past, ctx) => {
    const i = c3(stagger_progress(ctx, T, 0.06, 0.45));
    s.alpha = i;
    s.yOffset = 0.6 * S(st) * (1 - i);
    if (!active) return;
    scale(s, 1 + 0.06 * spr(q(p, 5), 10, 200));
    s.fill = H(st);
  },
  zoom_burst: (s, _p, st, active, T, past, ctx) => {
    s.fill = F(st);
    if (active) {
      const i = word_clock(ctx, T, 0.38);
      scale(s, pl(i, [0, 0.55, 0.8, 1], [2.6, 0.92, 1.06, 1]));
      s.alpha = a1(5 * i);
      s.shadow = shadow(0.5, 0, 14, H(st), 0);
      s.burst = burst_at(T, ctx.wordStart + 0.12, H(st));
    } else if (!past) s.alpha = 0;
  },
  fade_in_out: (s, _p, st, active, T, past, ctx) => {
    s.fill = F(st);
    scale(s, 1);
    let a: number;
    let b: number;
    if (active) {
      const u = c3(word_clock(ctx, T, 0.5));
      a = u;
      b = 10 * (1 - u);
      s.yOffset = 0.15 * S(st) * (1 - u);
    } else if (past) {
      a = 1;
      b = 0;
    } else {
      s.alpha = 0;
      return;
    }
    const v = a1((ctx.groupEnd - T) / 0.3);
    s.alpha = a * v;
    s.blur = b + 8 * (1 - v);
    s.shadow = shadow(0.8 * s.alpha, 0, 18, H(st), 0);
  },
  bounce_burst: (s, _p, st, active, T, past, ctx) => {
    s.rotation = -0.07;
    if (active) {
      const c = word_clock(ctx, T, 0.55);
      s.yOffset = -1.1 * S(st) * (1 - bo(c));
      s.alpha = a1(8 * c);
      const u = c > 0.34 && c < 0.62 ? Math.sin((PI * (c - 0.34)) / 0.28) : 0;
      s.scaleX = 1.1 + 0.16 * u;
      s.scaleY = 1.1 - 0.14 * u;
      s.fill = H(st);
      s.burst = burst_at(T, ctx.wordStart + 0.2, H(st));
    } else if (past) {
      scale(s, 1);
      s.fill = F(st);
    } else s.alpha = 0;
  },
  glitch_rgb: (s, _p, st, active, T, _past, ctx) => {
    const n = Math.floor(24 * T);
    const i = ctx.index;
    const size = S(st);
    let d = 0.035 * size;
    s.fill = F(st);
    scale(s, 1);
    if (active) {
      const f = word_clock(ctx, T, 0.3);
      d = lerp(0.14, 0.05, f) * size;
      scale(s, 1.06);
      if (f < 1 && hash_noise(7 * n + i) < 0.25) s.alpha = 0.35;
      s.xOffset = (hash_noise(n + 5 * i) - 0.5) * 0.08 * size * (1 - f);
      if (hash_noise(3 * n + 17 * i) > 0.84) {
        d = Math.max(d, 0.1 * size);
        s.xOffset += (hash_noise(11 * n + i) - 0.5) * 0.14 * size;
        s.scaleX *= 1 + (hash_noise(13 * n + i) - 0.5) * 0.14;
      }
    }
    s.ghosts = [
      { color: H(st), dx: -d, dy: 0, alpha: 0.85 },
      { color: "#FF2E63", dx: d, dy: 0, alpha: 0.85 },
    ];
  },
  underline_draw: (s, p, st, active) => {
    s.fill = F(st);
    if (active) scale(s, 1 + 0.07 * spr(q(p, 5), 10, 220));
  },
};
