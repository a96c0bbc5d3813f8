// Sentence rows of the transcript for the sentence editor and the sentence edit.
import type { Word } from "../../captions";

export interface SentenceRow {
  text: string;
  start: number;
  end: number;
  /** -1 for rows built from translated sentences. */
  wordStartIndex: number;
  wordEndIndex: number;
}

export interface TimedSentence {
  start: number;
  end: number;
}

const SENTENCE_ENDS = [".", "!", "?", ";", ":", "।", "॥"];
const COMMAS = [",", "،"];
const LONG_PAUSE = 2;
const PAUSE = 1;
const MOST_WORDS = 25;
const COMMA_WORDS = 20;
const PAUSE_WORDS = 5;
/** Slack when deciding whether a word lies inside a translated sentence's span. */
const SPAN_SLACK = 0.05;

function row(words: readonly Word[], first: number, last: number): SentenceRow {
  return {
    text: words
      .slice(first, last + 1)
      .map((w) => w.text)
      .join(" "),
    start: words[first].start,
    end: words[last].end,
    wordStartIndex: first,
    wordEndIndex: last,
  };
}

/** Splits the words at sentence marks, long pauses and run lengths. */
export function split_sentences(words: readonly Word[]): SentenceRow[] {
  const rows: SentenceRow[] = [];
  let first = 0;
  for (let i = 0; i < words.length; i++) {
    const text = words[i].text;
    const ends = SENTENCE_ENDS.some((m) => text.endsWith(m));
    const comma = COMMAS.some((m) => text.endsWith(m));
    const last = i === words.length - 1;
    const gap = last ? 0 : words[i + 1].start - words[i].end;
    const n = i - first + 1;
    const close =
      ends ||
      gap > LONG_PAUSE ||
      n >= MOST_WORDS ||
      last ||
      ((comma || gap > PAUSE) && (n >= COMMA_WORDS || (gap > PAUSE && n >= PAUSE_WORDS)));
    if (close) {
      rows.push(row(words, first, i));
      first = i + 1;
    }
  }
  return rows;
}

/** One row per translated sentence holding the original words spoken inside its span. */
export function source_sentences(words: readonly Word[], sentences: readonly TimedSentence[]): SentenceRow[] {
  return sentences.map((s) => ({
    text: words
      .filter((w) => w.start >= s.start - SPAN_SLACK && w.end <= s.end + SPAN_SLACK)
      .map((w) => w.text)
      .join(" "),
    start: s.start,
    end: s.end,
    wordStartIndex: -1,
    wordEndIndex: -1,
  }));
}
