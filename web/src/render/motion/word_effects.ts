// The word-effect catalogue: keyframed ("Cinematic") effects, effect sets the
// painter consults, the viral-word emphasis and the user-facing list.
import { clamp, EASE_EXPO_OUT, EASE_SETTLE, EASE_SOFT_OUT, EASE_SWING_OUT } from "./easing";
import { sample_tracks, track, KEYFRAME_FPS, type KeyframeEffect } from "./keyframes";
import { PROCEDURAL_EFFECTS } from "./effects";
import type { UnitState, WordEffectFn } from "./unit_state";

type Ease = [number, number, number, number];
const EXPO = EASE_EXPO_OUT as unknown as Ease;
const SOFT = EASE_SOFT_OUT as unknown as Ease;
const SWING = EASE_SWING_OUT as unknown as Ease;
const SETTLE = EASE_SETTLE as unknown as Ease;
const blurIn = (last: number) => track("blur", [0, 4, last], [0.25, 0.06, 0]);

export const KEYFRAMED_EFFECTS: Record<string, KeyframeEffect> = {
  soft_blink: { label: "Soft Blink", mode: "replay", tracks: [track("opacity", [0, 2, 4], [0.2, 1, 1])] },
  quick_reveal: { label: "Quick Reveal", mode: "reveal", tracks: [track("opacity", [0, 1, 4], [0.1, 0.5, 1])] },
  clean_motion: {
    label: "Clean Motion", mode: "reveal",
    tracks: [
      track("opacity", [0, 0.5, 1, 1.5, 2, 3, 4], [0, 0.3, 0.5, 0.7, 0.85, 0.95, 1]),
      track("y", [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4], [0.6, 0.48, 0.36, 0.26, 0.18, 0.12, 0.07, 0.03, 0]),
    ],
  },
  clean_fade: { label: "Clean Fade", mode: "reveal", tracks: [track("opacity", [0, 15], [0, 1], EXPO)] },
  glow_in: { label: "Glow In", mode: "reveal", tracks: [track("opacity", [0, 2, 4], [0, 0.5, 1])] },
  goa_rise: { label: "Rise", mode: "reveal", tracks: [track("opacity", [0, 3], [0, 1]), track("y", [0, 7], [0.5, 0], SOFT)] },
  goa_pop: {
    label: "Blur Pop", mode: "reveal",
    tracks: [
      track("opacity", [0, 2], [0, 1]),
      blurIn(7),
      track("scale", [0, 1, 2, 3, 4, 5, 7], [0.27, 0.52, 0.61, 0.73, 0.84, 0.93, 1]),
    ],
  },
  goa_emerge: {
    label: "Emerge", mode: "reveal",
    tracks: [track("blur", [0, 4, 9], [0.33, 0.08, 0]), track("opacity", [0, 1, 4, 9], [0, 0.6, 0.85, 1])],
  },
  goa_swing: {
    label: "Swing In", mode: "reveal",
    tracks: [
      track("opacity", [0, 3], [0, 1]),
      blurIn(8),
      track("rotate", [0, 8], [-6, 0], SWING),
      track("y", [0, 8], [0.29, 0], SWING),
    ],
  },
  goa_drop: {
    label: "Drop In", mode: "reveal",
    tracks: [track("opacity", [0, 3], [0, 1]), blurIn(7), track("y", [0, 7], [-0.46, 0], SOFT)],
  },
  goa_drift: {
    label: "Drift In", mode: "reveal",
    tracks: [track("opacity", [0, 3], [0, 1]), blurIn(8), track("x", [0, 8], [-0.54, 0], SOFT)],
  },
  goa_hook: {
    label: "Hook", mode: "reveal",
    tracks: [
      track("opacity", [0, 2], [0, 1]),
      track("x", [0, 2, 3, 4, 6, 8, 9], [1.79, 1.58, 1.29, 0.94, 0.54, 0.21, 0]),
      track("y", [0, 2, 3, 4, 6, 8, 9], [-0.71, -0.23, 0.25, 0.46, 0.33, 0.13, 0]),
      track("rotate", [0, 2, 3, 4, 6, 8, 9], [-4, -2.8, 0.4, 1.4, 1, 0.4, 0]),
    ],
  },
  goa_settle: {
    label: "Settle", mode: "reveal",
    tracks: [
      track("opacity", [0, 3], [0, 1]),
      track("y", [0, 5, 13, 21, 28], [0, 0, -0.33, 0.09, 0], SETTLE),
      track("rotate", [0, 5, 13, 21, 28], [0, 0, -0.5, 0.15, 0], SETTLE),
    ],
  },
};

export function keyframe_word_effect(effect: KeyframeEffect): WordEffectFn {
  const replay = effect.mode === "replay";
  return (s, _p, st, active, T, past, ctx) => {
    s.fill = active || past ? (st.highlight_color ?? "#FFFF00") : (st.font_color ?? "#FFFFFF");
    if (!active && !past) {
      if (!replay) s.alpha = 0;
      return;
    }
    if (past && replay) return;
    const S = st.font_size ?? 70;
    const v = sample_tracks(effect.tracks, (T - ctx.wordStart) * KEYFRAME_FPS);
    s.alpha = clamp(v.opacity, 0, 1);
    s.xOffset = v.x * S;
    s.yOffset = v.y * S;
    s.scaleX = v.scale;
    s.scaleY = v.scale;
    s.rotation = (v.rotate * Math.PI) / 180;
    s.blur = Math.max(0, v.blur * S);
  };
}

export interface WordEffect {
  value: string;
  label: string;
  category: string;
}

const PROCEDURAL_CATALOGUE: [string, string, string][] = [
  ["text_color", "Color Change", "Basic"],
  ["background", "Box Highlight", "Basic"],
  ["pop", "Pop", "Pop"],
  ["pop_smooth", "Pop Smooth", "Pop"],
  ["pop_bounce", "Pop Bounce", "Pop"],
  ["rubber_band", "Rubber Band", "Pop"],
  ["stamp", "Stamp", "Pop"],
  ["fade", "Fade", "Fade"],
  ["fade_up", "Fade Up", "Fade"],
  ["blur_reveal", "Blur Reveal", "Fade"],
  ["glow", "Glow", "Glow"],
  ["neon", "Neon", "Glow"],
  ["rise_glow", "Rise Glow", "Glow"],
  ["pulse", "Pulse", "Glow"],
  ["karaoke_fill", "Karaoke Fill", "Karaoke"],
  ["karaoke_outline", "Karaoke Outline", "Karaoke"],
  ["wave", "Wave", "Motion"],
  ["shake", "Shake", "Motion"],
  ["bounce_drop", "Bounce Drop", "Motion"],
  ["slide_in", "Slide In", "Motion"],
  ["spotlight", "Spotlight", "Special"],
  ["bold_impact", "Bold Impact", "Special"],
  ["flip_3d", "3D Flip", "Special"],
  ["glitch", "Glitch", "Special"],
  ["color_shift", "Color Shift", "Special"],
  ["word_reveal", "Word Reveal", "Reveal"],
  ["word_focus", "Word Focus", "Reveal"],
  ["stagger_rise", "Stagger Rise", "Reveal"],
  ["cascade_pop", "Cascade Pop", "Reveal"],
  ["box_pop", "Box Pop", "Box"],
  ["box_wipe", "Box Wipe", "Box"],
  ["marker_sweep", "Marker Sweep", "Box"],
  ["underline_sweep", "Underline Sweep", "Box"],
  ["punch", "Punch", "Motion"],
  ["wobble", "Wobble", "Motion"],
  ["swing_word", "Swing Word", "Motion"],
  ["float", "Float", "Motion"],
  ["zoom_out", "Zoom Out", "Motion"],
  ["fire", "Fire", "Glow"],
  ["rainbow_words", "Rainbow Words", "Special"],
  ["gradient_sweep", "Gradient Sweep", "Special"],
  ["chroma_split", "Chroma Split", "Special"],
  ["depth_3d", "3D Extrude", "Special"],
  ["blur_focus", "Soft Focus", "Special"],
  ["sliding_highlight", "Sliding Highlight", "Box"],
  ["outline_fill", "Outline Fill", "Reveal"],
  ["spring_word", "Spring", "Reveal"],
  ["rotate_3d_word", "Rotate 3D", "Motion"],
  ["flicker", "Flicker", "Glow"],
  ["type_on", "Type On (per letter)", "Letters"],
  ["char_snap", "Character Snap", "Letters"],
  ["typo_build", "Word Build", "Typography"],
  ["typo_rise", "Word Build Up", "Typography"],
  ["typo_beat", "Word Beat", "Typography"],
  ["typewriter", "Typewriter + Cursor", "Animated"],
  ["highlight_reveal", "Highlight Reveal", "Animated"],
  ["word_by_word", "Word by Word", "Animated"],
  ["animated_box", "Animated Box", "Animated"],
  ["slide_up_bar", "Slide Up + Bar", "Animated"],
  ["zoom_burst", "Zoom Burst", "Animated"],
  ["fade_in_out", "Fade In + Out", "Animated"],
  ["bounce_burst", "Bounce Burst", "Animated"],
  ["glitch_rgb", "RGB Glitch", "Animated"],
  ["underline_draw", "Animated Underline", "Animated"],
];

export const WORD_EFFECTS: readonly WordEffect[] = [
  ...PROCEDURAL_CATALOGUE.map(([value, label, category]) => ({ value, label, category })),
  ...Object.entries(KEYFRAMED_EFFECTS).map(([value, e]) => ({ value, label: e.label, category: "Cinematic" })),
];

const EFFECTS: Record<string, WordEffectFn> = { ...PROCEDURAL_EFFECTS };
for (const [value, e] of Object.entries(KEYFRAMED_EFFECTS)) EFFECTS[value] = keyframe_word_effect(e);

/** The effect of a highlight_style value; unknown values draw as "text_color". */
export function effect_for(value: string | undefined): WordEffectFn {
  const v = value ?? "text_color";
  return Object.prototype.hasOwnProperty.call(EFFECTS, v) ? EFFECTS[v] : EFFECTS.text_color;
}

export function is_known_effect(value: string): boolean {
  return Object.prototype.hasOwnProperty.call(EFFECTS, value);
}

export const PER_LETTER_EFFECTS: ReadonlySet<string> = new Set(["type_on", "char_snap", "typewriter"]);

/** Effects whose scale widens a word's slot in its row; every other effect is fixed-width. */
export const SCALED_PLACEMENT_EFFECTS: ReadonlySet<string> = new Set([
  "text_color", "background", "pop", "pop_smooth", "pop_bounce", "rubber_band", "stamp", "fade",
  "fade_up", "blur_reveal", "glow", "neon", "rise_glow", "pulse", "karaoke_fill", "karaoke_outline",
  "wave", "shake", "bounce_drop", "slide_in", "spotlight", "bold_impact", "flip_3d", "glitch", "color_shift",
]);

export const SOFTENED_EFFECTS: ReadonlySet<string> = new Set(["spotlight", "blur_focus"]);

export const VIRAL_WORDS: readonly string[] = [
  "omg", "crazy", "insane", "incredible", "amazing", "awesome", "epic", "legendary", "unbelievable",
  "ridiculous", "massive", "huge", "literally", "actually", "seriously", "absolutely", "definitely",
  "extremely", "totally", "completely", "entirely", "genuinely", "million", "billion", "thousand",
  "percent", "shocking", "secret", "hack", "trick", "free", "easy", "never", "always", "worst", "best",
  "biggest", "fastest", "impossible", "perfect", "ultimate", "genius", "powerful", "dangerous",
  "illegal", "banned", "exposed",
];

export function is_viral_word(text: string): boolean {
  const t = String(text ?? "").toLowerCase();
  return VIRAL_WORDS.some((w) => t.includes(w));
}

export function viral_pulse(s: UnitState, T: number): void {
  const w = Math.sin(6 * T);
  s.scaleX = 1.15 + 0.05 * w;
  s.scaleY = s.scaleX;
  s.fill = "#FFD700";
  s.shadow = { alpha: 0.6, angle: 0, blur: 8 + 4 * w, color: "#FFD700", distance: 0 };
}

type SegmenterLike = { segment(text: string): Iterable<{ segment: string }> };
let segmenter: SegmenterLike | null | undefined;

/** The text's user-perceived characters (code points where no segmenter exists). */
export function graphemes(text: string): string[] {
  if (segmenter === undefined) {
    const Seg = (Intl as unknown as { Segmenter?: new (l?: string, o?: object) => SegmenterLike }).Segmenter;
    segmenter = Seg ? new Seg(undefined, { granularity: "grapheme" }) : null;
  }
  if (!segmenter) return Array.from(text);
  return Array.from(segmenter.segment(text), (s) => s.segment);
}
