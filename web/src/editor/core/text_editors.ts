// Rules of the caption and sentence editors: which lines count as edited, what Apply hands over,
// and when an edit must be refused because the transcript changed while the dialog was open.
import { caption_text, type Caption } from "../../captions";
import type { SentenceRow } from "./sentences";

/** Height of one caption editor row, in pixels. */
export const LINE_ROW = 44;
/** Rows drawn above and below the visible part of the caption editor. */
export const LINE_OVERSCAN = 6;
/** Rows drawn before the list has been measured. */
export const FIRST_LINES = 40;

const lines_word = (n: number) => (n === 1 ? "line" : "lines");

export function opening_lines(captions: readonly Caption[]): string[] {
  return captions.map((c) => caption_text(c));
}

export function line_edited(line: string, caption: Caption | undefined): boolean {
  return caption !== undefined && line.trim() !== caption_text(caption).trim();
}

export function edited_count(lines: readonly string[], captions: readonly Caption[]): number {
  let n = 0;
  for (let i = 0; i < lines.length; i++) if (line_edited(lines[i], captions[i])) n++;
  return n;
}

/** "12 lines · 2 edited". */
export function lines_count_text(count: number, edited: number): string {
  const base = `${count} ${lines_word(count)}`;
  return edited > 0 ? `${base} · ${edited} edited` : base;
}

export function save_label(edited: number): string {
  return edited > 0 ? `Save ${edited} ${lines_word(edited)}` : "Save";
}

export function discard_question(edited: number): string {
  return `Close without keeping ${edited} edited ${lines_word(edited)}?`;
}

export const CAPTIONS_CHANGED = "The captions changed while this window was open. Close it and open it again to edit them.";

/** The captions still have the words and grouping they had when the dialog opened. */
export function same_captions(opened: readonly Caption[], current: readonly Caption[]): boolean {
  if (opened.length !== current.length) return false;
  return opened.every((c, i) => c.startIndex === current[i].startIndex && caption_text(c) === caption_text(current[i]));
}

export type LinesToApply = { lines: (string | null)[] } | { refused: string };

/**
 * What Apply hands to the editor: the lines edited since opening, null for the others; refused
 * when the captions are no longer those the lines were written against.
 */
export function lines_to_apply(opened: readonly Caption[], current: readonly Caption[], lines: readonly string[]): LinesToApply {
  if (!same_captions(opened, current)) return { refused: CAPTIONS_CHANGED };
  return { lines: opened.map((c, i) => (line_edited(lines[i] ?? "", c) ? lines[i] : null)) };
}

export const SENTENCE_CHANGED = "The transcript changed while you were editing, so that sentence was not changed.";

export interface SentenceCell {
  index: number;
  translation: boolean;
  /** The row and cell text when editing began. */
  row: SentenceRow;
  before: string;
}

export type SentenceSave = { apply: { index: number; text: string; translation: boolean } } | { skip: true } | { refused: string };

/**
 * Saving one sentence cell: an empty or unchanged text saves nothing; a row that no longer is the
 * one being edited (the transcript changed meanwhile) refuses the edit.
 */
export function sentence_save(cell: SentenceCell, text: string, rows: readonly SentenceRow[], cellText: (index: number) => string): SentenceSave {
  const value = text.trim();
  if (value === "" || value === cell.before.trim()) return { skip: true };
  const now = rows[cell.index];
  const same = now !== undefined && now.text === cell.row.text && now.start === cell.row.start && now.end === cell.row.end && cellText(cell.index) === cell.before;
  if (!same) return { refused: SENTENCE_CHANGED };
  return { apply: { index: cell.index, text: value, translation: cell.translation } };
}
