// Reframing: the crop of the largest even-sized rectangle of an aspect inside the source frame.
import type { ReframeAspect, VideoInfo } from "./document";

export const REFRAME_ASPECTS: Readonly<Record<ReframeAspect, number>> = Object.freeze({
  "9:16": 9 / 16,
  "1:1": 1,
  "4:5": 4 / 5,
  "16:9": 16 / 9,
});

export function is_reframe_aspect(value: unknown): value is ReframeAspect {
  return typeof value === "string" && Object.hasOwn(REFRAME_ASPECTS, value);
}

const even = (v: number) => Math.max(2, Math.round(v / 2) * 2);
const even_down = (v: number) => Math.floor(v / 2) * 2;

/**
 * The information as the project uses it under a reframe: the source size is kept beside the
 * crop, so reframing again (or dropping the reframe) always starts from the whole frame.
 * Pan 0.5 centres the crop; audio-only media are returned unchanged.
 */
export function apply_reframe(info: VideoInfo, reframe: { aspect: string; pan: number } | null | undefined): VideoInfo {
  if (info.audio_only) return info;
  const n = info.source_width ?? info.width;
  const s = info.source_height ?? info.height;
  const { crop: _crop, reframe: _reframe, source_width: _sw, source_height: _sh, ...rest } = info;
  const base: VideoInfo = { ...rest, width: n, height: s };
  if (!reframe || !is_reframe_aspect(reframe.aspect)) return base;
  const p = Math.min(1, Math.max(0, Number.isFinite(reframe.pan) ? reframe.pan : 0.5));
  const r = REFRAME_ASPECTS[reframe.aspect];
  let w: number;
  let h: number;
  if (n / s > r) {
    h = even_down(s);
    w = Math.min(even_down(n), even(h * r));
  } else {
    w = even_down(n);
    h = Math.min(even_down(s), even(w / r));
  }
  const x = Math.round(((n - w) * p) / 2) * 2;
  const y = Math.round(((s - h) * p) / 2) * 2;
  return {
    ...base,
    width: w,
    height: h,
    crop: { x: Math.min(x, n - w), y: Math.min(y, s - h), w, h },
    reframe: { aspect: reframe.aspect, pan: p },
    source_width: n,
    source_height: s,
  };
}
