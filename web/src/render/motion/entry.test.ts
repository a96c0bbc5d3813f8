import { describe, expect, it } from "vitest";
import { block_at, entry_duration, entry_durations, entry_for, ENTRY_ANIMATIONS } from "./entry";

const AX = 540;
const AY = 1700;
const style = { font_size: 70 };

function run(value: string, n: number) {
  const b = block_at(AX, AY);
  entry_for(value)(b, n, style, AX, AY);
  return b;
}

describe("entry animations", () => {
  it("lists 34 unique entries, none first, keyframed last", () => {
    expect(ENTRY_ANIMATIONS).toHaveLength(34);
    expect(new Set(ENTRY_ANIMATIONS.map((e) => e.value)).size).toBe(34);
    expect(ENTRY_ANIMATIONS[0]).toEqual({ value: "none", label: "None" });
    expect(ENTRY_ANIMATIONS[24]).toEqual({ value: "soft_blur_in", label: "Soft Blur In" });
    expect(ENTRY_ANIMATIONS[33]).toEqual({ value: "line_fade", label: "Line Fade" });
  });

  it.each(ENTRY_ANIMATIONS.map((e) => e.value))("%s at progress 1 leaves the block at rest", (value) => {
    const b = run(value, 1);
    expect(b.x).toBeCloseTo(AX, 6);
    expect(b.y).toBeCloseTo(AY, 6);
    expect(b.scaleX).toBeCloseTo(1, 6);
    expect(b.scaleY).toBeCloseTo(1, 6);
    expect(b.rotation).toBeCloseTo(0, 6);
    expect(b.alpha).toBeCloseTo(1, 6);
    expect(b.blur).toBeCloseTo(0, 6);
  });

  it.each(ENTRY_ANIMATIONS.map((e) => e.value))("%s stays finite with alpha in 0..1 over its run", (value) => {
    for (let n = 0; n <= 1; n += 0.01) {
      const b = run(value, n);
      for (const v of [b.x, b.y, b.scaleX, b.scaleY, b.rotation, b.alpha, b.blur]) expect(Number.isFinite(v)).toBe(true);
      expect(b.alpha).toBeGreaterThanOrEqual(0);
      expect(b.alpha).toBeLessThanOrEqual(1);
      expect(b.blur).toBeGreaterThanOrEqual(0);
    }
  });

  it.each([
    ["fade", { alpha: 0, scaleX: 0.97 }],
    ["pop_in", { alpha: 0, scaleX: 0.3, scaleY: 0.3 }],
    ["slide_up", { y: AY + 80, alpha: 0 }],
    ["slide_down", { y: AY - 80 }],
    ["zoom", { scaleX: 2, alpha: 0 }],
    ["bounce", { y: AY - 150, scaleX: 1 }],
    ["elastic", { x: AX - 100, scaleX: 0.3 }],
    ["typewriter", { scaleX: 0, scaleY: 1 }],
    ["smash", { y: AY - 200, scaleX: 0.8, alpha: 0 }],
    ["spiral", { rotation: 2 * Math.PI, scaleX: 0 }],
    ["glitch_in", { alpha: 0, x: AX }],
    ["flip", { scaleX: 0.01, scaleY: 0.85 }],
    ["slide_left", { x: AX + 140 }],
    ["slide_right", { x: AX - 140 }],
    ["rise_fade", { y: AY + 26, scaleX: 0.98 }],
    ["blur_in", { blur: 14, scaleX: 0.94 }],
    ["unfold", { scaleY: 0.02, scaleX: 0.9 }],
    ["wipe_in", { scaleX: 0.02, scaleY: 0.9 }],
    ["drop_stack", { y: AY - 220, scaleX: 1.22, scaleY: 0.82 }],
    ["whip_pan", { x: AX + 320, scaleX: 2.4 }],
    ["pop_rotate", { scaleX: 0.4, rotation: -0.22 }],
    ["swing", { rotation: 0.5, scaleX: 0.8 }],
    ["spring_pop", { scaleX: 0, rotation: 0.1 }],
    ["soft_blur_in", { alpha: 0.2, blur: 0.42 * 70 }],
    ["settle_in", { scaleX: 0.9 }],
    ["slow_grow", { scaleX: 0.7 }],
    ["cinematic_zoom", { alpha: 0, scaleX: 0.8 }],
    ["monster_pop", { alpha: 0.1 }],
    ["line_fade", { alpha: 0 }],
  ])("%s at progress 0", (value, expected) => {
    const b = run(value, 0) as unknown as Record<string, number>;
    for (const [k, v] of Object.entries(expected)) expect(b[k]).toBeCloseTo(v as number, 6);
  });

  it("glitch_in hides for the first tenth and flickers to 0.3", () => {
    expect(run("glitch_in", 0.05).alpha).toBe(0);
    // l = n / 0.6; sin(30 l) <= -0.3 around l = 0.16
    expect(run("glitch_in", 0.6 * 0.16).alpha).toBe(0.3);
    expect(run("glitch_in", 0.6 * 0.105).alpha).toBe(1);
  });

  it("keyframed entries sample frames since the caption appeared", () => {
    // slow_grow: 36 frames, progress 0.5 is frame 18 of a 0..36 eased track.
    const b = run("soft_blur_in", 5 / 18);
    expect(b.alpha).toBeCloseTo(0.6, 6);
    expect(b.blur).toBeCloseTo(((0.42 + 0.08) / 2) * 70, 6);
  });

  it("durations: seconds per animation, keyframed from their tracks, unknown is none", () => {
    expect(entry_durations.none).toBe(0);
    expect(entry_durations.rise_fade).toBe(0.45);
    expect(entry_durations.cinematic_zoom).toBeCloseTo(1 / 3, 12);
    expect(entry_durations.monster_pop).toBeCloseTo(14 / 30, 12);
    expect(entry_duration("wobbly")).toBe(0);
    const b = block_at(1, 2);
    entry_for("wobbly")(b, 0, style, 1, 2);
    expect(b).toEqual(block_at(1, 2));
  });
});
