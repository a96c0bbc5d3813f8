import { describe, expect, it } from "vitest";
import {
  caption_edit_text,
  delete_caption,
  edit_all_captions,
  edit_caption_text,
  extend_hero_words,
  find_caption_at,
  group_captions,
  insert_row_break_mark,
  kept_row_breaks,
  make_hero_word,
  merge_captions,
  parse_edit_text,
  set_caption_position,
  set_caption_style,
  shift_captions,
  split_caption,
  toggle_row_break,
} from "./model";
import { words_of } from "./test_words";
import type { Word } from "./types";

const texts = (ws: Word[]) => ws.map((w) => w.text).join(" ");
const groups = (ws: Word[], n: unknown) => group_captions(ws, n).map((c) => c.text);

describe("group_captions", () => {
  it.each([
    [3, ["a b c", "d e"]],
    [2.7, ["a b", "c d", "e"]],
    [0, ["a", "b", "c", "d", "e"]],
    [-4, ["a", "b", "c", "d", "e"]],
    ["3", ["a", "b", "c", "d", "e"]],
    [NaN, ["a", "b", "c", "d", "e"]],
  ])("words per caption %j", (n, expected) => {
    expect(groups(words_of("a b c d e"), n)).toEqual(expected);
  });

  it("starts a caption at every line_start and still caps the count", () => {
    const ws = words_of("a b c d e f", [{}, { line_start: true }, {}, {}, {}, { line_start: true }]);
    expect(groups(ws, 3)).toEqual(["a", "b c d", "e", "f"]);
  });

  it("derives the caption's fields from its words", () => {
    const [, second] = group_captions(words_of("a b c d"), 2);
    expect(second).toMatchObject({ startIndex: 2, start: 2, end: 3.5, text: "c d" });
    expect(group_captions([], 3)).toEqual([]);
    const all = words_of("a b c").map((w) => ({ ...w, line_start: true as const }));
    expect(groups(all, 10)).toEqual(["a", "b", "c"]);
  });
});

describe("edit text", () => {
  it.each([
    ["a b", [["a", false], ["b", false]]],
    ["a ↵ b", [["a", false], ["b", true]]],
    ["a\r\nb\nc", [["a", false], ["b", true], ["c", true]]],
    ["↵ a", [["a", false]]],
    ["a ↵ ↵↵ b ↵", [["a", false], ["b", true]]],
    ["a↵b", [["a", false], ["b", true]]],
    ["   ", []],
  ])("parse_edit_text(%j)", (text, expected) => {
    expect(parse_edit_text(text).map((t) => [t.text, t.rowBreak])).toEqual(expected);
  });

  it("shows a row break before the word that carries it, never before the first", () => {
    const [c] = group_captions(words_of("a b c", [{ row_break: true }, {}, { row_break: true }]), 3);
    expect(caption_edit_text(c)).toBe("a b ↵ c");
  });

  it.each([
    ["hello world", 5, 5, { text: "hello ↵ world", caret: 8 }],
    ["hello   world", 5, 8, { text: "hello ↵ world", caret: 8 }],
    ["  hello", 0, 2, { text: "↵ hello", caret: 2 }],
    ["ab", 2, 2, { text: "ab ↵ ", caret: 5 }],
  ])("insert_row_break_mark(%j, %d, %d)", (text, a, b, expected) => {
    expect(insert_row_break_mark(text, a, b)).toEqual(expected);
  });
});

describe("edit_caption_text", () => {
  const base = () =>
    words_of("one two three four", [{ hero: true }, { hero: true }, { hero: true }, {}]).map((w, i) =>
      i === 3 ? { ...w, line_start: true as const } : w,
    );

  it("leaves the list as it was for an empty text", () => {
    const ws = base();
    const [c] = group_captions(ws, 3);
    expect(edit_caption_text(ws, c, " \n ", 3)).toBe(ws);
  });

  it("keeps hero marks of words unchanged at the front and back only", () => {
    const ws = base();
    const [c] = group_captions(ws, 3);
    const out = edit_caption_text(ws, c, "one TWO three", 3);
    expect(out.slice(0, 3).map((w) => w.hero === true)).toEqual([true, false, true]);
    expect(out.slice(0, 3).every((w) => !("row_break" in w))).toBe(true);
    expect(out[3]).toBe(ws[3]);
  });

  it("spreads the new words evenly over the caption's span and carries confidences", () => {
    const ws = words_of("a b", [{ confidence: 0.3 }, { confidence: 0.6 }]);
    const [c] = group_captions(ws, 5);
    const out = edit_caption_text(ws, c, "w x ↵ y z", 5);
    expect(out.map((w) => [w.start, w.end])).toEqual([[0, 0.375], [0.375, 0.75], [0.75, 1.125], [1.125, 1.5]]);
    expect(out.map((w) => w.confidence)).toEqual([0.3, 0.6, 0.6, 0.6]);
    expect(out.map((w) => w.row_break === true)).toEqual([false, false, true, false]);
    expect(out[0].line_start).toBe(true);
    expect(out.slice(1).some((w) => "line_start" in w)).toBe(false);
  });

  it("gives a word without confidence 0.9 and marks the following word as a caption start", () => {
    const ws = words_of("a b c");
    delete (ws[0] as Partial<Word>).confidence;
    const [c] = group_captions(ws, 2);
    const out = edit_caption_text(ws, c, "x", 2);
    expect(out[0].confidence).toBe(0.9);
    expect(texts(out)).toBe("x c");
    expect(out[1]).toEqual({ ...ws[2], line_start: true });
  });

  it("keeps a caption's position on all of its text when it grows past one caption", () => {
    const pos = { x: 20, y: 30 };
    const ws = words_of("a b c d", [{ line_start: true, line_pos: pos }]);
    const [c] = group_captions(ws, 3);
    const out = edit_caption_text(ws, c, "1 2 3 4 5 6 7", 3);
    const starts = out.flatMap((w, i) => (w.line_start ? [i] : []));
    expect(starts).toEqual([0, 3, 6, 7]);
    for (const i of [0, 3, 6]) expect(out[i].line_pos).toEqual(pos);
    expect(out[3].line_pos).not.toBe(pos);
    expect(out[7].line_pos).toBeUndefined();
    expect(groups(out, 3)).toEqual(["1 2 3", "4 5 6", "7", "d"]);
  });
});

describe("edit_all_captions", () => {
  it("returns the same list when no text changed", () => {
    const ws = words_of("a b c d");
    const caps = group_captions(ws, 2);
    expect(edit_all_captions(ws, caps, [" a b ", undefined], 2)).toBe(ws);
  });

  it("edits captions from the last so earlier indices stay valid", () => {
    const ws = words_of("a b c d");
    const caps = group_captions(ws, 2);
    const out = edit_all_captions(ws, caps, ["x y z", "q"], 2);
    expect(texts(out)).toBe("x y z q");
    expect(out.map((w) => w.line_start === true)).toEqual([true, false, false, true]);
  });
});

describe("marks on captions", () => {
  it("toggles a row break only strictly inside the caption", () => {
    const ws = words_of("a b c d");
    const [c] = group_captions(ws, 2);
    expect(toggle_row_break(ws, c, 0)).toBe(ws);
    expect(toggle_row_break(ws, c, 2)).toBe(ws);
    const on = toggle_row_break(ws, c, 1);
    expect(on[1].row_break).toBe(true);
    expect(on[0]).toBe(ws[0]);
    const off = toggle_row_break(on, c, 1);
    expect("row_break" in off[1]).toBe(false);
  });

  it.each([
    ["a break on a hidden word moves to the next shown word", [{}, {}, { row_break: true }, {}], [0, 1, 3], [false, false, true]],
    ["the first kept word never breaks", [{}, { row_break: true }, {}], [1, 2], [false, false]],
    ["a break on a kept word stays", [{}, {}, { row_break: true }], [0, 2], [false, true]],
  ])("kept_row_breaks: %s", (_n, extra, kept, expected) => {
    expect(kept_row_breaks(words_of("a b c d", extra as Partial<Word>[]), kept)).toEqual(expected);
  });

  it("freezes a caption's extent when it gets its own position or style", () => {
    const ws = words_of("a b c d e");
    const caps = group_captions(ws, 2);
    const out = set_caption_position(ws, caps[1], { x: 1, y: 2 });
    expect(out[2]).toMatchObject({ line_start: true, line_pos: { x: 1, y: 2 } });
    expect(out[4].line_start).toBe(true);
    expect(out[0]).toBe(ws[0]);
    const cleared = set_caption_position(out, group_captions(out, 2)[1], null);
    expect("line_pos" in cleared[2]).toBe(false);
    expect(cleared[2].line_start).toBe(true);
    expect(set_caption_style(ws, caps[1], null)).toBe(ws);
    const styled = set_caption_style(ws, caps[2], { font_size: 99 });
    expect(styled[4]).toMatchObject({ line_start: true, line_style: { font_size: 99 } });
    expect(styled.length).toBe(5);
  });
});

describe("hero words", () => {
  const heroes = (ws: Word[]) => ws.map((w) => (w.hero ? 1 : 0)).join("");

  it("makes one hero, clears all, and extends to one unbroken run", () => {
    const ws = words_of("a b c d e");
    const [c] = group_captions(ws, 5);
    const one = make_hero_word(ws, c, 1);
    expect(heroes(one)).toBe("01000");
    expect(one[0]).toBe(ws[0]);
    expect(make_hero_word(one, c, 1)).toBe(one);
    expect(heroes(extend_hero_words(one, c, 3))).toBe("01110");
    expect(heroes(extend_hero_words(extend_hero_words(one, c, 3), c, 0))).toBe("11110");
    expect(heroes(extend_hero_words(ws, c, 4))).toBe("00001");
    expect(heroes(make_hero_word(one, c, null))).toBe("00000");
    expect(make_hero_word(ws, c, null)).toBe(ws);
  });

  it("never touches words outside the caption", () => {
    const ws = words_of("a b c d", [{}, {}, { hero: true }]);
    const [c] = group_captions(ws, 2);
    expect(heroes(make_hero_word(ws, c, 0))).toBe("1010");
  });
});

describe("caption structure", () => {
  it("finds the caption under the playhead", () => {
    const caps = group_captions(words_of("a b c d"), 2);
    expect([0, 1.49, 1.5, 2, 3.6].map((t) => find_caption_at(caps, t))).toEqual([0, 0, -1, 1, -1]);
  });

  it("deletes a caption and starts a caption at the word that takes its place", () => {
    const ws = words_of("a b c d e");
    const caps = group_captions(ws, 2);
    const out = delete_caption(ws, caps[1]);
    expect(texts(out)).toBe("a b e");
    expect(out[2].line_start).toBe(true);
    const first = delete_caption(ws, caps[0]);
    expect("line_start" in first[0]).toBe(false);
    expect(delete_caption(ws, caps[2]).length).toBe(4);
  });

  it.each([
    ["before the first midpoint", 0.1],
    ["after the last midpoint", 2.3],
  ])("split with the playhead %s changes nothing", (_n, t) => {
    const ws = words_of("a b c");
    const [c] = group_captions(ws, 3);
    expect(split_caption(ws, c, t)).toBe(ws);
  });

  it("splits so both halves keep the caption's look and place", () => {
    const style = { font_size: 80 };
    const ws = words_of("a b c d", [{ line_style: style, line_pos: { x: 1, y: 2 } }]);
    const [c] = group_captions(ws, 3);
    const out = split_caption(ws, c, 1.2);
    expect(groups(out, 3)).toEqual(["a", "b c", "d"]);
    expect(out[1]).toMatchObject({ line_start: true, line_style: style, line_pos: { x: 1, y: 2 } });
    expect(out[3].line_start).toBe(true);
  });

  it("merges only captions that a line_start separates", () => {
    const ws = words_of("a b c d");
    const caps = group_captions(ws, 2);
    expect(merge_captions(ws, caps[0], caps[1])).toBe(ws);
    const marked = words_of("a b c d e", [{}, { line_start: true, line_style: { font_size: 1 } }]);
    const mc = group_captions(marked, 3);
    const out = merge_captions(marked, mc[0], mc[1]);
    expect(out[1]).toEqual({ text: "b", start: 1, end: 1.5, confidence: 0.8 });
    expect(out[0].line_start).toBe(true);
    expect(out[4].line_start).toBe(true);
    expect(groups(out, 3)).toEqual(["a b c", "d", "e"]);
  });

  it("shifts a range of words, never before 0 and never shorter than 10 ms", () => {
    const ws = words_of("a b c d");
    const out = shift_captions(ws, -2500, 1, 3);
    expect(out[0]).toBe(ws[0]);
    expect(out[3]).toBe(ws[3]);
    expect([out[1].start, out[1].end]).toEqual([0, 0.01]);
    expect(out[2].start).toBeCloseTo(0, 9);
    expect(out[2].end).toBeCloseTo(0.01, 9);
    const late = shift_captions([{ text: "x", start: 2, end: 2.5, confidence: 1 }], -5000);
    expect([late[0].start, late[0].end]).toEqual([0, 0.01]);
    expect(shift_captions(ws, 0)).toBe(ws);
    expect(shift_captions(ws, 250).map((w) => w.start)).toEqual([0.25, 1.25, 2.25, 3.25]);
  });
});
