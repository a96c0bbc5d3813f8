import { describe, expect, it } from "vitest";
import { group_captions, type Word } from "../../captions";
import { words_of } from "../../captions/test_words";
import { count_matches, find_matches, find_pattern, find_status, replace_in_captions, step_match, type FindOptions } from "./find";

const LOOSE: FindOptions = { matchCase: false, wholeWord: false };
const WHOLE: FindOptions = { matchCase: false, wholeWord: true };
const WHOLE_CASE: FindOptions = { matchCase: true, wholeWord: true };

describe("find_pattern", () => {
  it("gives no pattern for an empty text", () => {
    expect(find_pattern("", LOOSE)).toBeNull();
  });

  it.each([
    ["cat", WHOLE, "cat,", true],
    ["cat", WHOLE, "Cat", true],
    ["cat", WHOLE, "cats", false],
    ["cat", WHOLE, "bobcat", false],
    ["cat", WHOLE, "cat_1", false],
    ["cat", WHOLE, "écat", false],
    ["cat", WHOLE_CASE, "Cat", false],
    ["cat", WHOLE_CASE, "(cat)", true],
    ["cat", LOOSE, "bobcats", true],
    ["a.b", LOOSE, "a.b", true],
    ["a.b", LOOSE, "axb", false],
    ["(x)", LOOSE, "(x)", true],
    ["(x)", LOOSE, "x", false],
    ["1+1", LOOSE, "11", false],
    ["1+1", LOOSE, "1+1=2", true],
    ["$5?", LOOSE, "costs $5?", true],
    ["[a]", LOOSE, "a", false],
    ["a\\b", LOOSE, "a\\b", true],
    ["^x|y$", LOOSE, "y", false],
    ["ÉTÉ", LOOSE, "été", true],
    // Combining marks belong to the word they sit on: a Hindi vowel sign, a decomposed accent.
    ["नमस्त", WHOLE, "नमस्ते", false],
    ["नमस्ते", WHOLE, "नमस्ते दुनिया", true],
    ["cat", WHOLE, "e\u0301cat", false],
    ["cafe", WHOLE, "cafe\u0301", false],
    // A zero-width non-joiner sits inside a Persian word.
    ["می", WHOLE, "می\u200cخواهم", false],
    ["می", WHOLE, "می خواهم", true],
  ])("%s with %o against %s matches: %s", (text, options, subject, expected) => {
    const pattern = find_pattern(text, options)!;
    expect(pattern.test(subject)).toBe(expected);
  });
});

describe("count_matches", () => {
  // Captions of three words: [the cat sat] [on the mat,] [cat cat dog]
  const words = words_of("the cat sat on the mat, cat cat dog");

  it.each([
    ["cat", WHOLE, 3, [0, 2], [1, 6, 7]],
    ["the", LOOSE, 2, [0, 1], [0, 4]],
    ["at", LOOSE, 5, [0, 1, 2], [1, 2, 5, 6, 7]],
    ["mat,", LOOSE, 1, [1], [5]],
    ["dog", WHOLE_CASE, 1, [2], [8]],
    ["Dog", WHOLE_CASE, 0, [], []],
    ["", LOOSE, 0, [], []],
  ])("%s with %o: %i matches", (text, options, count, captions, covered) => {
    const result = count_matches(words, 3, text, options);
    expect(result.count).toBe(count);
    expect(result.captions).toEqual(captions);
    expect([...result.words].sort((a, b) => a - b)).toEqual(covered);
  });

  it("joins a match over two words into one cluster, and a match starting on a space to the word before", () => {
    const w = words_of("we love new york city");
    expect(find_matches(w, 5, find_pattern("new york", LOOSE)!)).toEqual([
      { caption: 0, startIndex: 0, count: 1, clusters: [{ first: 2, last: 3 }] },
    ]);
    expect(find_matches(w, 5, find_pattern(" new", LOOSE)!)[0].clusters).toEqual([{ first: 1, last: 2 }]);
  });

  it("reports word indices of the whole list and one cluster per run of matched words", () => {
    const w = words_of("x y a b a b");
    // Captions [x y a] [b a b]: "b a" covers 3..4, then "b" alone at 5 opens a new cluster.
    expect(find_matches(w, 3, find_pattern("b a", LOOSE)!)).toEqual([
      { caption: 1, startIndex: 3, count: 1, clusters: [{ first: 3, last: 4 }] },
    ]);
    expect(find_matches(w, 6, find_pattern("a", LOOSE)!)).toEqual([
      { caption: 0, startIndex: 0, count: 2, clusters: [{ first: 2, last: 2 }, { first: 4, last: 4 }] },
    ]);
    expect(find_matches(w, 6, find_pattern("a b a", LOOSE)!)[0].clusters).toEqual([{ first: 2, last: 4 }]);
    // Two matches inside one word are counted twice but form one cluster.
    const twice = words_of("abab c");
    expect(find_matches(twice, 3, find_pattern("ab", LOOSE)!)).toEqual([
      { caption: 0, startIndex: 0, count: 2, clusters: [{ first: 0, last: 0 }] },
    ]);
    expect(replace_in_captions(twice, 3, "ab", "x", LOOSE)).toMatchObject({ count: 2, words: [{ text: "xx" }, { text: "c" }] });
  });
});

function texts(words: readonly Word[], perCaption: number): string[] {
  return group_captions(words, perCaption).map((c) => c.text);
}

describe("replace_in_captions", () => {
  it("changes nothing without a pattern or a match", () => {
    const words = words_of("a b c");
    expect(replace_in_captions(words, 3, "", "x", LOOSE)).toEqual({ words, count: 0 });
    expect(replace_in_captions(words, 3, "zzz", "x", LOOSE).words).toBe(words);
  });

  it.each([
    ["cat", "dog", WHOLE, 3, ["the dog sat", "on the mat,", "dog dog dog"]],
    ["Cat", "dog", WHOLE_CASE, 0, ["the cat sat", "on the mat,", "cat cat dog"]],
    ["at", "og", LOOSE, 5, ["the cog sog", "on the mog,", "cog cog dog"]],
    ["mat,", "rug.", LOOSE, 1, ["the cat sat", "on the rug.", "cat cat dog"]],
  ])("%s -> %s (%o) counts %i", (find, replacement, options, count, expected) => {
    const result = replace_in_captions(words_of("the cat sat on the mat, cat cat dog"), 3, find, replacement, options);
    expect(result.count).toBe(count);
    expect(texts(result.words, 3)).toEqual(expected);
  });

  it("inserts the replacement literally", () => {
    const result = replace_in_captions(words_of("the cat sat"), 6, "cat", "$1 $& $$", WHOLE);
    expect(result.words.map((w) => w.text).join(" ")).toBe("the $1 $& $$ sat");
  });

  it("keeps timing and marks when the word count stays", () => {
    const words = words_of("the cat sat", [{}, { hero: true, confidence: 0.3 }]);
    const out = replace_in_captions(words, 3, "cat", "dog", WHOLE).words;
    expect(out[1]).toEqual({ text: "dog", start: 1, end: 1.5, confidence: 0.3, hero: true });
    expect(out[0]).toBe(words[0]);
  });

  it("replaces a two-word match by one word spanning both, and the next caption keeps its first word", () => {
    const words = words_of("in new york so much fun");
    const out = replace_in_captions(words, 3, "new york", "NYC", LOOSE);
    expect(out.count).toBe(1);
    expect(out.words.map((w) => w.text)).toEqual(["in", "NYC", "so", "much", "fun"]);
    expect(out.words[1]).toMatchObject({ start: 1, end: 2.5 });
    expect(texts(out.words, 3)).toEqual(["in NYC", "so much fun"]);
    expect(out.words[2].line_start).toBe(true);
  });

  it("splits one word's time evenly among the new words", () => {
    const words = words_of("gonna win it", [{ end: 0.8 }]);
    const out = replace_in_captions(words, 3, "gonna", "going to", WHOLE).words;
    expect(out.slice(0, 2).map((w) => [w.text, w.start, w.end])).toEqual([
      ["going", 0, 0.4],
      ["to", 0.4, 0.8],
    ]);
    expect(texts(out, 3)).toEqual(["going to win", "it"]);
  });

  it("removes a word replaced by nothing; the caption and the next one keep their starts", () => {
    const words = words_of("um okay next one", [{}, {}, { line_start: true }]);
    const out = replace_in_captions(words, 3, "um", "", WHOLE).words;
    expect(out.map((w) => w.text)).toEqual(["okay", "next", "one"]);
    expect(out[0].line_start).toBe(true);
    expect(out[1].line_start).toBe(true);
    expect(texts(out, 3)).toEqual(["okay", "next one"]);
  });

  it("moves a caption's own style and anchor to its new first word when its opening word goes", () => {
    const style = { font_size: 99 };
    const pos = { x: 10, y: 20 };
    const words = words_of("a b c um d e", [{}, {}, {}, { line_start: true, line_style: style, line_pos: pos }]);
    const out = replace_in_captions(words, 3, "um", "", WHOLE).words;
    expect(out[3]).toMatchObject({ text: "d", line_start: true, line_style: style, line_pos: pos });
    expect(texts(out, 3)).toEqual(["a b c", "d e"]);
  });

  it("gives the first new word the caption marks and keeps row breaks only where the old word had one", () => {
    const pos = { x: 1, y: 2 };
    const words = words_of("x y z a b c", [{}, {}, {}, { line_start: true, line_pos: pos }, { row_break: true }]);
    const out = replace_in_captions(words, 6, "a b", "one two three", LOOSE).words;
    expect(out.slice(3, 6).map((w) => [w.text, w.line_start, w.line_pos, w.row_break])).toEqual([
      ["one", true, pos, undefined],
      ["two", undefined, undefined, true],
      ["three", undefined, undefined, undefined],
    ]);
    expect(texts(out, 6)).toEqual(["x y z", "one two three c"]);
  });

  // A find text may take the space after a word ("um " to drop a filler with its gap): what was
  // counted is what gets replaced.
  it.each([
    ["um ", "", "um okay next one", ["okay next", "one"], 1],
    ["um ", "", "so um okay", ["so okay"], 1],
    [" ", "-", "a b c", ["a- b- c"], 2],
    ["a b ", "x ", "a b c", ["x c"], 1],
  ])("%j -> %j in %j", (find, replacement, text, expected, count) => {
    const found = count_matches(words_of(text), 3, find, LOOSE).count;
    const out = replace_in_captions(words_of(text), 3, find, replacement, LOOSE);
    expect([found, out.count]).toEqual([count, count]);
    expect(texts(out.words, 3)).toEqual(expected);
  });

  it("replaces several clusters inside one caption and across captions from the end", () => {
    const words = words_of("a um b um c um", [{}, {}, {}, { line_start: true }]);
    const out = replace_in_captions(words, 6, "um", "uh huh", WHOLE);
    expect(out.count).toBe(3);
    expect(texts(out.words, 6)).toEqual(["a uh huh b", "uh huh c uh huh"]);
    expect(out.words.every((w, i, all) => i === 0 || w.start >= all[i - 1].end - 1e-9)).toBe(true);
  });
});

describe("find bar helpers", () => {
  it.each([
    ["", 0, [], "Type to find in the captions"],
    ["zz", 0, [], "No matches"],
    ["a", 1, [0], "1 match in 1 line"],
    ["a", 3, [0, 4], "3 matches in 2 lines"],
  ])("status for %j with %i matches in %j", (text, count, captions, status) => {
    expect(find_status(text, { count, captions, words: new Set() })).toBe(status);
  });

  it.each<[number | null, boolean, number | null]>([
    [5, true, 9],
    [9, true, 2],
    [5, false, 2],
    [2, false, 9],
    [null, true, 2],
    [null, false, 9],
    [0, false, 9],
  ])("from %s going forward %s lands on %s", (from, forward, to) => {
    expect(step_match([2, 9], from, forward)).toBe(to);
  });

  it("has nowhere to go without matches", () => {
    expect(step_match([], 3, true)).toBeNull();
  });
});
