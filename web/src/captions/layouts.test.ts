import { describe, expect, it } from "vitest";
import {
  CAPTION_LAYOUTS,
  caption_line_gap,
  hero_or_longest,
  is_multi_row_layout,
  layout_for,
  row_centres,
  type CaptionRows,
} from "./layouts";
import { CAPTION_LAYOUT_VALUES } from "./style";
import { words_of } from "./test_words";
import type { Word } from "./types";

/** Rows written compactly: "0 1|2H" is row [0 normal, 1 normal], row [2 hero]; A marks accent. */
function show(rows: CaptionRows): string {
  return rows
    .map((r) => r.map((s) => `${s.wordIndex}${s.role === "hero" ? "H" : s.role === "accent" ? "A" : ""}`).join(" "))
    .join("|");
}

function heroes(text: string, marked: number[]): Word[] {
  return words_of(text).map((w, i) => (marked.includes(i) ? { ...w, hero: true as const } : w));
}

describe("caption layouts", () => {
  it.each([
    ["single_line", words_of("a bb ccc"), "0 1 2"],
    ["hero_stack", words_of("we are so back"), "0 1 2|3H"],
    ["hero_stack", heroes("we are so back", [1]), "0|1H|2 3"],
    ["accent_tail", words_of("one two three"), "0 1|2A"],
    ["accent_tail", heroes("one two three", [1]), "0|1A|2"],
    ["accent_pair", words_of("one two"), "0A 1A"],
    ["accent_pair", words_of("one two three four"), "0 1|2A 3A"],
    ["accent_head", words_of("one two three"), "0A|1 2"],
    ["hero_accent", words_of("one two"), "0H|1A"],
    ["hero_accent", words_of("a longest b c"), "0|1H|2|3A"],
    ["hero_accent", heroes("a b c", [2]), "0 1|2H"],
    ["balanced_two", words_of("a bb cccc"), "0 1 2H"],
    ["balanced_two", words_of("abc de fghij kl"), "0 1 2H|3"],
    ["balanced_two", heroes("aaaa bb cc dddd", [1, 2]), "0|1H 2H 3"],
    ["two_line", words_of("one two three four"), "0 1|2 3"],
    ["two_line", words_of("solo"), "0"],
    ["hero_open", words_of("one two three"), "0H|1 2"],
    ["hero_open", heroes("one two three", [2]), "0 1|2H"],
    ["hero_close", words_of("one two three"), "0 1|2H"],
    ["word_stack", words_of("a bbb c d"), "0|1H|2|3"],
    ["accent_bookends", words_of("one two"), "0A|1A"],
    ["accent_bookends", words_of("one two three four"), "0A|1 2|3A"],
    ["accent_split", words_of("one two three"), "0 1|2A"],
    ["accent_split", words_of("one"), "0"],
    ["three_row", words_of("biggest a bb c"), "0 1|2H|3"],
    ["three_row", heroes("a b c d", [0]), "0H|1 2 3"],
    ["three_row", words_of("a b"), "0H|1"],
    ["spiral", words_of("a b"), "0 1"],
  ])("%s of %j", (layout, words, expected) => {
    expect(show(layout_for(layout)(words))).toBe(expected);
  });

  it("gives a one-word caption the hero role in hero layouts and the accent role in accent layouts", () => {
    const word = words_of("solo");
    for (const layout of CAPTION_LAYOUTS) {
      const role = layout_for(layout.value)(word)[0][0].role;
      if (layout.value === "accent_split" || (!layout.hero && !layout.accent)) expect(role).toBe("normal");
      else if (layout.hero) expect(role).toBe("hero");
      else expect(role).toBe("accent");
    }
  });

  it("lists the fourteen layouts in catalogue order", () => {
    expect(CAPTION_LAYOUTS.map((l) => l.value)).toEqual(CAPTION_LAYOUT_VALUES);
    expect(CAPTION_LAYOUTS[5]).toEqual({
      value: "hero_accent",
      label: "Hero + Accent",
      hint: "Lead-in, giant hero word, script close",
      hero: true,
      accent: true,
    });
  });

  it("counts only letters and digits of any script when looking for the longest word", () => {
    expect(hero_or_longest(words_of("...... héllo wörld!!"))).toEqual({ start: 1, end: 2 });
    expect(hero_or_longest(words_of("ab cd"))).toEqual({ start: 0, end: 1 });
    expect(hero_or_longest([])).toBeNull();
  });

  it("an empty caption has no rows", () => {
    for (const l of CAPTION_LAYOUT_VALUES) expect(layout_for(l)([])).toEqual([]);
  });
});

describe("row breaks", () => {
  it("replace a word stack's rows by the runs between breaks and keep the roles", () => {
    const words = words_of("a bbbb c d", [{}, {}, { row_break: true }]);
    expect(show(layout_for("word_stack")(words))).toBe("0 1H|2 3");
  });

  it("are ignored on the first word", () => {
    const words = words_of("a b", [{ row_break: true }]);
    expect(show(layout_for("single_line")(words))).toBe("0 1");
  });
});

describe("row_centres", () => {
  it.each([
    ["one row centres on the anchor", [70], "bottom", false, [0], 70],
    ["bottom grows upward", [70, 112], "bottom", false, [42 - 189 + 35, 42 - 189 + 70 + 7 + 56], 189],
    ["top hangs down", [70, 70], "top", false, [-42 + 35, -42 + 70 + 7 + 35], 147],
    ["center centres the block", [70, 70], "center", false, [-73.5 + 35, -73.5 + 112], 147],
    ["an anchor centres the block", [70, 70], "top", true, [-73.5 + 35, -73.5 + 112], 147],
  ])("%s", (_name, sizes, position, centred, centres, height) => {
    const r = row_centres(sizes, 70, 0.1, position, centred);
    expect(r.blockHeight).toBeCloseTo(height, 9);
    r.centres.forEach((c, i) => expect(c).toBeCloseTo(centres[i], 9));
  });

  it("no rows give no centres", () => {
    expect(row_centres([], 70, 0, "bottom", false)).toEqual({ centres: [], blockHeight: 0 });
  });
});

describe("layout helpers", () => {
  it("an unset or damaged line gap reads as the style table's default", () => {
    expect(caption_line_gap({})).toBe(0);
    expect(caption_line_gap({ line_gap: NaN })).toBe(0);
    expect(caption_line_gap({ line_gap: -0.2 })).toBe(-0.2);
  });

  it.each([
    [undefined, false],
    ["single_line", false],
    ["two_line", true],
  ])("is_multi_row_layout(%j) is %j", (v, expected) => {
    expect(is_multi_row_layout(v)).toBe(expected);
  });
});
