// Timeline geometry: zoom limits and fitting, ruler ticks, and the caption drags (move and trims)
// that keep every word in time order with its neighbours.
import type { Word } from "../../captions";

export const MIN_ZOOM = 8;
export const MAX_ZOOM = 400;
export const DEFAULT_ZOOM = 60;
/** Width assumed when the scroll area cannot be measured. */
export const FALLBACK_WIDTH = 900;
const FIT_MARGIN = 24;
const MAJOR_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600];
const MIN_MAJOR_PX = 64;
const MIN_MINOR_PX = 7;
/** Shortest word a trim leaves, in seconds. */
export const MIN_WORD = 0.1;

export function clamp_zoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

/** Pixels per second that show the whole media in the scroll area. */
export function fit_zoom(areaWidth: number | null, duration: number): number {
  const width = areaWidth && areaWidth > 0 ? areaWidth : FALLBACK_WIDTH;
  return clamp_zoom((width - FIT_MARGIN) / duration);
}

/** Ctrl + wheel: wheel down (positive delta) zooms out, up zooms in. */
export function wheel_zoom(zoom: number, deltaY: number): number {
  return clamp_zoom(zoom * (deltaY > 0 ? 0.88 : 1.14));
}

export function major_step(zoom: number): number {
  return MAJOR_STEPS.find((s) => s * zoom >= MIN_MAJOR_PX) ?? MAJOR_STEPS[MAJOR_STEPS.length - 1];
}

export interface RulerTicks {
  major: number[];
  minor: number[];
  step: number;
}

/** Tick times up to the duration; minor ticks only when at least 7 px apart and not on a major. */
export function ruler_ticks(duration: number, zoom: number): RulerTicks {
  const step = major_step(zoom);
  const major: number[] = [];
  for (let i = 0; i * step <= duration; i++) major.push(i * step);
  const minor: number[] = [];
  const minorStep = step / 5;
  if (minorStep * zoom >= MIN_MINOR_PX) {
    for (let i = 1; i * minorStep <= duration + 1e-9; i++) {
      const t = i * minorStep;
      const ratio = t / step;
      if (Math.abs(ratio - Math.round(ratio)) > 1e-6 * Math.max(1, ratio)) minor.push(t);
    }
  }
  return { major, minor, step };
}

/** Time under a pointer over the scrolling content, within the media. */
export function pointer_time(pointerX: number, areaLeft: number, scrollLeft: number, zoom: number, duration: number): number {
  return Math.min(duration, Math.max(0, (pointerX - areaLeft + scrollLeft) / zoom));
}

/** The scroll position that keeps the playhead in view, or null when it is in view already. */
export function follow_scroll(playheadX: number, scrollLeft: number, visibleWidth: number): number | null {
  if (playheadX >= scrollLeft + 40 && playheadX <= scrollLeft + visibleWidth - 80) return null;
  return Math.max(0, playheadX - visibleWidth / 2);
}

export type DragKind = "move" | "trim-start" | "trim-end";

/**
 * The caption's words rebuilt from `base` (its words at the press) after a drag by `dt` seconds.
 * `words` is the whole list, used only for the neighbours: a move stays between the end of the word
 * before the caption (0 for the first caption) and the start of the word after it; the start trim
 * stays between that earlier end and 0.1 s before the first word's end; the end trim stays between
 * 0.1 s after the last word's start and the next word's start. A caption that already overlaps a
 * neighbour may stay where it is but is never pushed further in.
 */
export function drag_caption(
  words: readonly Word[],
  startIndex: number,
  base: readonly Word[],
  kind: DragKind,
  dt: number,
): Word[] {
  if (base.length === 0) return [];
  const first = base[0];
  const last = base[base.length - 1];
  const before = startIndex > 0 ? words[startIndex - 1].end : 0;
  const after = startIndex + base.length < words.length ? words[startIndex + base.length].start : Infinity;
  if (kind === "move") {
    const lo = Math.min(0, before - first.start);
    const hi = Math.max(0, after - last.end);
    const d = Math.min(hi, Math.max(lo, dt));
    return base.map((w) => ({ ...w, start: w.start + d, end: w.end + d }));
  }
  if (kind === "trim-start") {
    const lo = Math.min(first.start, before);
    const hi = Math.max(first.end - MIN_WORD, Math.min(first.start, first.end));
    const start = Math.min(hi, Math.max(lo, first.start + dt));
    return [{ ...first, start }, ...base.slice(1)];
  }
  const lo = Math.min(last.end, last.start + MIN_WORD);
  const hi = Math.max(last.end, after);
  const end = Math.min(hi, Math.max(lo, last.end + dt));
  return [...base.slice(0, -1), { ...last, end }];
}

/** The list with the caption's words starting at `startIndex` replaced by `fresh`. */
export function commit_caption(words: readonly Word[], startIndex: number, fresh: readonly Word[]): Word[] {
  return [...words.slice(0, startIndex), ...fresh, ...words.slice(startIndex + fresh.length)];
}
