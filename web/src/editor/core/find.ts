// Find and replace over the captions: the pattern, the matches per caption grouped into word
// clusters, and the replacement that keeps each caption's grouping and marks.
import { group_captions, type Caption, type Word } from "../../captions";

export interface FindOptions {
  matchCase: boolean;
  wholeWord: boolean;
}

export interface MatchCluster {
  /** Index of the cluster's first word in the whole word list. */
  first: number;
  /** Index of the cluster's last word in the whole word list. */
  last: number;
}

export interface CaptionMatches {
  caption: number;
  startIndex: number;
  count: number;
  clusters: MatchCluster[];
}

export interface FindResult {
  count: number;
  /** Captions with at least one match, ascending. */
  captions: number[];
  /** Every word covered by a match cluster. */
  words: Set<number>;
}

const METACHARACTERS = /[.*+?^${}()|[\]\\]/g;
// A combining mark (a vowel sign, a decomposed accent) is part of the word it sits on, and so
// are the zero-width joiner and non-joiner inside a word (Persian writes them there).
const WORD_CHAR = "[\\p{L}\\p{M}\\p{N}_\\u200c\\u200d]";

/** The pattern that finds `text` literally; null for an empty text. */
export function find_pattern(text: string, options: FindOptions): RegExp | null {
  if (text.length === 0) return null;
  let source = text.replace(METACHARACTERS, "\\$&");
  if (options.wholeWord) source = `(?<!${WORD_CHAR})${source}(?!${WORD_CHAR})`;
  return new RegExp(source, options.matchCase ? "gu" : "giu");
}

/** Index of the last word whose start offset is at or before `at`. */
function word_at(offsets: readonly number[], at: number): number {
  let found = 0;
  for (let i = 0; i < offsets.length && offsets[i] <= at; i++) found = i;
  return found;
}

/** A cluster with the caption text it covers, for the replacement. */
interface ClusterScan extends MatchCluster {
  /** The caption's text from the cluster's first word up to the next word, its separating space included. */
  source: string;
  /** The cluster's matches as [start, end) offsets into `source`. */
  hits: [number, number][];
}

interface CaptionScan extends Omit<CaptionMatches, "clusters"> {
  clusters: ClusterScan[];
}

export function find_matches(words: readonly Word[], wordsPerCaption: unknown, pattern: RegExp): CaptionMatches[] {
  return scan_captions(group_captions(words, wordsPerCaption), pattern).map((m) => ({
    ...m,
    clusters: m.clusters.map(({ first, last }) => ({ first, last })),
  }));
}

function scan_captions(captions: readonly Caption[], pattern: RegExp): CaptionScan[] {
  const out: CaptionScan[] = [];
  captions.forEach((caption, index) => {
    const offsets: number[] = [];
    let at = 0;
    for (const w of caption.words) {
      offsets.push(at);
      at += w.text.length + 1;
    }
    const text = caption.words.map((w) => w.text).join(" ");
    let count = 0;
    const runs: { first: number; last: number; hits: [number, number][] }[] = [];
    for (const m of text.matchAll(pattern)) {
      if (m[0].length === 0) continue;
      count++;
      const hit: [number, number] = [m.index, m.index + m[0].length];
      const first = word_at(offsets, hit[0]);
      const last = word_at(offsets, hit[1] - 1);
      const previous = runs[runs.length - 1];
      if (previous && first <= previous.last) {
        previous.last = Math.max(previous.last, last);
        previous.hits.push(hit);
      } else runs.push({ first, last, hits: [hit] });
    }
    if (count === 0) return;
    const clusters = runs.map(({ first, last, hits }): ClusterScan => {
      // Every match of the cluster lies between its first word's start and the next word's start.
      const from = offsets[first];
      const to = last + 1 < offsets.length ? offsets[last + 1] : text.length;
      return {
        first: caption.startIndex + first,
        last: caption.startIndex + last,
        source: text.slice(from, to),
        hits: hits.map(([a, b]): [number, number] => [a - from, b - from]),
      };
    });
    out.push({ caption: index, startIndex: caption.startIndex, count, clusters });
  });
  return out;
}

export function count_matches(
  words: readonly Word[],
  wordsPerCaption: unknown,
  findText: string,
  options: FindOptions,
): FindResult {
  const pattern = find_pattern(findText, options);
  const result: FindResult = { count: 0, captions: [], words: new Set() };
  if (!pattern) return result;
  for (const m of scan_captions(group_captions(words, wordsPerCaption), pattern)) {
    result.count += m.count;
    result.captions.push(m.caption);
    for (const c of m.clusters) for (let i = c.first; i <= c.last; i++) result.words.add(i);
  }
  return result;
}

const FIRST_WORD_MARKS = ["line_start", "line_style", "line_pos"] as const;

/**
 * The new words of one cluster: its matches, as found in the caption, replaced in the text they
 * cover (a match may take the space after a word), and the tokens laid over the cluster's words.
 */
function replace_cluster(old: readonly Word[], cluster: ClusterScan, replacement: string): Word[] {
  let replaced = "";
  let at = 0;
  for (const [start, end] of cluster.hits) {
    replaced += cluster.source.slice(at, start) + replacement;
    at = end;
  }
  replaced += cluster.source.slice(at);
  const tokens = replaced.split(/\s+/u).filter((t) => t.length > 0);
  if (tokens.length === old.length) {
    return old.map((w, i) => (w.text === tokens[i] ? w : { ...w, text: tokens[i] }));
  }
  const from = old[0].start;
  const span = old[old.length - 1].end - from;
  const n = Math.max(1, tokens.length);
  return tokens.map((text, i) => {
    const source = old[Math.min(i, old.length - 1)];
    const word: Word = { ...source, text, start: from + (i * span) / n, end: from + ((i + 1) * span) / n };
    for (const mark of FIRST_WORD_MARKS) delete word[mark];
    delete word.row_break;
    if (i < old.length && old[i].row_break) word.row_break = true;
    if (i === 0) for (const mark of FIRST_WORD_MARKS) if (old[0][mark] !== undefined) Object.assign(word, { [mark]: old[0][mark] });
    return word;
  });
}

/**
 * Replaces every match with `replacement` taken literally. Captions whose word count changes keep
 * their grouping: their first word and the word after them are marked as caption starts.
 */
export function replace_in_captions(
  words: Word[],
  wordsPerCaption: unknown,
  findText: string,
  replacement: string,
  options: FindOptions,
): { words: Word[]; count: number } {
  const pattern = find_pattern(findText, options);
  if (!pattern) return { words, count: 0 };
  const captions = group_captions(words, wordsPerCaption);
  const matches = scan_captions(captions, pattern);
  if (matches.length === 0) return { words, count: 0 };
  let out = words.slice();
  let count = 0;
  for (const m of matches.slice().reverse()) {
    count += m.count;
    const firstWord = out[m.startIndex];
    let change = 0;
    for (const c of m.clusters.slice().reverse()) {
      const old = out.slice(c.first, c.last + 1);
      const fresh = replace_cluster(old, c, replacement);
      out.splice(c.first, old.length, ...fresh);
      change += fresh.length - old.length;
    }
    if (change === 0) continue;
    const caption = captions[m.caption];
    const following = caption.startIndex + caption.words.length + change;
    const captionHasWords = following > m.startIndex;
    if (captionHasWords) {
      const head = { ...out[m.startIndex], line_start: true as const };
      // A caption whose opening words were all removed keeps its own style and anchor.
      for (const mark of ["line_style", "line_pos"] as const) {
        if (firstWord[mark] !== undefined && head[mark] === undefined) Object.assign(head, { [mark]: firstWord[mark] });
      }
      out[m.startIndex] = head;
    }
    if (following < out.length) out[following] = { ...out[following], line_start: true };
  }
  return { words: out, count };
}

/** The find bar's status line. */
export function find_status(findText: string, result: FindResult): string {
  if (findText.length === 0) return "Type to find in the captions";
  if (result.count === 0) return "No matches";
  const lines = result.captions.length;
  return `${result.count} ${result.count === 1 ? "match" : "matches"} in ${lines} ${lines === 1 ? "line" : "lines"}`;
}

/**
 * The caption to go to from `from` (the selected or active caption, null for none): the next
 * caption with a match after it, wrapping to the first, or the previous one, wrapping to the last.
 */
export function step_match(captions: readonly number[], from: number | null, forward: boolean): number | null {
  if (captions.length === 0) return null;
  if (forward) return captions.find((c) => from === null || c > from) ?? captions[0];
  const before = from === null ? [] : captions.filter((c) => c < from);
  return before.length > 0 ? before[before.length - 1] : captions[captions.length - 1];
}
