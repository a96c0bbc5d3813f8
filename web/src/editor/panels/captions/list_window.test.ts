import { describe, expect, it } from "vitest";
import { centred_offset, list_window, row_out_of_view } from "./list_window";

describe("list windowing", () => {
  it.each([
    // scroll, height, row, overscan, total -> first, end
    { name: "top of a long list: rows in view plus the overscan below", args: [0, 680, 68, 4, 1000], first: 0, end: 18 },
    { name: "scrolled: overscan rows above the first visible one", args: [680, 680, 68, 4, 1000], first: 6, end: 24 },
    { name: "a part-row scroll counts from the row it lies in", args: [700, 680, 68, 4, 1000], first: 6, end: 24 },
    { name: "a short list is cut at its last row", args: [0, 680, 68, 4, 5], first: 0, end: 5 },
    { name: "near the end the window is cut at the last row", args: [68 * 995, 680, 68, 4, 1000], first: 991, end: 1000 },
    { name: "caption editor rows: six above and six below", args: [44 * 100, 440, 44, 6, 5000], first: 94, end: 116 },
    { name: "an unmeasured list holds the overscan only", args: [0, 0, 44, 6, 5000], first: 0, end: 12 },
    { name: "an empty list draws nothing", args: [0, 680, 68, 4, 0], first: 0, end: 0 },
    { name: "a scroll past the end of a shrunk list draws nothing", args: [68 * 500, 680, 68, 4, 10], first: 10, end: 10 },
  ])("$name", ({ args, first, end }) => {
    const [scroll, height, row, overscan, total] = args;
    expect(list_window(scroll, height, row, overscan, total)).toEqual({ first, end });
  });

  it("5,000 caption-editor rows draw about two screens", () => {
    const w = list_window(44 * 2500, 600, 44, 6, 5000);
    expect(w.end - w.first).toBe(Math.ceil(600 / 44) + 12);
    expect(w.first).toBe(2494);
  });

  it("centres a row's top edge and never scrolls above the top", () => {
    expect(centred_offset(10, 68, 400)).toBe(480);
    expect(centred_offset(1, 68, 400)).toBe(0);
  });

  it.each([
    { index: 5, scroll: 400, expected: true, why: "above the visible part" },
    { index: 6, scroll: 400, expected: false, why: "first visible row" },
    { index: 10, scroll: 400, expected: false, why: "a whole row above the bottom edge" },
    { index: 11, scroll: 400, expected: true, why: "less than a row above the bottom edge" },
  ])("row $index at scroll $scroll out of view: $expected ($why)", ({ index, scroll, expected }) => {
    expect(row_out_of_view(index, 68, scroll, 340 + 68)).toBe(expected);
  });
});
