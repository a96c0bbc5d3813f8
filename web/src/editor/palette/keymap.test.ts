import { describe, expect, it } from "vitest";
import { is_editable_field, is_text_field, key_action, seek_by, type KeyAction, type KeyContext, type KeyPress } from "./keymap";

const READY: KeyContext = {
  inTextField: false,
  inEditableField: false,
  dialogOpen: false,
  hasMedia: true,
  hasWords: true,
  exporting: false,
  transcribing: false,
  enhancedReady: true,
};

type Mods = "" | "ctrl" | "meta" | "shift" | "ctrl+shift" | "alt";

function press(key: string, code: string, mods: Mods = ""): KeyPress {
  return {
    key,
    code,
    ctrlKey: mods.includes("ctrl"),
    metaKey: mods === "meta",
    shiftKey: mods.includes("shift"),
    altKey: mods === "alt",
  };
}

interface Row {
  name: string;
  key: string;
  code: string;
  mods?: Mods;
  ctx?: Partial<KeyContext>;
  action: KeyAction | null;
  prevent: boolean;
}

const rows: Row[] = [
  { name: "Ctrl+K opens the palette", key: "k", code: "KeyK", mods: "ctrl", action: { type: "palette" }, prevent: true },
  { name: "Meta+K counts as Ctrl", key: "k", code: "KeyK", mods: "meta", action: { type: "palette" }, prevent: true },
  { name: "Ctrl+Shift+K does not open the palette", key: "K", code: "KeyK", mods: "ctrl+shift", action: null, prevent: false },
  { name: "Ctrl+Z undoes", key: "z", code: "KeyZ", mods: "ctrl", action: { type: "undo" }, prevent: true },
  { name: "Ctrl+Y redoes", key: "y", code: "KeyY", mods: "ctrl", action: { type: "redo" }, prevent: true },
  { name: "Ctrl+Shift+Z redoes", key: "Z", code: "KeyZ", mods: "ctrl+shift", action: { type: "redo" }, prevent: true },
  { name: "Ctrl+Shift+z redoes", key: "z", code: "KeyZ", mods: "ctrl+shift", action: { type: "redo" }, prevent: true },
  { name: "Ctrl+Z in a text field is the field's own", key: "z", code: "KeyZ", mods: "ctrl", ctx: { inTextField: true, inEditableField: true }, action: null, prevent: false },
  { name: "Ctrl+Y in a text field is the field's own", key: "y", code: "KeyY", mods: "ctrl", ctx: { inTextField: true, inEditableField: true }, action: null, prevent: false },
  { name: "Ctrl+Shift+Z in a text field is the field's own", key: "Z", code: "KeyZ", mods: "ctrl+shift", ctx: { inTextField: true, inEditableField: true }, action: null, prevent: false },
  { name: "Ctrl+Z on a slider or menu undoes the project", key: "z", code: "KeyZ", mods: "ctrl", ctx: { inTextField: true }, action: { type: "undo" }, prevent: true },
  { name: "Ctrl+Y on a slider or menu redoes the project", key: "y", code: "KeyY", mods: "ctrl", ctx: { inTextField: true }, action: { type: "redo" }, prevent: true },
  { name: "Ctrl+E exports", key: "e", code: "KeyE", mods: "ctrl", action: { type: "export" }, prevent: true },
  { name: "Ctrl+E without media is swallowed", key: "e", code: "KeyE", mods: "ctrl", ctx: { hasMedia: false }, action: null, prevent: true },
  { name: "Ctrl+E while exporting is swallowed", key: "e", code: "KeyE", mods: "ctrl", ctx: { exporting: true }, action: null, prevent: true },
  { name: "Ctrl+E while transcribing is swallowed", key: "e", code: "KeyE", mods: "ctrl", ctx: { transcribing: true }, action: null, prevent: true },
  { name: "Ctrl+H opens find", key: "h", code: "KeyH", mods: "ctrl", action: { type: "find" }, prevent: true },
  { name: "Ctrl+H without words is swallowed", key: "h", code: "KeyH", mods: "ctrl", ctx: { hasWords: false }, action: null, prevent: true },
  { name: "Ctrl+S saves now", key: "s", code: "KeyS", mods: "ctrl", action: { type: "save-now" }, prevent: true },
  { name: "Ctrl+S saves from the find field", key: "s", code: "KeyS", mods: "ctrl", ctx: { inTextField: true }, action: { type: "save-now" }, prevent: true },
  { name: "Ctrl+S saves without words", key: "s", code: "KeyS", mods: "ctrl", ctx: { hasWords: false }, action: { type: "save-now" }, prevent: true },
  { name: "Ctrl+Shift+S saves SRT", key: "S", code: "KeyS", mods: "ctrl+shift", action: { type: "save-subtitles", format: "srt" }, prevent: true },
  { name: "Ctrl+Shift+S without words is swallowed", key: "S", code: "KeyS", mods: "ctrl+shift", ctx: { hasWords: false }, action: null, prevent: true },
  { name: "any key with a dialog open is left to the dialog", key: "s", code: "KeyS", mods: "ctrl", ctx: { dialogOpen: true }, action: null, prevent: false },
  { name: "? shows the sheet", key: "?", code: "Slash", mods: "shift", action: { type: "shortcuts" }, prevent: true },
  { name: "Space plays", key: " ", code: "Space", action: { type: "play-pause" }, prevent: true },
  { name: "K plays", key: "k", code: "KeyK", action: { type: "play-pause" }, prevent: true },
  { name: "letters go by position on another layout", key: "ы", code: "KeyS", action: { type: "split" }, prevent: true },
  { name: "S splits", key: "s", code: "KeyS", action: { type: "split" }, prevent: true },
  { name: "s typed in a field does not split", key: "s", code: "KeyS", ctx: { inTextField: true }, action: null, prevent: false },
  { name: "M merges", key: "m", code: "KeyM", action: { type: "merge" }, prevent: true },
  { name: "H makes the hero", key: "h", code: "KeyH", action: { type: "hero", add: false }, prevent: true },
  { name: "Shift+H adds to the hero", key: "H", code: "KeyH", mods: "shift", action: { type: "hero", add: true }, prevent: true },
  { name: "B breaks the line", key: "b", code: "KeyB", action: { type: "line-break" }, prevent: true },
  { name: "E switches the sound", key: "e", code: "KeyE", action: { type: "toggle-hearing" }, prevent: true },
  { name: "E without cleaned sound does nothing", key: "e", code: "KeyE", ctx: { enhancedReady: false }, action: null, prevent: true },
  { name: "Alt+S is not a shortcut", key: "s", code: "KeyS", mods: "alt", action: null, prevent: false },
  { name: "Left goes back 1 s", key: "ArrowLeft", code: "ArrowLeft", action: { type: "seek", seconds: -1 }, prevent: true },
  { name: "Shift+Right goes on 5 s", key: "ArrowRight", code: "ArrowRight", mods: "shift", action: { type: "seek", seconds: 5 }, prevent: true },
  { name: "comma steps a frame back", key: ",", code: "Comma", action: { type: "frame", frames: -1 }, prevent: true },
  { name: "Shift+full stop steps ten frames on", key: ">", code: "Period", mods: "shift", action: { type: "frame", frames: 10 }, prevent: true },
  { name: "Up selects the previous caption", key: "ArrowUp", code: "ArrowUp", action: { type: "caption", direction: -1 }, prevent: true },
  { name: "Down selects the next caption", key: "ArrowDown", code: "ArrowDown", action: { type: "caption", direction: 1 }, prevent: true },
  { name: "Home goes to the start", key: "Home", code: "Home", action: { type: "go-to", where: "start" }, prevent: true },
  { name: "End goes to the end", key: "End", code: "End", action: { type: "go-to", where: "end" }, prevent: true },
  { name: "Escape clears the selection and keeps its default", key: "Escape", code: "Escape", action: { type: "clear-selection" }, prevent: false },
  { name: "Delete deletes the caption", key: "Delete", code: "Delete", action: { type: "delete" }, prevent: true },
  { name: "Backspace deletes the caption", key: "Backspace", code: "Backspace", action: { type: "delete" }, prevent: true },
  { name: "Backspace in a field edits the field", key: "Backspace", code: "Backspace", ctx: { inTextField: true }, action: null, prevent: false },
  { name: "an unmapped key passes", key: "q", code: "KeyQ", action: null, prevent: false },
];

describe("editor key map", () => {
  it.each(rows)("$name", ({ key, code, mods, ctx, action, prevent }) => {
    expect(key_action(press(key, code, mods), { ...READY, ...ctx })).toEqual({ action, preventDefault: prevent });
  });
});

describe("text fields", () => {
  it.each([
    { el: { tagName: "INPUT" }, field: true },
    { el: { tagName: "textarea" }, field: true },
    { el: { tagName: "SELECT" }, field: true },
    { el: { tagName: "DIV", isContentEditable: true }, field: true },
    { el: { tagName: "BUTTON" }, field: false },
    { el: { tagName: "BODY", isContentEditable: false }, field: false },
    { el: null, field: false },
  ])("$el is a text field: $field", ({ el, field }) => {
    expect(is_text_field(el)).toBe(field);
  });

  it.each([
    { el: { tagName: "INPUT", type: "text" }, own: true },
    { el: { tagName: "INPUT", type: "" }, own: true },
    { el: { tagName: "INPUT", type: "search" }, own: true },
    { el: { tagName: "INPUT", type: "number" }, own: true },
    { el: { tagName: "textarea" }, own: true },
    { el: { tagName: "DIV", isContentEditable: true }, own: true },
    { el: { tagName: "INPUT", type: "range" }, own: false },
    { el: { tagName: "INPUT", type: "checkbox" }, own: false },
    { el: { tagName: "INPUT", type: "color" }, own: false },
    { el: { tagName: "SELECT" }, own: false },
    { el: { tagName: "BUTTON" }, own: false },
    { el: null, own: false },
  ])("$el keeps its own undo: $own", ({ el, own }) => {
    expect(is_editable_field(el)).toBe(own);
  });
});

describe("seeking by keys", () => {
  it.each([
    { time: 0.5, by: -1, duration: 10, to: 0 },
    { time: 8, by: 5, duration: 10, to: 10 },
    { time: 3, by: 1, duration: 10, to: 4 },
  ])("$time s by $by s is $to s", ({ time, by, duration, to }) => {
    expect(seek_by(time, by, duration)).toBe(to);
  });
});
