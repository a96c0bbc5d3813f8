import { describe, expect, it } from "vitest";
import { group_captions } from "../../captions";
import { words_of } from "../../captions/test_words";
import { split_sentences } from "./sentences";
import {
  CAPTIONS_CHANGED,
  SENTENCE_CHANGED,
  discard_question,
  edited_count,
  lines_count_text,
  lines_to_apply,
  save_label,
  sentence_save,
} from "./text_editors";

const caps = (text: string, marks = []) => group_captions(words_of(text, marks), 3);
const OPENED = caps("a b c d e f g h i");

describe("caption editor lines", () => {
  it.each([
    { name: "nothing edited", lines: ["a b c", "d e f", "g h i"], edited: 0, count: "3 lines", save: "Save" },
    { name: "white space alone is no edit", lines: [" a b c ", "d e f", "g h i"], edited: 0, count: "3 lines", save: "Save" },
    { name: "one edit", lines: ["a b c", "d x f", "g h i"], edited: 1, count: "3 lines · 1 edited", save: "Save 1 line" },
    { name: "a cleared line counts as edited", lines: ["", "d x f", "g h i"], edited: 2, count: "3 lines · 2 edited", save: "Save 2 lines" },
  ])("$name", ({ lines, edited, count, save }) => {
    expect(edited_count(lines, OPENED)).toBe(edited);
    expect(lines_count_text(OPENED.length, edited)).toBe(count);
    expect(save_label(edited)).toBe(save);
  });

  it("one line and one edit read in the singular; two edits ask about lines", () => {
    expect(lines_count_text(1, 1)).toBe("1 line · 1 edited");
    expect(discard_question(1)).toBe("Close without keeping 1 edited line?");
    expect(discard_question(2)).toBe("Close without keeping 2 edited lines?");
  });

  it.each([
    {
      name: "only the edited lines go to the editor",
      current: OPENED,
      lines: ["a b c", "d x f", ""],
      out: { lines: [null, "d x f", ""] },
    },
    {
      name: "a change of timing alone still applies",
      current: group_captions(words_of("a b c d e f g h i").map((w) => ({ ...w, start: w.start + 0.2, end: w.end + 0.2 })), 3),
      lines: ["a b X", "d e f", "g h i"],
      out: { lines: ["a b X", null, null] },
    },
    { name: "a word changed meanwhile refuses", current: caps("a b c d E f g h i"), lines: ["a b X", "d e f", "g h i"], out: { refused: CAPTIONS_CHANGED } },
    { name: "a caption removed meanwhile refuses", current: caps("a b c d e f"), lines: ["a b X", "d e f", "g h i"], out: { refused: CAPTIONS_CHANGED } },
    {
      name: "a regrouping meanwhile refuses",
      current: group_captions(words_of("a b c d e f g h i", [{}, {}, { line_start: true }]), 3),
      lines: ["a b X", "d e f", "g h i"],
      out: { refused: CAPTIONS_CHANGED },
    },
  ])("$name", ({ current, lines, out }) => {
    expect(lines_to_apply(OPENED, current, lines)).toEqual(out);
  });
});

describe("saving a sentence", () => {
  const words = words_of("Hello, world again. Next one.");
  const rows = split_sentences(words);
  const cell = { index: 1, translation: false, row: rows[1], before: rows[1].text };
  const text = (i: number) => rows[i]?.text ?? "";

  it.each([
    { name: "a changed text applies trimmed", typed: "  Next two. ", out: { apply: { index: 1, text: "Next two.", translation: false } } },
    { name: "an unchanged text saves nothing", typed: "Next one. ", out: { skip: true } },
    { name: "an empty text saves nothing", typed: "  ", out: { skip: true } },
  ])("$name", ({ typed, out }) => {
    expect(sentence_save(cell, typed, rows, text)).toEqual(out);
  });

  it("refuses when the row being edited is no longer the same sentence", () => {
    const merged = split_sentences(words_of("Hello, world again Next one."));
    expect(sentence_save(cell, "Other.", merged, (i) => merged[i]?.text ?? "")).toEqual({ refused: SENTENCE_CHANGED });
    const shifted = split_sentences(words_of("Hello, world again. Next one.").map((w) => ({ ...w, start: w.start + 1, end: w.end + 1 })));
    expect(sentence_save(cell, "Other.", shifted, (i) => shifted[i]?.text ?? "")).toEqual({ refused: SENTENCE_CHANGED });
  });

  it("refuses a translation edit when that translation changed meanwhile", () => {
    const translation = { ...cell, translation: true, before: "Uno." };
    expect(sentence_save(translation, "Dos.", rows, () => "Otro.")).toEqual({ refused: SENTENCE_CHANGED });
    expect(sentence_save(translation, "Dos.", rows, () => "Uno.")).toEqual({ apply: { index: 1, text: "Dos.", translation: true } });
  });
});
