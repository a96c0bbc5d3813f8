// Entry animations of a whole caption block: procedural ones and keyframed ones.
import {
  clamp,
  ease_out_back as back,
  ease_out_bounce as bo,
  ease_out_cubic as c3,
  ease_out_elastic as el,
  ease_out_quint,
  piecewise_linear as pl,
  spring_ease as spr,
  EASE_EXPO_OUT,
} from "./easing";
import { keyframe_duration, sample_tracks, track, KEYFRAME_FPS, type KeyframeEffect } from "./keyframes";

export interface BlockTransform {
  x: number;
  y: number;
  scaleX: number;
  scaleY: number;
  rotation: number;
  alpha: number;
  blur: number;
}

export function block_at(x: number, y: number): BlockTransform {
  return { x, y, scaleX: 1, scaleY: 1, rotation: 0, alpha: 1, blur: 0 };
}

/** The only style field entry animations read. */
export interface EntryStyle {
  font_size?: number;
}

export type EntryFn = (b: BlockTransform, n: number, style: EntryStyle, ax: number, ay: number) => void;

export interface EntryAnimation {
  value: string;
  label: string;
}

function scale(b: BlockTransform, s: number): void {
  b.scaleX = s;
  b.scaleY = s;
}

const a1 = (x: number) => clamp(x, 0, 1);

interface ProceduralEntry {
  value: string;
  label: string;
  seconds: number;
  run: EntryFn;
}

const PROCEDURAL: ProceduralEntry[] = [
  { value: "none", label: "None", seconds: 0, run: () => {} },
  {
    value: "fade", label: "Fade", seconds: 0.4,
    run: (b, n) => { const s = c3(n); b.alpha = s; scale(b, 0.97 + 0.03 * s); },
  },
  {
    value: "pop_in", label: "Pop In", seconds: 0.5,
    run: (b, n) => { scale(b, 0.3 + 0.7 * spr(n, 8, 200)); b.alpha = a1(6 * n); },
  },
  {
    value: "slide_up", label: "Slide Up", seconds: 0.5,
    run: (b, n, _s, _ax, ay) => { const l = c3(n); b.y = ay + 80 * (1 - l); b.alpha = l; },
  },
  {
    value: "slide_down", label: "Slide Down", seconds: 0.5,
    run: (b, n, _s, _ax, ay) => { const l = c3(n); b.y = ay - 80 * (1 - l); b.alpha = l; },
  },
  {
    value: "zoom", label: "Zoom", seconds: 0.5,
    run: (b, n) => { scale(b, pl(n, [0, 0.5, 0.8, 1], [2, 0.9, 1.05, 1])); b.alpha = a1(5 * n); },
  },
  {
    value: "bounce", label: "Bounce", seconds: 0.8,
    run: (b, n, _s, _ax, ay) => {
      b.y = ay - 150 * (1 - bo(n));
      if (n > 0.3) {
        const i = bo((n - 0.3) / 0.7);
        b.scaleX = 1 + 0.15 * (1 - i) * Math.sin(12 * n);
        b.scaleY = 1 - 0.1 * (1 - i) * Math.sin(12 * n);
      } else scale(b, 1);
      b.alpha = a1(8 * n);
    },
  },
  {
    value: "elastic", label: "Elastic", seconds: 1,
    run: (b, n, _s, ax) => { b.x = ax - 100 * (1 - el(n)); scale(b, 0.3 + 0.7 * spr(n, 6, 150)); b.alpha = a1(6 * n); },
  },
  {
    value: "typewriter", label: "Typewriter", seconds: 0.6,
    run: (b, n) => { b.scaleX = c3(n); b.scaleY = 1; b.alpha = a1(3 * n); },
  },
  {
    value: "swing", label: "Swing", seconds: 0.8,
    run: (b, n) => { b.rotation = 0.5 * (1 - el(n)); b.alpha = a1(4 * n); scale(b, 0.8 + 0.2 * c3(n)); },
  },
  {
    value: "smash", label: "Smash", seconds: 0.6,
    run: (b, n, _s, _ax, ay) => {
      if (n < 0.3) {
        const l = n / 0.3;
        b.y = ay - 200 * (1 - l * l);
        scale(b, 0.8);
        b.alpha = a1(3 * l);
      } else {
        const l = (n - 0.3) / 0.7;
        const k = [0, 0.15, 0.4, 1];
        b.y = ay;
        b.scaleX = pl(l, k, [1.3, 0.85, 1.05, 1]);
        b.scaleY = pl(l, k, [0.7, 1.15, 0.97, 1]);
        b.alpha = 1;
      }
    },
  },
  {
    value: "spiral", label: "Spiral", seconds: 0.7,
    run: (b, n) => { const s = c3(n); b.rotation = 2 * Math.PI * (1 - s); scale(b, s); b.alpha = a1(4 * n); },
  },
  {
    value: "glitch_in", label: "Glitch In", seconds: 0.8,
    run: (b, n, _s, ax, ay) => {
      if (n < 0.6) {
        const l = n / 0.6;
        const i = 1 - l;
        b.x = ax + 20 * i * Math.sin(50 * l);
        b.y = ay + 10 * i * Math.cos(37 * l);
        b.scaleX = 1 + 0.15 * i * Math.sin(60 * l);
        b.scaleY = 1;
        b.alpha = l <= 0.1 ? 0 : Math.sin(30 * l) > -0.3 ? 1 : 0.3;
      } else {
        b.x = ax;
        b.y = ay;
        scale(b, 1);
        b.alpha = 1;
      }
    },
  },
  {
    value: "flip", label: "Flip", seconds: 0.6,
    run: (b, n) => {
      b.scaleX = pl(n, [0, 0.4, 0.6, 0.8, 1], [0.01, 0.01, 1.15, 0.95, 1]);
      b.scaleY = pl(n, [0, 0.5, 1], [0.85, 1.05, 1]);
      b.alpha = n > 0.3 ? 1 : a1(5 * n);
    },
  },
  {
    value: "spring_pop", label: "Spring Pop", seconds: 0.7,
    run: (b, n) => { scale(b, spr(n, 5, 250)); b.alpha = a1(8 * n); b.rotation = 0.1 * (1 - spr(n, 8, 200)); },
  },
  {
    value: "slide_left", label: "Slide Left", seconds: 0.5,
    run: (b, n, _s, ax) => { const o = c3(n); b.x = ax + 140 * (1 - o); b.alpha = o; },
  },
  {
    value: "slide_right", label: "Slide Right", seconds: 0.5,
    run: (b, n, _s, ax) => { const o = c3(n); b.x = ax - 140 * (1 - o); b.alpha = o; },
  },
  {
    value: "rise_fade", label: "Rise Fade", seconds: 0.45,
    run: (b, n, _s, _ax, ay) => { const r = c3(n); b.y = ay + 26 * (1 - r); b.alpha = r; scale(b, 0.98 + 0.02 * r); },
  },
  {
    value: "blur_in", label: "Blur In", seconds: 0.55,
    run: (b, n) => {
      const s = c3(n);
      b.alpha = a1(2.5 * n);
      scale(b, 0.94 + 0.06 * s);
      const blur = 14 * (1 - s);
      b.blur = blur > 0.2 ? blur : 0;
    },
  },
  {
    value: "unfold", label: "Unfold", seconds: 0.6,
    run: (b, n) => { b.scaleY = clamp(back(n), 0.02, 1.2); b.scaleX = 0.9 + 0.1 * c3(n); b.alpha = a1(4 * n); },
  },
  {
    value: "wipe_in", label: "Wipe In", seconds: 0.6,
    run: (b, n) => {
      b.scaleX = pl(n, [0, 0.6, 0.8, 1], [0.02, 1.08, 0.97, 1]);
      b.scaleY = pl(n, [0, 0.5, 1], [0.9, 1.04, 1]);
      b.alpha = a1(5 * n);
    },
  },
  {
    value: "drop_stack", label: "Drop Stack", seconds: 0.9,
    run: (b, n, _s, _ax, ay) => {
      const i = 1 - bo(n);
      b.y = ay - 220 * i;
      b.scaleX = 1 + 0.22 * i;
      b.scaleY = 1 - 0.18 * i;
      b.alpha = a1(8 * n);
    },
  },
  {
    value: "whip_pan", label: "Whip Pan", seconds: 0.5,
    run: (b, n, _s, ax) => {
      const l = 1 - ease_out_quint(n);
      b.x = ax + 320 * l;
      b.scaleX = 1 + 1.4 * l * l;
      b.scaleY = 1;
      b.alpha = a1(4 * n);
    },
  },
  {
    value: "pop_rotate", label: "Pop Rotate", seconds: 0.8,
    run: (b, n) => { scale(b, 0.4 + 0.6 * spr(n, 7, 220)); b.rotation = -0.22 * (1 - el(n)); b.alpha = a1(6 * n); },
  },
];

const E = EASE_EXPO_OUT as unknown as [number, number, number, number];

export const KEYFRAMED_ENTRIES: Record<string, KeyframeEffect> = {
  soft_blur_in: { label: "Soft Blur In", tracks: [track("opacity", [0, 10], [0.2, 1]), track("blur", [0, 10, 18], [0.42, 0.08, 0])] },
  settle_in: { label: "Settle In", tracks: [track("scale", [0, 6, 15], [0.9, 1, 1])] },
  punch_in: { label: "Punch In", tracks: [track("scale", [0, 7, 15], [0.85, 1, 1])] },
  slow_grow: { label: "Slow Grow", tracks: [track("scale", [0, 36], [0.7, 1], E)] },
  breathe_in: { label: "Breathe In", tracks: [track("scale", [0, 30], [0.97, 1], E), track("blur", [0, 6, 10], [0.08, 0.04, 0])] },
  gentle_grow: { label: "Gentle Grow", tracks: [track("scale", [0, 36], [0.96, 1])] },
  focus_pull: { label: "Focus Pull", tracks: [track("blur", [0, 10, 30], [0.42, 0.21, 0])] },
  cinematic_zoom: { label: "Cinematic Zoom", tracks: [track("opacity", [0, 10], [0, 1]), track("scale", [0, 10], [0.8, 1], E)] },
  monster_pop: { label: "Monster Pop", tracks: [track("opacity", [0, 3, 8], [0.1, 0.3, 1]), track("scale", [0, 4, 8, 14], [1, 1.08, 1.02, 1])] },
  line_fade: { label: "Line Fade", tracks: [track("opacity", [0, 3, 6, 9], [0, 0.3, 0.7, 1])] },
};

/** Entry animation of a keyframed effect: samples its tracks at frames since the caption appeared. */
export function keyframe_entry(effect: KeyframeEffect): EntryFn {
  const D = keyframe_duration(effect.tracks);
  return (b, progress, style, ax, ay) => {
    const S = style.font_size ?? 0;
    const v = sample_tracks(effect.tracks, clamp(progress, 0, 1) * D * KEYFRAME_FPS);
    b.alpha = clamp(v.opacity, 0, 1);
    b.scaleX = v.scale;
    b.scaleY = v.scale;
    b.x = ax + v.x * S;
    b.y = ay + v.y * S;
    b.rotation = (v.rotate * Math.PI) / 180;
    b.blur = Math.max(0, v.blur * S);
  };
}

const ENTRY_FNS: Record<string, EntryFn> = {};
export const entry_durations: Record<string, number> = {};
for (const e of PROCEDURAL) {
  ENTRY_FNS[e.value] = e.run;
  entry_durations[e.value] = e.seconds;
}
for (const [value, effect] of Object.entries(KEYFRAMED_ENTRIES)) {
  ENTRY_FNS[value] = keyframe_entry(effect);
  entry_durations[value] = keyframe_duration(effect.tracks);
}

/** The entry animation of a caption_animation value; unknown values give "none". */
export function entry_for(value: string | undefined): EntryFn {
  const v = value ?? "none";
  return Object.prototype.hasOwnProperty.call(ENTRY_FNS, v) ? ENTRY_FNS[v] : ENTRY_FNS.none;
}

export function entry_duration(value: string | undefined): number {
  const v = value ?? "none";
  return Object.prototype.hasOwnProperty.call(entry_durations, v) ? entry_durations[v] : 0;
}

export const ENTRY_ANIMATIONS: readonly EntryAnimation[] = [
  ...PROCEDURAL.map((e) => ({ value: e.value, label: e.label })),
  ...Object.entries(KEYFRAMED_ENTRIES).map(([value, e]) => ({ value, label: e.label })),
];
