// Preview stage sizing: the fit scale of the frame in its area and the zoom steps.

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
