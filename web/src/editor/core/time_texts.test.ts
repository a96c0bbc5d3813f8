import { describe, expect, it } from "vitest";
import { caption_count_text, caption_tools_label, clock_time, cut_summary_text, duration_text, sentence_length, sentence_time, timeline_time } from "./time_texts";

describe("time texts", () => {
  it.each([
    [0, "00:00", "00:00.0"],
    [65.39, "01:05", "01:05.3"],
    [59.99, "00:59", "00:59.9"],
    [0.3, "00:00", "00:00.3"],
    [-4, "00:00", "00:00.0"],
    [3600, "60:00", "60:00.0"],
  ])("timeline %d -> %s / %s", (t, short, long) => {
    expect(timeline_time(t)).toBe(short);
    expect(timeline_time(t, true)).toBe(long);
  });

  it.each([
    [65.3, "1:05.3"],
    [7, "0:07.0"],
    [59.97, "1:00.0"],
    [125.04, "2:05.0"],
  ])("sentence time %d -> %s", (t, text) => {
    expect(sentence_time(t)).toBe(text);
  });

  it.each([
    [2.46, "2.5s"],
    [0, "0.0s"],
  ])("sentence length %d -> %s", (t, text) => {
    expect(sentence_length(t)).toBe(text);
  });

  it.each([
    [7, "0:07"],
    [65.9, "1:05"],
    [600, "10:00"],
    [-1, "0:00"],
  ])("clock %d -> %s", (t, text) => {
    expect(clock_time(t)).toBe(text);
  });

  it.each([
    [65, "1m 05s"],
    [119.6, "2m 00s"],
    [119.4, "1m 59s"],
    [60, "1m 00s"],
    [59.97, "1m 00s"],
    [59.94, "59.9 s"],
    [4.25, "4.3 s"],
    [0, "0.0 s"],
    [3599.5, "60m 00s"],
  ])("duration %d -> %s", (t, text) => {
    expect(duration_text(t)).toBe(text);
  });
});

describe("timeline head and foot texts", () => {
  it.each([
    [0, "No captions"],
    [1, "1 captions"],
    [42, "42 captions"],
  ])("%d captions read %s", (n, text) => expect(caption_count_text(n)).toBe(text));

  it.each([
    [2, 3.04, "2 cuts · −3.0 s"],
    [1, 0.06, "1 cuts · −0.1 s"],
  ])("%d cuts of %d s read %s", (n, total, text) => expect(cut_summary_text(n, total)).toBe(text));

  it.each<[number | null, number | null, string]>([
    [2, 5, "Caption 3"],
    [null, 0, "At playhead · 1"],
    [null, null, "No caption here"],
  ])("selected %s, target %s: %s", (selected, target, text) => expect(caption_tools_label(selected, target)).toBe(text));
});
