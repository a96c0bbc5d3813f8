import { describe, expect, it } from "vitest";
import {
  cut_at,
  cut_fillers,
  filler_counts,
  is_filler,
  keep_ranges,
  kept_length,
  normalize_cuts,
  output_time,
  pause_cuts,
  remap_words,
  subtract_ranges,
  total_cut_length,
  type Cut,
} from "./cuts";
import { group_captions } from "./model";
import { words_of } from "./test_words";
import type { Word } from "./types";

const pairs = (rs: Cut[]) => rs.map((r) => [r.start, r.end]);
const close = (actual: Cut[], expected: number[][]) => {
  expect(actual.length).toBe(expected.length);
  actual.forEach((r, i) => {
    expect(r.start).toBeCloseTo(expected[i][0], 9);
    expect(r.end).toBeCloseTo(expected[i][1], 9);
  });
};

describe("normalize_cuts", () => {
  it.each([
    ["overlapping cuts merge", [{ start: 2, end: 3 }, { start: 1, end: 2 }], Infinity, [[1, 3]]],
    ["a cut of 1e-7 s is dropped", [{ start: 1, end: 1 + 1e-7 }], Infinity, []],
    ["a cut past the end is clamped", [{ start: 4, end: 9 }], 5, [[4, 5]]],
    ["a cut before 0 is clamped", [{ start: -1, end: 0.5 }], 5, [[0, 0.5]]],
    ["cuts within 1e-6 s touch", [{ start: 1, end: 2 }, { start: 2 + 5e-7, end: 3 }], Infinity, [[1, 3]]],
    ["apart cuts stay apart", [{ start: 3, end: 4 }, { start: 1, end: 2 }], Infinity, [[1, 2], [3, 4]]],
    ["a reversed cut is dropped", [{ start: 3, end: 2 }], Infinity, []],
  ])("%s", (_n, cuts, duration, expected) => {
    expect(pairs(normalize_cuts(cuts, duration))).toEqual(expected);
  });

  it("never hands back the caller's objects", () => {
    const cut = { start: 1, end: 2 };
    const [out] = normalize_cuts([cut]);
    expect(out).not.toBe(cut);
    out.end = 5;
    expect(cut.end).toBe(2);
  });
});

describe("cut helpers", () => {
  const cuts = [{ start: 1, end: 2 }, { start: 4, end: 5 }];
  it("finds the cut under a time", () => {
    expect([0.5, 1, 1.99, 2, 4.5, 6].map((t) => cut_at(cuts, t) ?? null)).toEqual([null, cuts[0], cuts[0], null, cuts[1], null]);
    expect(total_cut_length(cuts)).toBe(2);
  });

  it("subtracts ranges piece by piece", () => {
    expect(pairs(subtract_ranges([{ start: 0, end: 10 }], [{ start: 2, end: 3 }, { start: 9, end: 12 }, { start: -1, end: 0.5 }]))).toEqual([
      [0.5, 2],
      [3, 9],
    ]);
    expect(pairs(subtract_ranges([{ start: 0, end: 1 }], [{ start: 1, end: 2 }]))).toEqual([[0, 1]]);
  });
});

describe("keep_ranges at 30 fps", () => {
  it.each([
    ["no cuts keep the whole clip to a frame", [], 10.01, [[0, 10]]],
    ["a cut of the whole clip keeps nothing", [{ start: 0, end: 10 }], 10, []],
    ["a cut inside one frame is skipped", [{ start: 1.001, end: 1.012 }], 3, [[0, 3]]],
    ["a cut of one frame keeps it out", [{ start: 1.01, end: 1.02 }], 3, [[0, 1], [1 + 1 / 30, 3]]],
    ["two cuts meeting on a frame make one gap", [{ start: 1, end: 1.49 }, { start: 1.51, end: 2 }], 3, [[0, 1], [2, 3]]],
    ["a leading cut starts the kept part later", [{ start: 0, end: 0.5 }], 2, [[0.5, 2]]],
    ["a trailing cut ends it earlier", [{ start: 1.5, end: 2 }], 2, [[0, 1.5]]],
  ])("%s", (_n, cuts, duration, expected) => {
    close(keep_ranges(cuts, duration, 30), expected);
  });

  it("uses 30 fps when the frame rate is unknown", () => {
    close(keep_ranges([{ start: 1.01, end: 1.02 }], 3, 0), [[0, 1], [1 + 1 / 30, 3]]);
  });

  it("measures what is kept", () => {
    expect(kept_length([{ start: 0, end: 1 }, { start: 2, end: 2.5 }])).toBe(1.5);
  });
});

describe("output_time and remap_words", () => {
  const keeps = [{ start: 0, end: 1 }, { start: 2, end: 3 }, { start: 4, end: 6 }];

  it.each([
    [0.5, 0.5],
    [1.5, 1],
    [2.5, 1.5],
    [3.5, 2],
    [5, 3],
    [7, 4],
  ])("source %d maps to output %d", (t, expected) => {
    expect(output_time(keeps, t)).toBeCloseTo(expected, 9);
  });

  it("a time before the first kept range maps to 0", () => {
    expect(output_time([{ start: 1, end: 2 }], 0.5)).toBe(0);
  });

  it("moves words, keeps their marks and drops words inside a cut", () => {
    const ws: Word[] = [
      { text: "a", start: 0.2, end: 0.8, confidence: 1, hero: true },
      { text: "gone", start: 1.2, end: 1.8, confidence: 1 },
      { text: "b", start: 2.2, end: 2.6, confidence: 1, line_pos: { x: 1, y: 2 } },
      { text: "edge", start: 0.995, end: 2.003, confidence: 1 },
    ];
    const out = remap_words(ws, keeps);
    expect(out.map((w) => w.text)).toEqual(["a", "b"]);
    expect(out[0]).toBe(ws[0]);
    expect(out[1]).toMatchObject({ line_pos: { x: 1, y: 2 } });
    expect(out[1].start).toBeCloseTo(1.2, 9);
    expect(out[1].end).toBeCloseTo(1.6, 9);
  });

  it("agrees with output_time on every word and returns the list itself when nothing moves", () => {
    const many: Word[] = Array.from({ length: 400 }, (_, i) => ({ text: "w", start: i * 0.05, end: i * 0.05 + 0.04, confidence: 1 }));
    const cuts = Array.from({ length: 30 }, (_, i) => ({ start: i * 0.7 + 0.3, end: i * 0.7 + 0.5 }));
    const ks = keep_ranges(cuts, 20, 30);
    const expected = many
      .map((w) => ({ ...w, start: output_time(ks, w.start), end: output_time(ks, w.end) }))
      .filter((w) => w.end - w.start >= 0.01);
    expect(remap_words(many, ks)).toEqual(expected);
    expect(remap_words(many, [{ start: 0, end: 100 }])).toBe(many);
  });
});

describe("pause_cuts", () => {
  it("cuts the pauses around speech right up to the clip's edges", () => {
    close(pause_cuts([[1, 2], [4, 5]], [], 6), [[0, 0.88], [2.12, 3.88], [5.12, 6]]);
  });

  it("never cuts a pause shorter than minPause", () => {
    expect(pause_cuts([[0, 1], [1.59, 3]], [], 3)).toEqual([]);
    close(pause_cuts([[0, 1], [1.6, 3]], [], 3), [[1.12, 1.48]]);
  });

  it("keeps clear of every word, even where speech was missed", () => {
    const words: Word[] = [{ text: "hi", start: 2.5, end: 3, confidence: 1 }];
    close(pause_cuts([[1, 2], [4, 5]], words, 6), [[0, 0.88], [2.12, 2.48], [3.02, 3.88], [5.12, 6]]);
  });

  it("drops pieces shorter than 0.1 s and honours the settings", () => {
    const words: Word[] = [{ text: "hi", start: 2.2, end: 3.8, confidence: 1 }];
    close(pause_cuts([[1, 2], [4, 5]], words, 6), [[0, 0.88], [5.12, 6]]);
    close(pause_cuts([{ start: 1, end: 2 }], [], 3, { minPause: 2, padding: 0 }), []);
    close(pause_cuts([{ start: 1, end: 2 }], [], 3, { minPause: 0.5, padding: 0 }), [[0, 1], [2, 3]]);
  });
});

describe("fillers", () => {
  it.each([
    ["um", true],
    ["Um...", true],
    ["UHH,", true],
    ["hmm", true],
    ["hmmmm", false],
    ["umbrella", false],
    ["e-h", true],
    ["", false],
  ])("is_filler(%j) is %j", (text, expected) => {
    expect(is_filler(text)).toBe(expected);
  });

  it("counts the forms found, most frequent first, ties in order of appearance", () => {
    const ws = words_of("so Uh um like uh, er Um. uh");
    expect(filler_counts(ws)).toEqual([
      { text: "uh", count: 3 },
      { text: "um", count: 2 },
      { text: "er", count: 1 },
    ]);
  });

  it("changes nothing when no chosen form is present", () => {
    const ws = words_of("um so");
    const cuts = [{ start: 9, end: 10 }];
    const r = cut_fillers(ws, cuts, 3, 20, ["uh"]);
    expect(r.words).toBe(ws);
    expect(r.cuts).toBe(cuts);
    expect(r.removed).toBe(0);
  });

  it("cuts the chosen fillers and adds their spans to the cuts", () => {
    const ws = words_of("so um well uh right");
    const r = cut_fillers(ws, [{ start: 1.4, end: 1.6 }], 10, 10, new Set(["um", "uh"]));
    expect(r.words.map((w) => w.text)).toEqual(["so", "well", "right"]);
    expect(r.removed).toBe(2);
    expect(pairs(r.cuts)).toEqual([[1, 1.6], [3, 3.5]]);
    // The caption's first kept word starts it; words with nothing to carry keep their objects.
    expect(r.words[0]).toEqual({ ...ws[0], line_start: true });
    expect(r.words[1]).toBe(ws[2]);
  });

  it("hands a removed first word's caption style and start to the next kept word", () => {
    const style = { font_size: 90 };
    const ws = words_of("a b um c d", [{}, {}, { line_start: true, line_style: style, row_break: true }]);
    const r = cut_fillers(ws, [], 3, 10, ["um"]);
    const c = r.words[2];
    expect(c).toMatchObject({ text: "c", line_start: true, line_style: style, row_break: true });
    expect(group_captions(r.words, 3).map((g) => g.text)).toEqual(["a b", "c d"]);
  });

  it("keeps the captions' shape around a removed word", () => {
    // Captions of 3: [a um b] [c d e]; without the guard c would join a and b.
    const ws = words_of("a um b c d e");
    const r = cut_fillers(ws, [], 3, 10, ["um"]);
    expect(group_captions(r.words, 3).map((g) => g.text)).toEqual(["a b", "c d e"]);
    expect(r.words[2].line_start).toBe(true);
    // A caption that starts with the filler starts at its first kept word.
    const lead = cut_fillers(words_of("a b c um d e"), [], 3, 10, ["um"]);
    expect(group_captions(lead.words, 3).map((g) => g.text)).toEqual(["a b c", "d e"]);
  });
});
