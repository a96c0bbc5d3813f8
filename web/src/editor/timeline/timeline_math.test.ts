import { describe, expect, it } from "vitest";
import type { Word } from "../../captions";
import {
  commit_caption,
  drag_caption,
  fit_zoom,
  follow_scroll,
  major_step,
  pointer_time,
  ruler_ticks,
  wheel_zoom,
  type DragKind,
} from "./timeline_math";

describe("zoom", () => {
  it.each<[number | null, number, number, string]>([
    [1200, 600, 8, "a 10-minute video is raised to the minimum"],
    [1200, 60, (1200 - 24) / 60, "a minute fits exactly"],
    [null, 30, (900 - 24) / 30, "an unmeasured area counts as 900 px"],
    [0, 30, (900 - 24) / 30, "a zero-width area counts as 900 px"],
    [1200, 1, 400, "a one-second clip is capped"],
  ])("area %s, %d s -> %d px/s (%s)", (width, duration, zoom, _why) => {
    expect(fit_zoom(width, duration)).toBeCloseTo(zoom, 9);
  });

  it.each([
    [100, 1, 88],
    [100, -1, 114],
    [8.5, 1, 8],
    [390, -1, 400],
  ])("wheel at %d with delta %d -> %d", (zoom, delta, next) => {
    expect(wheel_zoom(zoom, delta)).toBeCloseTo(next, 9);
  });
});

describe("ruler", () => {
  it.each([
    [64, 1],
    [63.9, 2],
    [60, 2],
    [32, 2],
    [31, 5],
    [8, 10],
    [1, 120],
    [0.01, 600],
  ])("at %d px/s the major step is %d s", (zoom, step) => {
    expect(major_step(zoom)).toBe(step);
  });

  it("at 60 px/s puts majors every 2 s and minors every 0.4 s between them", () => {
    const ticks = ruler_ticks(5, 60);
    expect(ticks.major).toEqual([0, 2, 4]);
    expect(ticks.minor.map((t) => +t.toFixed(6))).toEqual([0.4, 0.8, 1.2, 1.6, 2.4, 2.8, 3.2, 3.6, 4.4, 4.8]);
  });

  it("drops minor ticks narrower than 7 px", () => {
    // 1 s major at 64 px/s: minors of 0.2 s are 12.8 px wide and kept (1 s itself is a major).
    expect(ruler_ticks(1, 64).minor).toHaveLength(4);
    // 600 s major at 0.05 px/s: minors of 120 s are 6 px wide.
    expect(ruler_ticks(1200, 0.05)).toMatchObject({ step: 600, major: [0, 600, 1200], minor: [] });
  });

  it("keeps pointer times within the media", () => {
    expect(pointer_time(150, 50, 100, 10, 60)).toBe(20);
    expect(pointer_time(10, 50, 0, 10, 60)).toBe(0);
    expect(pointer_time(5000, 0, 0, 10, 60)).toBe(60);
  });

  it.each([
    [500, 0, 1000, null],
    [39, 0, 1000, 0],
    [930, 0, 1000, 430],
    [1500, 1000, 1000, null],
    [900, 1000, 1000, 400],
  ])("playhead at %d, scrolled to %d of %d px: scroll to %s", (x, left, width, to) => {
    expect(follow_scroll(x, left, width)).toBe(to);
  });
});

const w = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 0.9 });

describe("drag_caption", () => {
  // Three captions: [a] 1..2, [b c] 3..3.5 and 4..5, [d] 6..7.
  const words = [w("a", 1, 2), w("b", 3, 3.5), w("c", 4, 5), w("d", 6, 7)];
  const middle = words.slice(1, 3);
  const times = (out: Word[]) => out.map((x) => [+x.start.toFixed(6), +x.end.toFixed(6)]);

  it.each<[DragKind, number, number[][]]>([
    ["move", 0.5, [[3.5, 4], [4.5, 5.5]]],
    ["move", -0.5, [[2.5, 3], [3.5, 4.5]]],
    ["move", -5, [[2, 2.5], [3, 4]]],
    ["move", 5, [[4, 4.5], [5, 6]]],
    ["move", 0, [[3, 3.5], [4, 5]]],
    ["trim-start", -0.4, [[2.6, 3.5], [4, 5]]],
    ["trim-start", -5, [[2, 3.5], [4, 5]]],
    ["trim-start", 0.2, [[3.2, 3.5], [4, 5]]],
    ["trim-start", 5, [[3.4, 3.5], [4, 5]]],
    ["trim-end", 0.5, [[3, 3.5], [4, 5.5]]],
    ["trim-end", 5, [[3, 3.5], [4, 6]]],
    ["trim-end", -0.5, [[3, 3.5], [4, 4.5]]],
    ["trim-end", -5, [[3, 3.5], [4, 4.1]]],
  ])("%s by %d", (kind, dt, expected) => {
    const out = drag_caption(words, 1, middle, kind, dt);
    expect(times(out)).toEqual(expected);
    expect(out.map((x) => x.text)).toEqual(["b", "c"]);
    const list = commit_caption(words, 1, out);
    for (let i = 0; i < list.length; i++) {
      expect(list[i].start).toBeLessThan(list[i].end);
      if (i > 0) expect(list[i].start).toBeGreaterThanOrEqual(list[i - 1].end - 1e-9);
    }
  });

  it("stops the first caption at 0 s and the last one nowhere to the right", () => {
    expect(times(drag_caption(words, 0, words.slice(0, 1), "move", -9))).toEqual([[0, 1]]);
    expect(times(drag_caption(words, 3, words.slice(3), "move", 100))).toEqual([[106, 107]]);
    expect(times(drag_caption(words, 3, words.slice(3), "trim-end", 100))).toEqual([[6, 107]]);
  });

  it("trims a one-word caption's start to 0.1 s before its end at most", () => {
    expect(times(drag_caption(words, 0, words.slice(0, 1), "trim-start", 9))).toEqual([[1.9, 2]]);
    expect(times(drag_caption(words, 0, words.slice(0, 1), "trim-start", -9))).toEqual([[0, 2]]);
  });

  it("never pushes a caption that already overlaps its neighbour further in", () => {
    const overlapping = [w("a", 1, 3.2), w("b", 3, 3.5), w("c", 4, 5)];
    expect(times(drag_caption(overlapping, 1, overlapping.slice(1), "move", -1))).toEqual([[3, 3.5], [4, 5]]);
    expect(times(drag_caption(overlapping, 1, overlapping.slice(1), "trim-start", -1))).toEqual([[3, 3.5], [4, 5]]);
  });

  it("keeps marks and leaves the rest of the list alone on commit", () => {
    const marked = [w("a", 1, 2), { ...w("b", 3, 4), hero: true as const, line_start: true as const }];
    const out = commit_caption(marked, 1, drag_caption(marked, 1, marked.slice(1), "move", 1));
    expect(out[0]).toBe(marked[0]);
    expect(out[1]).toEqual({ ...marked[1], start: 4, end: 5 });
  });
});
