import { useEffect, useRef, useState } from "react";
import { useEditGesture } from "./edit_gesture";
import { read_storage_json, write_storage } from "./settings/storage";
import { useEscape } from "./dialog_keys";

export const colour_swatches = [
  "#FFFFFF", "#000000", "#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#FF00FF", "#00FFFF",
  "#FFD700", "#FF6B35", "#E040FB", "#00BFFF", "#3FB950", "#F85149", "#58A6FF", "#FF4500",
  "#FFE66D", "#FF6B6B", "#4ECDC4", "#7C83FD", "#9B59B6", "#E74C3C", "#2ECC71", "#1A1A2E",
];

export const RECENT_COLOURS_KEY = "lirvane_recent_colors";
const MAX_RECENT = 8;

export function load_recent_colours(): string[] {
  const value = read_storage_json(RECENT_COLOURS_KEY);
  return Array.isArray(value) ? value.filter((c): c is string => typeof c === "string") : [];
}

/** The colour first, earlier entries equal to it (ignoring case) removed, at most eight. */
export function push_recent_colour(list: string[], colour: string): string[] {
  const lower = colour.toLowerCase();
  return [colour, ...list.filter((c) => c.toLowerCase() !== lower)].slice(0, MAX_RECENT);
}

/** The colour a typed hexadecimal text commits to, or null when it is not six hexadecimal digits. */
export function parse_hex_entry(text: string): string | null {
  const trimmed = text.trim();
  if (/^#[0-9a-fA-F]{6}$/.test(trimmed)) return trimmed;
  if (/^[0-9a-fA-F]{6}$/.test(trimmed)) return `#${trimmed}`;
  return null;
}

export function ColorPicker({
  value,
  onChange,
  label,
  id,
}: {
  value: string;
  onChange: (colour: string) => void;
  label: string;
  id: string;
}) {
  const [open, setOpen] = useState(false);
  const [field, setField] = useState(value);
  const [recent, setRecent] = useState<string[]>(load_recent_colours);
  const root = useRef<HTMLDivElement>(null);
  const spectrum = useRef<HTMLInputElement>(null);
  // One pick from the chooser is one undo step in the editor.
  const spectrumGesture = useEditGesture("field");
  const chooseRef = useRef<(colour: string, remember: boolean) => void>(() => {});

  useEffect(() => setField(value), [value]);
  useEscape(open, () => setOpen(false));

  useEffect(() => {
    if (!open) return;
    const close = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);

  // Every choice reaches the caller; the recent list records the colour the user settles on.
  const choose = (colour: string, remember: boolean) => {
    onChange(colour);
    setField(colour);
    if (remember) {
      setRecent((list) => {
        const next = push_recent_colour(list, colour);
        write_storage(RECENT_COLOURS_KEY, JSON.stringify(next));
        return next;
      });
    }
  };

  chooseRef.current = choose;

  // React reports every colour the spectrum passes through as a change; the native "change"
  // event fires once, when the user lets go, and only that one is remembered.
  useEffect(() => {
    const input = spectrum.current;
    if (!open || !input) return;
    const committed = () => chooseRef.current(input.value, true);
    input.addEventListener("change", committed);
    return () => input.removeEventListener("change", committed);
  }, [open]);

  const commitField = () => {
    const colour = parse_hex_entry(field);
    if (colour) choose(colour, true);
  };

  const swatch = (colour: string, key: string) => (
    <button
      key={key}
      type="button"
      className={colour.toLowerCase() === value.toLowerCase() ? "swatch active" : "swatch"}
      style={{ background: colour }}
      title={colour}
      onClick={() => choose(colour, true)}
    />
  );

  return (
    <div className="color-picker" ref={root}>
      <div className="color-picker-row">
        <span className="color-picker-label">{label}</span>
        <button
          type="button"
          className="color-trigger"
          title={`${label}: ${value}`}
          onClick={() => setOpen((o) => !o)}
        >
          <span className="swatch-preview" style={{ background: value }} />
          <span className="color-value">{value}</span>
        </button>
      </div>
      {open && (
        <div className="color-panel">
          <label htmlFor={id} className="color-spectrum-label">
            Pick from spectrum
          </label>
          <input
            id={id}
            type="color"
            value={/^#[0-9a-fA-F]{6}$/.test(value) ? value.toLowerCase() : "#ffffff"}
            ref={spectrum}
            {...spectrumGesture}
            onChange={(e) => choose(e.target.value, false)}
          />
          <div className="color-hex-row">
            <span>#</span>
            <input
              className="field mono"
              value={field.replace(/^#/, "")}
              maxLength={6}
              placeholder="FFFFFF"
              aria-label={`${label} hex`}
              onChange={(e) => setField(`#${e.target.value}`)}
              onBlur={commitField}
              onKeyDown={(e) => {
                if (e.key === "Enter") commitField();
              }}
            />
          </div>
          <div className="color-heading">Swatches</div>
          <div className="swatch-grid">{colour_swatches.map((c) => swatch(c, c))}</div>
          {recent.length > 0 && (
            <>
              <div className="color-heading">Recent</div>
              <div className="swatch-grid">{recent.map((c, i) => swatch(c, `${c}-${i}`))}</div>
            </>
          )}
        </div>
      )}
    </div>
  );
}
