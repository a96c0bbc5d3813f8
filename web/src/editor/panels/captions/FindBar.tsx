// Find and replace across the captions: the fields, options, status and stepping buttons.
import { useEffect, useRef, type KeyboardEvent } from "react";
import { Icon } from "../../../shell/Icon";
import { find_status, type FindOptions, type FindResult } from "../../core/find";
import "../panels.css";

export interface FindBarProps {
  findText: string;
  onFindTextChange: (text: string) => void;
  replaceText: string;
  onReplaceTextChange: (text: string) => void;
  options: FindOptions;
  onOptionsChange: (options: FindOptions) => void;
  result: FindResult;
  /** Go to the next (true) or previous line with a match. */
  onStep: (forward: boolean) => void;
  onReplaceAll: () => void;
  onClose: () => void;
}

export function FindBar(props: FindBarProps) {
  const { findText, replaceText, options, result, onStep, onClose } = props;
  const findField = useRef<HTMLInputElement>(null);
  const hasMatch = result.count > 0;

  useEffect(() => findField.current?.focus(), []);

  const barKeys = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    onClose();
  };
  const findKeys = (e: KeyboardEvent) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    onStep(!e.shiftKey);
  };
  const replaceKeys = (e: KeyboardEvent) => {
    if (e.key !== "Enter" || !(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    if (hasMatch) props.onReplaceAll();
  };
  const option = (key: keyof FindOptions, label: string, title: string) => (
    <button
      type="button"
      className={options[key] ? "icon-btn sm active" : "icon-btn sm"}
      aria-pressed={options[key]}
      title={title}
      onClick={() => props.onOptionsChange({ ...options, [key]: !options[key] })}
    >
      {label}
    </button>
  );

  return (
    <div className="find-bar" role="search" onKeyDown={barKeys}>
      <div className="find-row">
        <input
          ref={findField}
          className="field"
          placeholder="Find"
          aria-label="Find"
          value={findText}
          onChange={(e) => props.onFindTextChange(e.target.value)}
          onKeyDown={findKeys}
        />
        {option("matchCase", "Aa", "Match case")}
        {option("wholeWord", "ab", "Whole word")}
      </div>
      <div className="find-row">
        <input
          className="field"
          placeholder="Replace with"
          aria-label="Replace with"
          value={replaceText}
          onChange={(e) => props.onReplaceTextChange(e.target.value)}
          onKeyDown={replaceKeys}
        />
        <button
          type="button"
          className="btn sm"
          disabled={!hasMatch}
          title="Replace every match (Ctrl+Enter). One Ctrl+Z undoes it."
          onClick={props.onReplaceAll}
        >
          Replace all
        </button>
      </div>
      <div className="find-row">
        <span className="find-status grow" role="status">
          {find_status(findText, result)}
        </span>
        <button type="button" className="icon-btn sm" title="Previous line (Shift+Enter)" aria-label="Previous match" disabled={!hasMatch} onClick={() => onStep(false)}>
          <Icon name="chevron-up" size={14} />
        </button>
        <button type="button" className="icon-btn sm" title="Next line (Enter)" aria-label="Next match" disabled={!hasMatch} onClick={() => onStep(true)}>
          <Icon name="chevron-down" size={14} />
        </button>
        <button type="button" className="icon-btn sm" title="Close (Esc)" aria-label="Close find and replace" onClick={onClose}>
          <Icon name="close" size={14} />
        </button>
      </div>
    </div>
  );
}
