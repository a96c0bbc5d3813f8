// Waveform drawing: peak lists scaled for display and turned into one closed outline in a
// 1200 x 100 box that the timeline stretches to its width.

export const WAVEFORM_BUCKETS = 1200;
const BOX_WIDTH = 1200;
const MID = 50;
const HALF_HEIGHT = 47;
/** The thinnest half height, so silence still draws a visible band. */
const MIN_HALF = 0.6;
const FLOOR_DB = 60;

/** Peaks on a 60 dB window: 0 dB reads 1, -60 dB and below (or no sound) read 0. */
export function level_scaled(peaks: readonly number[]): number[] {
  return peaks.map((v) => (v > 0 ? Math.min(1, Math.max(0, (20 * Math.log10(v) + FLOOR_DB) / FLOOR_DB)) : 0));
}

/** Peaks divided by the largest (when it is above 0.0001), capped at 1. */
export function peak_normalised(peaks: readonly number[]): number[] {
  const top = peaks.reduce((m, v) => Math.max(m, v), 0);
  const scale = top > 0.0001 ? 1 / top : 1;
  return peaks.map((v) => Math.min(1, v * scale));
}

const fixed2 = (v: number): string => String(Math.round(v * 100) / 100);

/**
 * The outline of the values (0 to 1): along the top points left to right, back along the bottom
 * points right to left, closed. Bucket i of n sits at x = i x 1200 / n.
 */
export function waveform_path(values: readonly number[]): string {
  const n = values.length;
  if (n === 0) return "";
  const xs = values.map((_, i) => fixed2((i * BOX_WIDTH) / n));
  const half = values.map((v) => Math.max(MIN_HALF, v * HALF_HEIGHT));
  const parts: string[] = [];
  for (let i = 0; i < n; i++) parts.push(`${i === 0 ? "M" : "L"}${xs[i]} ${fixed2(MID - half[i])}`);
  for (let i = n - 1; i >= 0; i--) parts.push(`L${xs[i]} ${fixed2(MID + half[i])}`);
  return parts.join(" ") + " Z";
}
