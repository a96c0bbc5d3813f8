import { describe, expect, it } from "vitest";
import type { Word } from "../../captions";
import { source_sentences, split_sentences } from "./sentences";

/** Words 0.4 s long with 0.1 s gaps; `pauses` maps a word index to the gap after it. */
function spoken(texts: string[], pauses: Record<number, number> = {}): Word[] {
  let t = 0;
  return texts.map((text, i) => {
    const w = { text, start: t, end: t + 0.4, confidence: 0.9 };
    t = w.end + (pauses[i] ?? 0.1);
    return w;
  });
}

const run = (n: number, word = "w") => Array.from({ length: n }, (_, i) => `${word}${i + 1}`);
const spans = (words: Word[]) => split_sentences(words).map((r) => [r.wordStartIndex, r.wordEndIndex]);

describe("split_sentences", () => {
  it("gives no rows for no words", () => {
    expect(split_sentences([])).toEqual([]);
  });

  it.each<[string, string[], Record<number, number>, number[][]]>([
    ["a comma alone does not end a short sentence", ["Hello,", "world", "again."], {}, [[0, 2]]],
    ["full stops, marks and dandas end sentences", ["One.", "Two!", "Three?", "x;", "y:", "नमस्ते।", "फिर॥", "z"], {}, [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4], [5, 5], [6, 6], [7, 7]]],
    ["a 1.5 s pause after the sixth word ends the sentence", run(8), { 5: 1.5 }, [[0, 5], [6, 7]]],
    ["a 1.5 s pause after the third word does not", run(8), { 2: 1.5 }, [[0, 7]]],
    ["a pause of more than 2 s always ends it", ["a", "b"], { 0: 2.01 }, [[0, 0], [1, 1]]],
    ["a pause of exactly 2 s after one word does not", ["a", "b"], { 0: 2 }, [[0, 1]]],
    ["25 words close a run; the 26th starts the next", run(30), {}, [[0, 24], [25, 29]]],
    ["a comma after the 20th word closes it", [...run(19), "w20,", ...run(3, "x")], {}, [[0, 19], [20, 22]]],
    ["a comma after the 19th word does not", [...run(18), "w19,", ...run(3, "x")], {}, [[0, 21]]],
    ["an Arabic comma counts as a comma", [...run(19), "w20،", "x"], {}, [[0, 19], [20, 20]]],
  ])("%s", (_name, texts, pauses, expected) => {
    expect(spans(spoken(texts, pauses))).toEqual(expected);
  });

  it("builds each row's text and times from its words", () => {
    const words = spoken(["Hi", "there.", "Bye"]);
    expect(split_sentences(words)).toEqual([
      { text: "Hi there.", start: 0, end: words[1].end, wordStartIndex: 0, wordEndIndex: 1 },
      { text: "Bye", start: words[2].start, end: words[2].end, wordStartIndex: 2, wordEndIndex: 2 },
    ]);
  });
});

describe("source_sentences", () => {
  it("collects the words inside each translated span with 0.05 s of slack", () => {
    const words: Word[] = [
      { text: "a", start: 0, end: 1, confidence: 1 },
      { text: "b", start: 1.96, end: 3.04, confidence: 1 },
      { text: "c", start: 3.1, end: 4, confidence: 1 },
    ];
    expect(source_sentences(words, [{ start: 0, end: 1 }, { start: 2, end: 3 }, { start: 5, end: 6 }])).toEqual([
      { text: "a", start: 0, end: 1, wordStartIndex: -1, wordEndIndex: -1 },
      { text: "b", start: 2, end: 3, wordStartIndex: -1, wordEndIndex: -1 },
      { text: "", start: 5, end: 6, wordStartIndex: -1, wordEndIndex: -1 },
    ]);
  });
});
