import { describe, expect, it } from "vitest";
import {
  contrast_color,
  cubic_bezier,
  ease_out_back,
  ease_out_bounce,
  ease_out_cubic,
  ease_out_elastic,
  mix_colors,
  parse_hex,
  piecewise_linear,
  spring_ease,
} from "./easing";
import { keyframe_duration, sample_track, sample_tracks, track } from "./keyframes";

describe("easing curves", () => {
  it.each([
    ["cubic_bezier expo-out at 0.5", () => cubic_bezier(0.22, 1, 0.36, 1, 0.5), 0.96138, 4],
    ["cubic_bezier with y = x", () => cubic_bezier(0, 0, 1, 1, 0.3), 0.3, 4],
    ["ease_out_cubic 0.5", () => ease_out_cubic(0.5), 0.875, 9],
    ["ease_out_back overshoots", () => ease_out_back(0.6), 1 + 2.70158 * -0.064 + 1.70158 * 0.16, 9],
    ["ease_out_elastic start", () => ease_out_elastic(0), 0, 12],
    ["ease_out_elastic end", () => ease_out_elastic(1), 1, 12],
    ["ease_out_bounce first arc", () => ease_out_bounce(0.2), 7.5625 * 0.04, 9],
    ["ease_out_bounce last arc", () => ease_out_bounce(0.95), 7.5625 * (0.95 - 2.625 / 2.75) ** 2 + 0.984375, 9],
    ["spring at 0", () => spring_ease(0), 0, 12],
    ["spring at 1 even mid-oscillation", () => spring_ease(1, 5, 250), 1, 12],
    ["overdamped spring", () => spring_ease(0.1, 40, 100), 1 - (1 + 1) * Math.exp(-1), 9],
  ])("%s", (_name, f, expected, digits) => {
    expect(f()).toBeCloseTo(expected as number, digits as number);
  });

  it("cubic_bezier is monotone for the named curves", () => {
    for (const c of [[0.22, 1, 0.36, 1], [0.16, 0.9, 0.3, 1], [0.2, 0.85, 0.3, 1], [0.32, 0.68, 0.4, 1]]) {
      let prev = -1;
      for (let x = 0; x <= 1.0001; x += 0.02) {
        const y = cubic_bezier(c[0], c[1], c[2], c[3], Math.min(1, x));
        expect(y).toBeGreaterThanOrEqual(prev - 1e-9);
        prev = y;
      }
      expect(cubic_bezier(c[0], c[1], c[2], c[3], 1)).toBeCloseTo(1, 6);
      expect(cubic_bezier(c[0], c[1], c[2], c[3], 0)).toBeCloseTo(0, 6);
    }
  });

  it("piecewise_linear holds its ends and interpolates inside", () => {
    const k = [0, 0.5, 1];
    const v = [2, 4, 0];
    expect(piecewise_linear(-1, k, v)).toBe(2);
    expect(piecewise_linear(2, k, v)).toBe(0);
    expect(piecewise_linear(0.25, k, v)).toBe(3);
    expect(piecewise_linear(0.75, k, v)).toBe(2);
  });
});

describe("colours", () => {
  it.each([
    ["#FFFFFF", "#000000", 0.5, "#808080"],
    ["#000000", "#ff0000", 2, "#ff0000"],
    ["#000000", "#ff0000", -1, "#000000"],
    ["nope", "#123456", 0.5, "#123456"],
    ["#fff", "#000", 0, "#ffffff"],
  ])("mix_colors(%s, %s, %s) = %s", (a, b, t, out) => {
    expect(mix_colors(a, b, t)).toBe(out);
  });

  it.each([
    ["#FFFFFF", "#111111"],
    ["#000000", "#FFFFFF"],
    ["#FFFF00", "#111111"],
    ["#0000FF", "#FFFFFF"],
    ["garbage", "#FFFFFF"],
  ])("contrast_color(%s) = %s", (c, out) => {
    expect(contrast_color(c)).toBe(out);
  });

  it.each([
    [" #abc ", { r: 0xaa, g: 0xbb, b: 0xcc }],
    ["12345678", { r: 0x12, g: 0x34, b: 0x56 }],
    ["#12", null],
    ["#zzzzzz", null],
  ])("parse_hex(%j)", (t, out) => {
    expect(parse_hex(t)).toEqual(out);
  });
});

describe("keyframe tracks", () => {
  const t = track("y", [0, 10, 20], [1, 0, 4]);
  it.each([
    [-5, 1],
    [0, 1],
    [5, 0.5],
    [10, 0],
    [15, 2],
    [25, 4],
  ])("sample at frame %s gives %s", (f, v) => {
    expect(sample_track(t, f)).toBeCloseTo(v, 9);
  });

  it("applies the ease inside each segment", () => {
    const eased = track("scale", [0, 10], [0, 1], [0.22, 1, 0.36, 1]);
    expect(sample_track(eased, 5)).toBeCloseTo(cubic_bezier(0.22, 1, 0.36, 1, 0.5), 9);
  });

  it("sample_tracks starts from rest and the later track of a prop wins", () => {
    const v = sample_tracks([track("x", [0, 1], [5, 5]), track("x", [0, 1], [7, 7])], 0);
    expect(v).toEqual({ opacity: 1, x: 7, y: 0, scale: 1, blur: 0, rotate: 0 });
  });

  it("keyframe_duration is the largest last frame over 30", () => {
    expect(keyframe_duration([track("x", [0, 9], [0, 1]), track("y", [0, 36], [0, 1])])).toBeCloseTo(1.2, 12);
  });
});
