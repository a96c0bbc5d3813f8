import { describe, expect, it } from "vitest";
import type { Word } from "../../../captions";
import { words_of } from "../../../captions/test_words";
import { bleep_text, cut_summary, filler_list, fillers_to_cut, pause_preview, progress_width } from "./audio_panel";
import { duration_text } from "../../core/time_texts";

const w = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 1 });

// Speech at 0.4-2.1 and 3.6-6.1 of a 10 s clip: a 1.5 s pause inside, 3.9 s of silence at the end.
const PAUSE_WORDS = [w("so", 0.5, 1), w("here", 1.2, 2), w("we", 3.7, 6)];
const SPEECH = [
  { start: 0.4, end: 2.1 },
  { start: 3.6, end: 6.1 },
];
const round = (n: number) => Math.round(n * 1000) / 1000;
const shown = (p: ReturnType<typeof pause_preview>) =>
  p && { cuts: p.cuts.map((c) => [round(c.start), round(c.end)]), count: p.count, saved: round(p.saved) };

describe("the pause preview", () => {
  it.each([
    {
      case: "both pauses, padded where they touch speech but not at the end of the media",
      existing: [],
      minPause: 0.6,
      want: { cuts: [[2.22, 3.48], [6.22, 10]], count: 2, saved: 5.04 },
    },
    { case: "a longer shortest pause keeps the inner one", existing: [], minPause: 2, want: { cuts: [[6.22, 10]], count: 1, saved: 3.78 } },
    {
      case: "a pause inside an existing cut is not counted and saves nothing more",
      existing: [{ start: 6, end: 10 }],
      minPause: 0.6,
      want: { cuts: [[2.22, 3.48], [6.22, 10]], count: 1, saved: 1.26 },
    },
    {
      case: "every pause already cut",
      existing: [{ start: 6, end: 10 }],
      minPause: 2,
      want: { cuts: [[6.22, 10]], count: 0, saved: 0 },
    },
    {
      case: "a cut that only partly covers a pause still counts it, and only the rest is saved",
      existing: [{ start: 7, end: 10 }],
      minPause: 2,
      want: { cuts: [[6.22, 10]], count: 1, saved: 0.78 },
    },
  ])("$case", ({ existing, minPause, want }) => {
    expect(shown(pause_preview(SPEECH, PAUSE_WORDS, 10, existing, { minPause, padding: 0.12 }))).toEqual(want);
  });

  it("time under a word is never cut", () => {
    const words = [...PAUSE_WORDS, w("um", 2.6, 3)];
    expect(shown(pause_preview(SPEECH, words, 10, [], { minPause: 0.6, padding: 0.12 }))?.cuts).toEqual([
      [2.22, 2.58],
      [3.02, 3.48],
      [6.22, 10],
    ]);
  });

  it.each([
    { speech: null, duration: 10 },
    { speech: SPEECH, duration: 0 },
  ])("needs a scan and a duration ($duration s)", ({ speech, duration }) => {
    expect(pause_preview(speech, PAUSE_WORDS, duration, [], { minPause: 0.6, padding: 0.12 })).toBeNull();
  });
});

describe("fillers, cuts and texts", () => {
  it("counts only the chosen filler forms, most frequent listed first", () => {
    const list = filler_list(words_of("um so um Uh, um right uh um... um"));
    expect(list).toEqual([
      { text: "um", count: 5 },
      { text: "uh", count: 2 },
    ]);
    expect(fillers_to_cut(list, new Set(["um", "uh"]))).toBe(7);
    expect(fillers_to_cut(list, new Set(["uh"]))).toBe(2);
    expect(fillers_to_cut(list, new Set())).toBe(0);
  });

  it("sums the cuts into the removed time and the new length, never below 0", () => {
    expect(cut_summary([{ start: 1, end: 2.5 }, { start: 4, end: 5 }], 10)).toEqual({ count: 2, removed: 2.5, newLength: 7.5 });
    expect(cut_summary([{ start: 0, end: 12 }], 10).newLength).toBe(0);
  });

  it.each([
    [75.4, "1m 15s"],
    [9.25, "9.3 s"],
    [59.96, "1m 00s"],
  ])("a saved time of %s s reads %s", (seconds, text) => {
    expect(duration_text(seconds)).toBe(text);
  });

  it.each([
    { words: false, count: 3, bleep: true, want: " Transcribe first; swear words are found in the transcript." },
    { words: true, count: 0, bleep: true, want: " No swear words in the transcript (English words only)." },
    { words: true, count: 1, bleep: true, want: "1 swear word bleeped, marked on the timeline. The preview plays the bleep too." },
    {
      words: true,
      count: 2,
      bleep: false,
      want: "2 swear words in the transcript. To hide them in the text as well, turn on Mask swear words in the Captions tab.",
    },
  ])("bleep text for $count swear words, bleep $bleep", ({ words, count, bleep, want }) => {
    expect(bleep_text(words, count, bleep)).toBe(want);
  });

  it.each([
    [0.4, 2],
    [0, 2],
    [57, 57],
    [140, 100],
  ])("a progress of %s %% draws the bar at %s %%", (percent, width) => {
    expect(progress_width(percent)).toBe(width);
  });
});
