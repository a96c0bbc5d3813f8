// Preview stage geometry and playback rules: the fit scale and zoom steps, the drawn frame and its
// overlay key, crop panning, and what each played frame does about cuts and bleeps.
import { cut_at, range_at, type Cut, type TimeRange } from "../../captions";
import type { VideoInfo } from "../../project/document";

export const ZOOM_STEPS = [25, 50, 75, 100, 125, 150, 200];
const AREA_MARGIN = 48;

/** Scale that fits the frame into the area with a margin, never below 0.05. */
export function fit_scale(areaWidth: number, areaHeight: number, frameWidth: number, frameHeight: number): number {
  return Math.max(0.05, Math.min((areaWidth - AREA_MARGIN) / frameWidth, (areaHeight - AREA_MARGIN) / frameHeight));
}

/** The zoom one step in (+1) or out (-1) from `zoom`, kept within the steps. */
export function zoom_step(zoom: number, direction: 1 | -1): number {
  let at = ZOOM_STEPS.findIndex((s) => s >= zoom);
  if (at < 0) at = ZOOM_STEPS.length - 1;
  return ZOOM_STEPS[Math.min(ZOOM_STEPS.length - 1, Math.max(0, at + direction))];
}

/** The drawn frame: the crop of a reframed video, else the media's own size. */
export function frame_size(info: Pick<VideoInfo, "width" | "height" | "crop">): { w: number; h: number } {
  return info.crop ? { w: info.crop.w, h: info.crop.h } : { w: info.width, h: info.height };
}

/** A new key makes a new caption overlay: path, frame size and kind of media. */
export function media_key(info: VideoInfo): string {
  const { w, h } = frame_size(info);
  return `${info.path}|${w}x${h}|${info.audio_only ? "audio" : "video"}`;
}

/** Whether the crop is narrower or lower than the source frame. */
export function is_cropped(info: Pick<VideoInfo, "crop" | "source_width" | "source_height" | "width" | "height">): boolean {
  const c = info.crop;
  if (!c) return false;
  return c.w < (info.source_width ?? info.width) || c.h < (info.source_height ?? info.height);
}

export interface PanAxis {
  horizontal: boolean;
  /** Source extent minus crop extent along the axis, in source pixels. */
  slack: number;
}

/** The axis a crop pans along: horizontal when narrower than the source, else vertical. */
export function pan_axis(info: Pick<VideoInfo, "crop" | "source_width" | "source_height" | "width" | "height">): PanAxis | null {
  const c = info.crop;
  if (!c) return null;
  const sw = info.source_width ?? info.width;
  const sh = info.source_height ?? info.height;
  const horizontal = c.w < sw;
  const slack = horizontal ? sw - c.w : sh - c.h;
  return slack > 0 ? { horizontal, slack } : null;
}

/** Pan after dragging the picture by `pointerDelta` screen pixels at `scale`: the crop moves against the drag. */
export function dragged_pan(startPan: number, pointerDelta: number, scale: number, slack: number): number {
  const delta = pointerDelta / scale;
  return Math.min(1, Math.max(0, startPan - delta / slack));
}

export interface FrameStep {
  /** Where the video must jump to leave a cut, or null. */
  seekTo: number | null;
  /** Whether the bleep tone sounds in this frame. */
  bleep: boolean;
}

/**
 * What one frame of playback does: a playing video inside a cut jumps to the cut's end (never past
 * a known duration); the tone sounds exactly while a playing video lies inside a bleep range.
 */
export function frame_step(
  time: number,
  playing: boolean,
  duration: number,
  cuts: readonly Cut[],
  bleeps: readonly TimeRange[],
): FrameStep {
  if (!playing) return { seekTo: null, bleep: false };
  const cut = cut_at(cuts, time);
  const seekTo = cut ? (Number.isFinite(duration) && duration > 0 ? Math.min(cut.end, duration) : cut.end) : null;
  return { seekTo, bleep: range_at(bleeps, time) !== undefined };
}

/** Two sound clocks are re-aligned only when they drift apart by more than the tolerance. */
export const drifted = (a: number, b: number, tolerance: number): boolean => Math.abs(a - b) > tolerance;
