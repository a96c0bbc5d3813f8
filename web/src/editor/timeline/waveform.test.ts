import { describe, expect, it } from "vitest";
import { level_scaled, peak_normalised, waveform_path } from "./waveform";

describe("waveform scaling", () => {
  it.each([
    [1, 1],
    [0.1, 2 / 3],
    [0.001, 0],
    [0.0001, 0],
    [0, 0],
    [2, 1],
  ])("level of peak %d is %d", (peak, level) => {
    expect(level_scaled([peak])[0]).toBeCloseTo(level, 9);
  });

  it.each([
    ["the largest peak becomes 1", [0.1, 0.25, 0.5], [0.2, 0.5, 1]],
    ["near silence is left as it is", [0.00005, 0.00001], [0.00005, 0.00001]],
    ["all zero stays zero", [0, 0], [0, 0]],
  ])("%s", (_what, peaks, out) => {
    peak_normalised(peaks).forEach((v, i) => expect(v).toBeCloseTo(out[i], 12));
  });
});

describe("waveform outline", () => {
  it("runs along the top left to right, back along the bottom and closes", () => {
    expect(waveform_path([0, 1, 0.5])).toBe("M0 49.4 L400 3 L800 26.5 L800 73.5 L400 97 L0 50.6 Z");
  });

  it("silence draws a flat band 1.2 units high, not an empty box", () => {
    const path = waveform_path(new Array(4).fill(0));
    const ys = [...path.matchAll(/[ML][\d.]+ ([\d.]+)/g)].map((m) => Number(m[1]));
    expect(Math.max(...ys) - Math.min(...ys)).toBeCloseTo(1.2, 9);
  });

  it("x positions keep two decimals and an empty list draws nothing", () => {
    expect(waveform_path([0.5, 0.5, 0.5]).split(" ")[0]).toBe("M0");
    expect(waveform_path(new Array(7).fill(0.5))).toContain("L171.43 26.5");
    expect(waveform_path([])).toBe("");
  });
});
