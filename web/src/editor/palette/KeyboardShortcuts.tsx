// The help sheet listing the editor's keyboard map.
import { useEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { Icon } from "../../shell/Icon";
import { SHORTCUT_GROUPS } from "./keymap";
import "./palette.css";

export interface KeyboardShortcutsProps {
  onClose: () => void;
}

export function KeyboardShortcuts({ onClose }: KeyboardShortcutsProps) {
  const closeButton = useRef<HTMLButtonElement>(null);
  useEffect(() => closeButton.current?.focus(), []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape" || e.key === "?") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  };
  const onOverlay = (e: MouseEvent) => {
    if (e.target === e.currentTarget) onClose();
  };

  return (
    <div className="sheet-overlay" data-testid="shortcuts-overlay" onMouseDown={onOverlay}>
      {/* Focusable, so a click on its text keeps the focus (and Escape) in the sheet. */}
      <div className="shortcut-sheet" role="dialog" aria-modal="true" aria-label="Keyboard shortcuts" tabIndex={-1} onKeyDown={onKeyDown}>
        <header className="sheet-head">
          <h2 className="sheet-title">Keyboard shortcuts</h2>
          <button ref={closeButton} type="button" className="icon-btn sm" aria-label="Close" title="Close" onClick={onClose}>
            <Icon name="close" size={14} />
          </button>
        </header>
        <div className="shortcut-groups">
          {SHORTCUT_GROUPS.map((g) => (
            <section key={g.group} className="shortcut-group">
              <h3 className="shortcut-group-title">{g.group}</h3>
              {g.rows.map((r) => (
                <div key={r.keys} className="shortcut-row">
                  <kbd className="key-cap">{r.keys}</kbd>
                  <span className="shortcut-text">{r.text}</span>
                </div>
              ))}
            </section>
          ))}
        </div>
        <footer className="sheet-foot">Letter keys work while no text box has the cursor.</footer>
      </div>
    </div>
  );
}
