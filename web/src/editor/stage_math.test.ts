import { describe, expect, it } from "vitest";
import { fit_scale, zoom_step } from "./stage_math";

describe("stage sizing", () => {
  it.each<[number, 1 | -1, number]>([
    [100, 1, 125],
    [125, 1, 150],
    [200, 1, 200],
    [25, -1, 25],
    [100, -1, 75],
    [110, -1, 100],
    [110, 1, 150],
    [300, -1, 150],
  ])("zoom %d step %d -> %d", (zoom, dir, next) => {
    expect(zoom_step(zoom, dir)).toBe(next);
  });

  it.each([
    [1048, 1128, 1920, 1080, 1000 / 1920],
    [1048, 548, 1920, 1080, 500 / 1080],
    [58, 58, 1920, 1080, 0.05],
  ])("area %dx%d, frame %dx%d -> %d", (aw, ah, fw, fh, scale) => {
    expect(fit_scale(aw, ah, fw, fh)).toBeCloseTo(scale, 12);
  });
});
