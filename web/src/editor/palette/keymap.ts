// The editor's keyboard map as a pure function: a key press and what the editor can do now give
// the action to run and whether the press's default action is suppressed.

export interface KeyPress {
  key: string;
  /** The physical key position ("KeyS", "Space", "Comma"). */
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface KeyContext {
  /** The focus is in an input, a text area, a select element or an editable element. */
  inTextField: boolean;
  /** The focus is in a field that keeps its own undo (a text box): sliders, check boxes and menus have none. */
  inEditableField: boolean;
  /** A dialog that handles its own keys is open (export, caption editor, sentence editor, palette, sheet). */
  dialogOpen: boolean;
  hasMedia: boolean;
  hasWords: boolean;
  exporting: boolean;
  transcribing: boolean;
  /** The cleaned preview sound is ready to be compared with the original. */
  enhancedReady: boolean;
}

export type KeyAction =
  | { type: "palette" }
  | { type: "undo" }
  | { type: "redo" }
  | { type: "export" }
  | { type: "find" }
  | { type: "save-subtitles"; format: "srt" }
  | { type: "save-now" }
  | { type: "shortcuts" }
  | { type: "play-pause" }
  | { type: "seek"; seconds: number }
  | { type: "frame"; frames: number }
  | { type: "caption"; direction: -1 | 1 }
  | { type: "go-to"; where: "start" | "end" }
  | { type: "clear-selection" }
  | { type: "split" }
  | { type: "merge" }
  | { type: "hero"; add: boolean }
  | { type: "line-break" }
  | { type: "toggle-hearing" }
  | { type: "delete" };

export interface KeyResult {
  action: KeyAction | null;
  preventDefault: boolean;
}

const IGNORED: KeyResult = { action: null, preventDefault: false };
const run = (action: KeyAction | null): KeyResult => ({ action, preventDefault: true });

interface FocusedElement {
  tagName?: string;
  isContentEditable?: boolean;
  /** An input's type. */
  type?: string;
}

export function is_text_field(element: FocusedElement | null | undefined): boolean {
  if (!element) return false;
  const tag = (element.tagName ?? "").toUpperCase();
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || element.isContentEditable === true;
}

const TYPED_INPUTS = new Set(["", "text", "search", "url", "tel", "email", "password", "number"]);

/** A field where text is typed, which undoes its own typing. */
export function is_editable_field(element: FocusedElement | null | undefined): boolean {
  if (!element) return false;
  const tag = (element.tagName ?? "").toUpperCase();
  if (tag === "TEXTAREA" || element.isContentEditable === true) return true;
  return tag === "INPUT" && TYPED_INPUTS.has((element.type ?? "").toLowerCase());
}

/** Ctrl stands for Ctrl or Meta; the first matching rule acts and the press goes no further. */
export function key_action(press: KeyPress, ctx: KeyContext): KeyResult {
  if (ctx.dialogOpen) return IGNORED;
  const ctrl = press.ctrlKey || press.metaKey;
  const { key, code, shiftKey: shift } = press;

  if (ctrl) {
    if (!shift && (key === "k" || key === "K")) return run({ type: "palette" });
    const isUndo = !shift && key === "z";
    const isRedo = key === "y" || (shift && (key === "Z" || key === "z"));
    // Inside a text box its own undo applies, so the press passes through untouched; a slider,
    // check box or menu has none, so the project's undo runs there.
    if (isUndo || isRedo) return ctx.inEditableField ? IGNORED : run({ type: isUndo ? "undo" : "redo" });
    if (key === "e") {
      const can = ctx.hasMedia && ctx.hasWords && !ctx.exporting && !ctx.transcribing;
      return run(can ? { type: "export" } : null);
    }
    if (!shift && (key === "h" || key === "H")) return run(ctx.hasWords ? { type: "find" } : null);
    if (key === "s" || key === "S") {
      if (shift) return run(ctx.hasWords ? { type: "save-subtitles", format: "srt" } : null);
      return run({ type: "save-now" });
    }
  }

  if (ctrl || press.altKey || ctx.inTextField) return IGNORED;
  if (key === "?") return run({ type: "shortcuts" });
  switch (code) {
    case "Space":
    case "KeyK":
      return run({ type: "play-pause" });
    case "Comma":
    case "Period":
      return run({ type: "frame", frames: (code === "Comma" ? -1 : 1) * (shift ? 10 : 1) });
    case "KeyS":
      return run({ type: "split" });
    case "KeyM":
      return run({ type: "merge" });
    case "KeyH":
      return run({ type: "hero", add: shift });
    case "KeyB":
      return run({ type: "line-break" });
    case "KeyE":
      return run(ctx.enhancedReady ? { type: "toggle-hearing" } : null);
  }
  switch (key) {
    case "ArrowLeft":
    case "ArrowRight":
      return run({ type: "seek", seconds: (key === "ArrowLeft" ? -1 : 1) * (shift ? 5 : 1) });
    case "ArrowUp":
    case "ArrowDown":
      return run({ type: "caption", direction: key === "ArrowUp" ? -1 : 1 });
    case "Home":
    case "End":
      return run({ type: "go-to", where: key === "Home" ? "start" : "end" });
    case "Escape":
      return { action: { type: "clear-selection" }, preventDefault: false };
    case "Delete":
    case "Backspace":
      return run({ type: "delete" });
  }
  return IGNORED;
}

/** The playhead after a seek by keys, clamped to the media. */
export function seek_by(time: number, seconds: number, duration: number): number {
  return Math.min(Math.max(0, time + seconds), Math.max(0, duration));
}

export interface ShortcutRow {
  keys: string;
  text: string;
}

/** The help sheet's list of the map above, by group, as it is displayed. */
export const SHORTCUT_GROUPS: readonly { group: string; rows: readonly ShortcutRow[] }[] = [
  {
    group: "Playback",
    rows: [
      { keys: "Space or K", text: "Play and pause" },
      { keys: "← →", text: "Back or forward 1 second (Shift: 5)" },
      { keys: ", .", text: "One frame back or forward (Shift: ten)" },
      { keys: "Home End", text: "Go to the start or the end" },
      { keys: "E", text: "Compare the original and cleaned sound" },
    ],
  },
  {
    group: "Captions",
    rows: [
      { keys: "↑ ↓", text: "Previous or next caption" },
      { keys: "S", text: "Split the caption at the playhead" },
      { keys: "M", text: "Merge with the next caption" },
      { keys: "Del", text: "Delete the selected caption" },
      { keys: "H", text: "Make the word at the playhead the hero (Shift: add to it)" },
      { keys: "B", text: "Break the line before the word at the playhead" },
      { keys: "Esc", text: "Clear the selection" },
    ],
  },
  {
    group: "Project",
    rows: [
      { keys: "Ctrl+K", text: "Search actions, templates and animations" },
      { keys: "Ctrl+Z", text: "Undo" },
      { keys: "Ctrl+Y", text: "Redo" },
      { keys: "Ctrl+H", text: "Find and replace" },
      { keys: "Ctrl+S", text: "Save the project now" },
      { keys: "Ctrl+Shift+S", text: "Save subtitles as SRT" },
      { keys: "Ctrl+E", text: "Export the video" },
      { keys: "?", text: "Show this list" },
    ],
  },
];
