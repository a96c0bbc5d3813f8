// The searchable list of every editor action, panel, template and animation.
import { Fragment, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { PaletteCommand } from "./palette_commands";
import { filter_palette, palette_empty_text, palette_move } from "./palette_match";
import "./palette.css";

export interface CommandPaletteProps {
  commands: readonly PaletteCommand[];
  onClose: () => void;
}

export function CommandPalette({ commands, onClose }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const rows = useMemo(() => filter_palette(commands, query), [commands, query]);
  const current = Math.min(active, Math.max(0, rows.length - 1));
  const activeRow = rows[current];

  useEffect(() => search.current?.focus(), []);
  useEffect(() => {
    if (!activeRow) return;
    const row = list.current?.querySelector<HTMLElement>(`[data-row="${current}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [activeRow, current]);

  const runCommand = (command: PaletteCommand | undefined) => {
    if (!command || command.disabled) return;
    onClose();
    command.run();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setActive(palette_move(current, e.key, rows.length));
    } else if (e.key === "Enter") {
      e.preventDefault();
      runCommand(activeRow);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  };
  const onOverlay = (e: MouseEvent) => {
    if (e.target === e.currentTarget) onClose();
  };
  /**
   * Whether a mouse move really moved the pointer. The web view also sends a move, at the old
   * position and with no movement, when the list scrolls under a pointer that stands still; that
   * one must not take the active row away from the arrow keys or from a new query's first row.
   */
  const pointerMoved = (e: MouseEvent) => {
    const last = pointer.current;
    pointer.current = { x: e.clientX, y: e.clientY };
    if (last) return last.x !== e.clientX || last.y !== e.clientY;
    return e.movementX !== 0 || e.movementY !== 0;
  };

  return (
    <div className="sheet-overlay palette-overlay" data-testid="palette-overlay" onMouseDown={onOverlay} onMouseMove={pointerMoved}>
      {/* Focusable, so a click on a heading or the footer keeps the keys in the palette. */}
      <div className="command-palette" role="dialog" aria-modal="true" aria-label="Command palette" tabIndex={-1} onKeyDown={onKeyDown}>
        <div className="palette-search">
          <input
            ref={search}
            className="palette-input"
            type="text"
            value={query}
            placeholder="Search actions, templates, animations…"
            aria-label="Search commands"
            aria-controls="palette-list"
            aria-activedescendant={activeRow ? `palette-${activeRow.id}` : undefined}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => {
              setQuery(e.target.value);
              setActive(0);
            }}
          />
          <kbd className="key-cap">Esc</kbd>
        </div>
        <div ref={list} className="palette-list" role="listbox" id="palette-list" aria-label="Commands">
          {rows.length === 0 && <div className="palette-empty">{palette_empty_text(query)}</div>}
          {rows.map((c, i) => (
            <Fragment key={`${i}:${c.id}`}>
              {(i === 0 || rows[i - 1].group !== c.group) && (
                <div className="palette-group" role="presentation">
                  {c.group}
                </div>
              )}
              <div
                id={`palette-${c.id}`}
                data-row={i}
                role="option"
                aria-selected={i === current}
                aria-disabled={c.disabled || undefined}
                className={`palette-row${i === current ? " active" : ""}${c.disabled ? " disabled" : ""}`}
                onMouseMove={(e) => {
                  e.stopPropagation();
                  if (pointerMoved(e) && i !== current) setActive(i);
                }}
                onClick={() => runCommand(c)}
              >
                <span className="palette-label">{c.label}</span>
                {c.hint && <span className="palette-hint">{c.hint}</span>}
                {c.keys && <kbd className="key-cap">{c.keys}</kbd>}
              </div>
            </Fragment>
          ))}
        </div>
        <footer className="palette-foot">
          <span>
            <kbd className="key-cap">↑</kbd>
            <kbd className="key-cap">↓</kbd> move
          </span>
          <span>
            <kbd className="key-cap">Enter</kbd> run
          </span>
          <span>
            <kbd className="key-cap">?</kbd> all shortcuts
          </span>
        </footer>
      </div>
    </div>
  );
}
