import { describe, expect, it } from "vitest";
import { bleep_ranges, count_profane, find_bleep_at, is_profane, mask_swear_word } from "./profanity";
import { add_keyword_emoji, filter_word_text, NO_TEXT_FILTERS, text_filters_from_style, type TextFilters } from "./text_filters";
import type { Word } from "./types";

const only = (f: Partial<TextFilters>): TextFilters => ({ ...NO_TEXT_FILTERS, ...f });

describe("filter_word_text", () => {
  it.each([
    ["a trailing comma goes", "hello,", { punctuation: true }, "hello"],
    ["apostrophes between letters stay", "don't", { punctuation: true }, "don't"],
    ["curly apostrophes between letters stay", "rock’n’roll", { punctuation: true }, "rock’n’roll"],
    ["a decimal point stays", "3.14!", { punctuation: true }, "3.14"],
    ["a hyphen in a compound stays", "well-known.", { punctuation: true }, "well-known"],
    ["quotes and brackets around a word go", "«(\"hi\")»", { punctuation: true }, "hi"],
    ["a word of punctuation only hides", "…", { punctuation: true }, ""],
    ["Arabic question mark goes", "ماذا؟", { punctuation: true }, "ماذا"],
    ["Devanagari full stop goes", "है।", { punctuation: true }, "है"],
    ["emojis go with their joiners and modifiers", "hi👋🏽👨‍👩‍👧🇫🇷", { emojis: true }, "hi"],
    ["a keycap goes", "#️⃣x", { emojis: true }, "#x"],
    ["an emoji alone hides the word", " 🔥 ", { emojis: true }, ""],
    ["swear words are masked", "fuck!", { profanity: true }, "f**k!"],
    ["an emoji follows a keyword", "money,", { addEmojis: true }, "money 💰,"],
    ["an added emoji is hidden again", "money", { addEmojis: true, emojis: true }, "money"],
    ["masking runs before punctuation", "shit...", { profanity: true, punctuation: true }, "s**t"],
    ["no filters only trim", "  a, b  ", {}, "a, b"],
  ])("%s", (_n, text, filters, expected) => {
    expect(filter_word_text(text, only(filters))).toBe(expected);
  });

  it("reads its flags from a style, an absent field counting as off", () => {
    expect(text_filters_from_style({ hide_punctuation: true, close_gaps: true })).toEqual({
      punctuation: true,
      emojis: false,
      profanity: false,
      addEmojis: false,
      closeGaps: true,
    });
  });
});

describe("add_keyword_emoji", () => {
  it.each([
    ["money", "money 💰"],
    ["Money's", "Money's 💰"],
    ["LOVE!!", "LOVE ❤️!!"],
    ["mind-blowing.", "mind-blowing 🤯."],
    ["'fire'", "'fire 🔥'"],
    ["Café", "Café"],
    ["moneyball", "moneyball"],
    ["fire🔥", "fire🔥"],
    ["...", "..."],
  ])("%j becomes %j", (text, expected) => {
    expect(add_keyword_emoji(text)).toBe(expected);
  });
});

describe("swear words", () => {
  it.each([
    ["fuck", true],
    ["MOTHERFUCKER!", true],
    ["fuuuuuck", true],
    ["shiiit", true],
    ["asssss", true],
    ["bitches", true],
    ["Scunthorpe", false],
    ["shitake", false],
    ["mishit", false],
    ["class", false],
    ["assume", false],
    ["dicks", true],
    ["Dickens", false],
    ["pissed", true],
    ["ａｓｓ", true],
    ["as", false],
  ])("is_profane(%j) is %j", (text, expected) => {
    expect(is_profane(text)).toBe(expected);
  });

  it.each([
    ["fuck", "f**k"],
    ["Shit!", "S**t!"],
    ["f-u-c-k", "f-*-*-k"],
    ["sh1t", "sh1t"],
    ["fuck3r", "f***3r"],
    ["hello", "hello"],
  ])("mask_swear_word(%j) is %j", (text, expected) => {
    expect(mask_swear_word(text)).toBe(expected);
  });

  const w = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 1 });

  it("turns swear words into merged, clamped bleep ranges", () => {
    const words = [w("shit", 0.01, 0.3), w("fuck", 0.35, 0.5), w("ok", 1, 2), w("damn", 3, 4), w("ass", 9.98, 10), w("dick", 5, 5)];
    const ranges = bleep_ranges(words, 10);
    expect(ranges.length).toBe(2);
    expect(ranges[0].start).toBe(0);
    expect(ranges[0].end).toBeCloseTo(0.54, 9);
    expect(ranges[1].start).toBeCloseTo(9.94, 9);
    expect(ranges[1].end).toBe(10);
    expect(count_profane(words)).toBe(4);
  });

  it("finds the range under a time", () => {
    const ranges = [{ start: 1, end: 2 }, { start: 3, end: 4 }, { start: 6, end: 7 }];
    expect([0.5, 1, 1.99, 2, 3.5, 5, 6, 7, 8].map((t) => find_bleep_at(ranges, t)?.start ?? null)).toEqual([
      null, 1, 1, null, 3, null, 6, null, null,
    ]);
    expect(find_bleep_at([], 1)).toBeUndefined();
  });
});
