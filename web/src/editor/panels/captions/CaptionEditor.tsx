// The caption editor: every caption as one line of text over a windowed list; the edited lines
// are applied together.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { insert_line_break, type Caption } from "../../../captions";
import { Icon } from "../../../shell/Icon";
import { active_caption } from "./captions_panel";
import { centred_offset, list_window, type ListWindow } from "./list_window";
import {
  FIRST_LINES,
  LINE_OVERSCAN,
  LINE_ROW,
  discard_question,
  edited_count,
  line_edited,
  lines_count_text,
  lines_to_apply,
  opening_lines,
  save_label,
} from "../../core/text_editors";
import { clock_time } from "../../core/time_texts";
import "../panels.css";

export interface CaptionEditorProps {
  captions: Caption[];
  rtl: boolean;
  currentTime: number;
  onSeek: (seconds: number) => void;
  /** One entry per caption: the edited text, or null for a line left as it was. */
  onApply: (lines: (string | null)[]) => void;
  onClose: () => void;
}

export function CaptionEditor({ captions, rtl, currentTime, onSeek, onApply, onClose }: CaptionEditorProps) {
  // The captions at opening are the reference for "edited" and for Apply.
  const [opened] = useState(captions);
  const [lines, setLines] = useState(() => opening_lines(captions));
  const [view, setView] = useState<ListWindow>({ first: 0, end: Math.min(FIRST_LINES, captions.length) });
  const [asking, setAsking] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const fields = useRef(new Map<number, HTMLInputElement>());
  const pendingFocus = useRef<number | null>(null);
  const pendingCaret = useRef<number | null>(null);
  // The line that last had the focus: "Keep editing" goes back to it.
  const lastLine = useRef(0);
  // The element inside the dialog that has the focus (a line or a time button).
  const focused = useRef<Element | null>(null);
  const dialog = useRef<HTMLDivElement>(null);

  const edited = edited_count(lines, opened);
  const active = active_caption(opened, currentTime);

  const measure = () => {
    const el = body.current;
    if (el) setView(list_window(el.scrollTop, el.clientHeight, LINE_ROW, LINE_OVERSCAN, opened.length));
  };

  /** Brings line i into view (in the middle when it is outside) and focuses it once it is drawn. */
  const goTo = (i: number) => {
    if (i < 0 || i >= opened.length) return;
    const el = body.current;
    if (el) {
      const top = i * LINE_ROW;
      if (top < el.scrollTop || top + LINE_ROW > el.scrollTop + el.clientHeight) el.scrollTop = centred_offset(i, LINE_ROW, el.clientHeight);
      measure();
    }
    pendingFocus.current = i;
    focusPending();
  };

  const focusPending = () => {
    const i = pendingFocus.current;
    const field = i === null ? undefined : fields.current.get(i);
    if (!field) return;
    pendingFocus.current = null;
    field.focus();
    if (pendingCaret.current !== null) {
      field.setSelectionRange(pendingCaret.current, pendingCaret.current);
      pendingCaret.current = null;
    }
  };

  useLayoutEffect(() => {
    const start = active > 0 ? active : 0;
    const el = body.current;
    if (el && active > 0) el.scrollTop = centred_offset(active, LINE_ROW, el.clientHeight);
    measure();
    pendingFocus.current = start;
    lastLine.current = start;
    // Opening only: later playhead moves do not move the focus.
  }, []);
  useEffect(focusPending);
  // A focused row that scrolls out of the drawn rows is removed with its focus; the dialog takes
  // the focus instead, so that its keys (Escape) still work.
  useLayoutEffect(() => {
    const el = focused.current;
    if (!el || el.isConnected) return;
    focused.current = null;
    if (!dialog.current?.contains(document.activeElement)) dialog.current?.focus();
  });

  const requestClose = () => {
    if (edited === 0) onClose();
    else setAsking(true);
  };

  const apply = () => {
    const out = lines_to_apply(opened, captions, lines);
    if ("refused" in out) {
      setRefusal(out.refused);
      return;
    }
    onApply(out.lines);
    onClose();
  };

  const dialogKeys = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape") {
      e.preventDefault();
      requestClose();
    }
  };

  const fieldKeys = (e: KeyboardEvent<HTMLInputElement>, i: number) => {
    const ctrl = e.ctrlKey || e.metaKey;
    if (e.key === "Enter" && e.altKey) {
      e.preventDefault();
      const input = e.currentTarget;
      const out = insert_line_break(lines[i], input.selectionStart ?? lines[i].length, input.selectionEnd ?? lines[i].length);
      setLine(i, out.text);
      pendingCaret.current = out.caret;
      pendingFocus.current = i;
    } else if (e.key === "Enter" || (ctrl && (e.key === "ArrowDown" || e.key === "ArrowUp"))) {
      e.preventDefault();
      goTo(e.key === "ArrowUp" || (e.key === "Enter" && e.shiftKey) ? i - 1 : i + 1);
    }
  };

  const setLine = (i: number, text: string) =>
    setLines((all) => {
      const next = all.slice();
      next[i] = text;
      return next;
    });

  return (
    <div className="text-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && requestClose()} onKeyDown={dialogKeys}>
      {/* Focusable, so a click on its text keeps the focus (and Escape) in the dialog. */}
      <div
        className="text-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Caption editor"
        tabIndex={-1}
        ref={dialog}
        onFocus={(e) => (focused.current = e.target)}
      >
        <div className="text-dialog-head">
          <h2 className="text-dialog-title">Caption editor</h2>
          <span className="text-dialog-count">{lines_count_text(opened.length, edited)}</span>
          <span className="text-dialog-hint" />
          <button type="button" className="icon-btn" title="Close (Esc)" aria-label="Close" onClick={requestClose}>
            <Icon name="close" size={16} />
          </button>
        </div>
        <div className="text-dialog-body" ref={body} onScroll={measure} data-testid="caption-lines">
          <div style={{ height: view.first * LINE_ROW }} />
          {opened.slice(view.first, view.end).map((caption, k) => {
            const i = view.first + k;
            const classes = ["line-row", i === active ? "active" : "", line_edited(lines[i], caption) ? "edited" : ""].filter(Boolean).join(" ");
            return (
              <div key={i} className={classes}>
                <span className="line-num">{i + 1}</span>
                <button type="button" className="time-btn" title="Play from here" onClick={() => onSeek(caption.start)}>
                  {clock_time(caption.start)}
                </button>
                <input
                  ref={(el) => {
                    if (el) fields.current.set(i, el);
                    else fields.current.delete(i);
                  }}
                  className="field"
                  aria-label={`Caption line ${i + 1}`}
                  dir={rtl ? "rtl" : undefined}
                  value={lines[i]}
                  onChange={(e) => setLine(i, e.target.value)}
                  onFocus={() => {
                    lastLine.current = i;
                    setAsking(false);
                  }}
                  onKeyDown={(e) => fieldKeys(e, i)}
                />
              </div>
            );
          })}
          <div style={{ height: Math.max(0, opened.length - view.end) * LINE_ROW }} />
        </div>
        <div className="text-dialog-foot">
          {asking ? (
            <>
              <span className="grow" role="alert">
                {discard_question(edited)}
              </span>
              <button
                type="button"
                className="btn"
                onClick={() => {
                  setAsking(false);
                  goTo(lastLine.current);
                }}
              >
                Keep editing
              </button>
              <button type="button" className="btn danger" onClick={onClose}>
                Discard
              </button>
            </>
          ) : (
            <>
              <span className="grow">
                {refusal ? (
                  <span className="note warn" role="alert">
                    {refusal}
                  </span>
                ) : (
                  <>
                    <kbd>Enter</kbd> next line · <kbd>Alt</kbd>+<kbd>Enter</kbd> line break (↵) · <kbd>Esc</kbd> close · a line left blank is kept as it was
                  </>
                )}
              </span>
              <button type="button" className="btn" onClick={requestClose}>
                Cancel
              </button>
              <button type="button" className="btn accent" disabled={edited === 0 || refusal !== null} onClick={apply}>
                {save_label(edited)}
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
