// Repair of stored words: whatever a damaged project file holds, the words that come out are
// safe to group, draw and export.
import { DEFAULT_CONFIDENCE } from "./model";
import { clean_partial_style } from "./style";
import type { Word } from "./types";

function is_plain_object(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * One stored word made sound: text a string, finite times with start at most end, confidence in
 * 0..1, marks of the wrong type removed. Null for a value that is not a word object at all. A word
 * that needs nothing keeps its object.
 */
export function normalize_word(value: unknown): Word | null {
  if (!is_plain_object(value)) return null;
  const fixes: Record<string, unknown> = {};
  const drop: string[] = [];
  const text = value.text;
  if (typeof text !== "string") {
    fixes.text = typeof text === "number" || typeof text === "boolean" || typeof text === "bigint" ? String(text) : "";
  }
  const start = finite(value.start) ? value.start : 0;
  const end = finite(value.end) ? Math.max(start, value.end) : start;
  if (start !== value.start) fixes.start = start;
  if (end !== value.end) fixes.end = end;
  const confidence = finite(value.confidence) ? Math.min(1, Math.max(0, value.confidence)) : DEFAULT_CONFIDENCE;
  if (confidence !== value.confidence) fixes.confidence = confidence;
  for (const mark of ["hero", "row_break", "line_start"]) {
    if (mark in value && value[mark] !== true) drop.push(mark);
  }
  if ("line_style" in value) {
    if (!is_plain_object(value.line_style)) drop.push("line_style");
    else {
      const cleaned = clean_partial_style(value.line_style);
      if (cleaned !== value.line_style) fixes.line_style = cleaned;
    }
  }
  if ("line_pos" in value) {
    const pos = value.line_pos;
    if (!is_plain_object(pos) || !finite(pos.x) || !finite(pos.y)) drop.push("line_pos");
  }
  if (Object.keys(fixes).length === 0 && drop.length === 0) return value as unknown as Word;
  const out: Record<string, unknown> = { ...value, ...fixes };
  for (const key of drop) delete out[key];
  return out as unknown as Word;
}

/** A stored word list with non-words dropped and every word repaired; null when not a list. */
export function normalize_words(value: unknown): Word[] | null {
  if (!Array.isArray(value)) return null;
  let changed = false;
  const out: Word[] = [];
  for (const item of value) {
    const word = normalize_word(item);
    if (word !== item) changed = true;
    if (word) out.push(word);
  }
  return changed ? out : (value as Word[]);
}
