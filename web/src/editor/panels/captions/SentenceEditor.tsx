// The sentence editor: the transcript as sentences (beside their translation after one), each
// retyped in place and applied as soon as it is saved.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { Word } from "../../../captions";
import { Icon } from "../../../shell/Icon";
import { source_sentences, split_sentences, type SentenceRow } from "../../core/sentences";
import { sentence_save, type SentenceCell } from "../../core/text_editors";
import { sentence_length, sentence_time } from "../../core/time_texts";
import "../panels.css";

export interface SentenceEditorProps {
  /** The displayed words. */
  words: Word[];
  /** The original words. */
  originalWords: Word[];
  translatedSentences: Word[];
  currentTime: number;
  onSeek: (seconds: number) => void;
  onSentenceEdit: (index: number, text: string, translation: boolean) => void;
  hasTranslation: boolean;
  onClose: () => void;
}

const NO_TRANSLATION = "—";

type EditingCell = SentenceCell & { text: string };

export function SentenceEditor(props: SentenceEditorProps) {
  const { words, originalWords, translatedSentences, hasTranslation, currentTime, onClose } = props;
  const twoColumns = hasTranslation && translatedSentences.length > 0;
  const rows = useMemo<SentenceRow[]>(
    () => (twoColumns ? source_sentences(originalWords, translatedSentences) : split_sentences(words)),
    [twoColumns, originalWords, translatedSentences, words],
  );
  const [cell, setCellState] = useState<EditingCell | null>(null);
  // The cell being edited, read by the handlers: once saved or cancelled, a late blur finds none.
  const editing = useRef<EditingCell | null>(null);
  const setCell = (next: EditingCell | null) => {
    editing.current = next;
    setCellState(next);
  };
  const [notice, setNotice] = useState<string | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const dialog = useRef<HTMLDivElement>(null);

  // The dialog takes the focus on opening, so Esc closes it before anything in it is touched.
  useEffect(() => dialog.current?.focus(), []);

  const active = rows.findIndex((r) => r.start <= currentTime && currentTime <= r.end);
  const cellText = (index: number, translation: boolean) =>
    translation ? translatedSentences[index]?.text ?? NO_TRANSLATION : rows[index]?.text ?? "";

  useEffect(() => {
    const el = body.current;
    const row = el?.querySelector<HTMLElement>(`[data-row="${active}"]`);
    if (!el || !row) return;
    const top = row.offsetTop;
    if (top >= el.scrollTop && top + row.offsetHeight <= el.scrollTop + el.clientHeight) return;
    const target = Math.max(0, top - el.clientHeight / 3);
    if (typeof el.scrollTo === "function") el.scrollTo({ top: target, behavior: "smooth" });
    else el.scrollTop = target;
  }, [active]);

  const startEdit = (index: number, translation: boolean) => {
    if (translation && !translatedSentences[index]) return;
    const before = cellText(index, translation);
    setNotice(null);
    setCell({ index, translation, row: rows[index], before, text: before });
  };

  const save = () => {
    const current = editing.current;
    if (!current) return;
    const out = sentence_save(current, current.text, rows, (i) => cellText(i, current.translation));
    setCell(null);
    if ("apply" in out) props.onSentenceEdit(out.apply.index, out.apply.text, out.apply.translation);
    else if ("refused" in out) setNotice(out.refused);
  };

  // Ending an edit from the keyboard removes the text area; the focus goes back to the dialog so
  // that its keys (Escape) still work.
  const areaKeys = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      save();
      dialog.current?.focus();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      setCell(null);
      dialog.current?.focus();
    }
  };

  const dialogKeys = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape" && !editing.current) {
      e.preventDefault();
      onClose();
    }
  };

  // A click beside the dialog closes it before the text area could lose the focus, so the cell
  // being edited is saved first, as leaving the area would.
  const backdropDown = (e: MouseEvent) => {
    if (e.target !== e.currentTarget) return;
    save();
    onClose();
  };

  const textCell = (index: number, translation: boolean) => {
    if (cell && cell.index === index && cell.translation === translation) {
      return (
        <td className="sentence-text">
          <textarea
            rows={2}
            autoFocus
            aria-label={translation ? `Translation ${index + 1}` : `Sentence ${index + 1}`}
            value={cell.text}
            onChange={(e) => setCell({ ...cell, text: e.target.value })}
            onKeyDown={areaKeys}
            onBlur={save}
          />
        </td>
      );
    }
    return (
      <td className="sentence-text" onDoubleClick={() => startEdit(index, translation)}>
        {cellText(index, translation)}
      </td>
    );
  };

  return (
    <div className="text-dialog-backdrop" onMouseDown={backdropDown} onKeyDown={dialogKeys}>
      <div className="text-dialog" role="dialog" aria-modal="true" aria-label="Sentence Editor" tabIndex={-1} ref={dialog}>
        <div className="text-dialog-head">
          <h2 className="text-dialog-title">Sentence Editor</h2>
          <span className="text-dialog-count">{rows.length} sentences</span>
          <span className="text-dialog-hint">Double-click to edit · Press Esc to close</span>
          <button type="button" className="icon-btn" title="Close (Esc)" aria-label="Close" onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        {notice && (
          <p className="note warn sentence-notice" role="alert">
            {notice}
          </p>
        )}
        <div className="text-dialog-body" ref={body}>
          <table className="sentence-table">
            <thead>
              <tr>
                <th>#</th>
                <th>Time</th>
                {twoColumns ? (
                  <>
                    <th>Original</th>
                    <th>Translation</th>
                  </>
                ) : (
                  <th>Sentence</th>
                )}
              </tr>
            </thead>
            <tbody>
              {rows.map((row, i) => (
                <tr key={i} data-row={i} className={i === active ? "active" : undefined}>
                  <td className="line-num">{i + 1}</td>
                  <td>
                    <button
                      type="button"
                      className="time-btn"
                      title={`Seek to ${sentence_time(row.start)} (${sentence_length(row.end - row.start)})`}
                      onClick={() => props.onSeek(row.start)}
                    >
                      {sentence_time(row.start)}
                    </button>
                  </td>
                  {textCell(i, false)}
                  {twoColumns && textCell(i, true)}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </div>
    </div>
  );
}
