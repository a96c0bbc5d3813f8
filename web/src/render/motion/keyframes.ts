// Keyframe tracks counted in frames at 30 per second.
import { cubic_bezier, lerp } from "./easing";

export type KeyframeProp = "opacity" | "x" | "y" | "scale" | "blur" | "rotate";

export interface KeyframeTrack {
  prop: KeyframeProp;
  frames: readonly number[];
  values: readonly number[];
  ease?: readonly [number, number, number, number];
}

export interface KeyframeEffect {
  label: string;
  tracks: readonly KeyframeTrack[];
  mode?: "reveal" | "replay";
}

export interface KeyframeSample {
  opacity: number;
  x: number;
  y: number;
  scale: number;
  blur: number;
  rotate: number;
}

export const KEYFRAME_FPS = 30;

export function sample_track(track: KeyframeTrack, f: number): number {
  const { frames, values } = track;
  const last = frames.length - 1;
  if (f <= frames[0]) return values[0];
  if (f >= frames[last]) return values[last];
  let i = 0;
  while (i < last - 1 && frames[i + 1] < f) i++;
  let u = (f - frames[i]) / (frames[i + 1] - frames[i]);
  if (track.ease) {
    const [x1, y1, x2, y2] = track.ease;
    u = cubic_bezier(x1, y1, x2, y2, u);
  }
  return lerp(values[i], values[i + 1], u);
}

export function sample_tracks(tracks: readonly KeyframeTrack[], frame: number): KeyframeSample {
  const out: KeyframeSample = { opacity: 1, x: 0, y: 0, scale: 1, blur: 0, rotate: 0 };
  for (const t of tracks) out[t.prop] = sample_track(t, frame);
  return out;
}

export function keyframe_duration(tracks: readonly KeyframeTrack[]): number {
  let last = 0;
  for (const t of tracks) last = Math.max(last, t.frames[t.frames.length - 1] ?? 0);
  return last / KEYFRAME_FPS;
}

/** Shorthand for catalogue tables: track(prop, frames, values, ease?). */
export function track(
  prop: KeyframeProp,
  frames: readonly number[],
  values: readonly number[],
  ease?: readonly [number, number, number, number],
): KeyframeTrack {
  return ease ? { prop, frames, values, ease } : { prop, frames, values };
}
