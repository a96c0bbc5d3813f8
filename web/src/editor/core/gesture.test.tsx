// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ColorPicker } from "../../shell/ColorPicker";
import { commit_edit, split_at_playhead, style_change, type EditOutcome } from "./edits";
import { edit_state } from "./edit_fixture";
import { GestureProvider, TYPE_AHEAD_MS, useEditGesture, type GestureKind } from "../../shell/edit_gesture";
import type { FontInfo } from "../../export";
import { FontSelect } from "../inspector/style_controls";
import { GESTURE_STARTED, NO_GESTURE, within_gesture, type Gesture } from "./gesture";
import type { EditState } from "./state";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** Whether the page has the focus, as the field's listeners read it (jsdom never has it). */
const pageFocus = () => vi.spyOn(document, "hasFocus").mockReturnValue(true);

describe("edits inside a gesture", () => {
  it("record one step for a whole drag, and a step per change outside one", () => {
    const recorded: string[] = [];
    let s: EditState = edit_state();
    let g: Gesture = NO_GESTURE;
    const run = (outcome: EditOutcome<EditState>) => {
      const within = within_gesture(g, outcome);
      g = within.gesture;
      s = commit_edit(s, within.outcome, (_snap, label) => recorded.push(label), () => {});
    };
    run(style_change(s, { font_size: 40 }));
    g = GESTURE_STARTED;
    // An edit that records nothing does not use up the gesture's step.
    run(style_change(s, {}));
    run(style_change(s, { font_size: 41 }));
    // Another kind of edit during the drag keeps its own step.
    s = { ...s, currentTime: 1.2 };
    run(split_at_playhead(s));
    for (const size of [42, 43]) run(style_change(s, { font_size: size }));
    g = NO_GESTURE;
    run(style_change(s, { font_size: 50 }));
    expect(recorded).toEqual(["Style change", "Style change", "Split caption", "Style change"]);
    expect(s.style.font_size).toBe(50);
  });
});

function Control({ kind }: { kind: GestureKind }) {
  const gesture = useEditGesture(kind);
  return <input aria-label="control" type={kind === "drag" ? "range" : "color"} {...gesture} />;
}

describe("useEditGesture", () => {
  const mount = (kind: GestureKind) => {
    const control = { begin: vi.fn(), end: vi.fn() };
    render(
      <GestureProvider control={control}>
        <Control kind={kind} />
      </GestureProvider>,
    );
    return { control, input: screen.getByLabelText("control") };
  };

  it("a drag ends when the pointer is released anywhere, once", () => {
    const { control, input } = mount("drag");
    fireEvent.pointerDown(input);
    expect(control.begin).toHaveBeenCalledTimes(1);
    expect(control.end).not.toHaveBeenCalled();
    fireEvent.pointerUp(document.body);
    fireEvent.pointerUp(document.body);
    expect(control.end).toHaveBeenCalledTimes(1);
  });

  it("a colour field's gesture outlives the press and ends with its committed value or the focus", () => {
    // A chooser inside the page: the page keeps the focus.
    pageFocus();
    const { control, input } = mount("field");
    fireEvent.pointerDown(input);
    fireEvent.pointerUp(input);
    expect(control.end).not.toHaveBeenCalled();
    input.dispatchEvent(new Event("change"));
    expect(control.end).toHaveBeenCalledTimes(1);
    fireEvent.pointerDown(input);
    fireEvent.blur(input);
    expect(control.end).toHaveBeenCalledTimes(2);
  });

  it.each([
    { kind: "field", press: { key: "Enter" }, begins: true },
    { kind: "field", press: { key: " " }, begins: true },
    { kind: "field", press: { key: "Enter", ctrlKey: true }, begins: false },
    { kind: "field", press: { key: "a" }, begins: false },
    { kind: "drag", press: { key: " " }, begins: false },
  ] as const)("a $kind control pressed with $press begins a gesture: $begins", ({ kind, press, begins }) => {
    const { control, input } = mount(kind);
    fireEvent.keyDown(input, press);
    expect(control.begin).toHaveBeenCalledTimes(begins ? 1 : 0);
    // The press that opened the chooser does not end its gesture.
    expect(control.end).not.toHaveBeenCalled();
  });

  it.each([
    { closing: "its last change once the page has the focus again", last: (input: Element) => input.dispatchEvent(new Event("change")) },
    { closing: "the next key press after it closed", last: () => fireEvent.keyDown(window, { key: "z", ctrlKey: true }) },
    { closing: "the next pointer press after it closed", last: () => fireEvent.pointerDown(document.body) },
  ])("a chooser in a window of its own keeps the gesture until $closing", ({ last }) => {
    // The order the desktop's web view gives: the field's blur as the chooser window takes the
    // focus, an input and a change for every colour passed over, the focus back, and the
    // chooser's final colour after it.
    const focused = pageFocus();
    const { control, input } = mount("field");
    fireEvent.pointerDown(input);
    fireEvent.focus(input);
    focused.mockReturnValue(false);
    fireEvent.blur(input);
    for (let i = 0; i < 3; i++) input.dispatchEvent(new Event("change"));
    focused.mockReturnValue(true);
    fireEvent.focus(input);
    expect(control.end).not.toHaveBeenCalled();
    last(input);
    expect(control.end).toHaveBeenCalledTimes(1);
    // Once ended, later events end nothing more.
    fireEvent.blur(input);
    fireEvent.keyDown(window, { key: "a" });
    expect(control.end).toHaveBeenCalledTimes(1);
  });

  // The editor's edit path around a real colour picker: every edit goes through the gesture
  // and the undo recording, as Editor.tsx does.
  function EditedColour({ recorded }: { recorded: string[] }) {
    const [s, setS] = useState<EditState>(edit_state);
    const [g] = useState(() => ({ current: NO_GESTURE as Gesture, state: s }));
    g.state = s;
    const control = { begin: () => (g.current = GESTURE_STARTED), end: () => (g.current = NO_GESTURE) };
    const onChange = (colour: string) => {
      const within = within_gesture(g.current, style_change(g.state, { font_color: colour }));
      g.current = within.gesture;
      g.state = commit_edit(g.state, within.outcome, (_snap, label) => recorded.push(label), () => {});
      setS(g.state);
    };
    return (
      <GestureProvider control={control}>
        <ColorPicker id="c" label="Text" value={s.style.font_color} onChange={onChange} />
      </GestureProvider>
    );
  }

  /** A colour the chooser reports: an input, then (unless it is only passed over) a change. */
  const report = (spectrum: HTMLElement, colour: string, committed = true) => {
    fireEvent.input(spectrum, { target: { value: colour } });
    if (committed)
      act(() => {
        spectrum.dispatchEvent(new Event("change"));
      });
  };

  it.each([
    {
      name: "a drag over the spectrum, then its committed value",
      gesture: () => {
        const spectrum = screen.getByLabelText("Pick from spectrum");
        fireEvent.pointerDown(spectrum);
        report(spectrum, "#102030", false);
        report(spectrum, "#203040", false);
        report(spectrum, "#304050");
      },
    },
    {
      name: "a pick in the chooser's own window, every colour passed over an input and a change",
      gesture: () => {
        const spectrum = screen.getByLabelText("Pick from spectrum");
        const focused = pageFocus();
        fireEvent.pointerDown(spectrum);
        focused.mockReturnValue(false);
        fireEvent.blur(spectrum);
        for (const colour of ["#102030", "#203040"]) report(spectrum, colour);
        focused.mockReturnValue(true);
        fireEvent.focus(spectrum);
        // The chooser's final colour arrives once the page has the focus again.
        report(spectrum, "#304050");
      },
    },
    {
      name: "a pick in the chooser window opened with Enter",
      gesture: () => {
        const spectrum = screen.getByLabelText("Pick from spectrum");
        const focused = pageFocus();
        fireEvent.keyDown(spectrum, { key: "Enter" });
        focused.mockReturnValue(false);
        fireEvent.blur(spectrum);
        for (const colour of ["#102030", "#203040", "#304050"]) report(spectrum, colour);
        focused.mockReturnValue(true);
        fireEvent.focus(spectrum);
      },
    },
    {
      name: "a typed colour committed with Enter, then the field left",
      gesture: () => {
        const hex = screen.getByLabelText("Text hex");
        fireEvent.change(hex, { target: { value: "304050" } });
        fireEvent.keyDown(hex, { key: "Enter" });
        fireEvent.blur(hex);
      },
    },
  ])("$name is one undo step", ({ gesture }) => {
    const recorded: string[] = [];
    render(<EditedColour recorded={recorded} />);
    fireEvent.click(screen.getByTitle("Text: #FFFFFF"));
    gesture();
    expect(recorded).toEqual(["Style change"]);
    expect(screen.getByTitle("Text: #304050")).toBeTruthy();
  });
});

describe("a font picked by typing its name", () => {
  const font = (family_name: string): FontInfo => ({ name: family_name, path: `/f/${family_name}.ttf`, family_name, custom: false });
  const fonts = ["Anton", "Raleway", "Roboto", "Rubik"].map(font);

  // The editor's edit path around the font select, as Editor.tsx runs it.
  function EditedFont({ recorded }: { recorded: string[] }) {
    const [s, setS] = useState<EditState>(() => ({ ...edit_state(), style: { ...edit_state().style, font_name: "Anton" } }));
    const [g] = useState(() => ({ current: NO_GESTURE as Gesture, state: s }));
    g.state = s;
    const control = { begin: () => (g.current = GESTURE_STARTED), end: () => (g.current = NO_GESTURE) };
    const onChange = (font_name: string) => {
      const within = within_gesture(g.current, style_change(g.state, { font_name }));
      g.current = within.gesture;
      g.state = commit_edit(g.state, within.outcome, (_snap, label) => recorded.push(label), () => {});
      setS(g.state);
    };
    return (
      <GestureProvider control={control}>
        <FontSelect label="Font" value={s.style.font_name} fonts={fonts} onChange={onChange} />
      </GestureProvider>
    );
  }

  /** A letter typed into the closed select: the web view's type-ahead picks `picks` with it. */
  const type = (select: HTMLElement, key: string, picks: string) => {
    fireEvent.keyDown(select, { key });
    fireEvent.change(select, { target: { value: picks } });
  };

  it("the letters of one go are one undo step; after a pause, another key or leaving, the next choice is its own", () => {
    vi.useFakeTimers();
    try {
      const recorded: string[] = [];
      render(<EditedFont recorded={recorded} />);
      const select = screen.getByLabelText("Font");
      type(select, "R", "Raleway");
      type(select, "o", "Roboto");
      expect(recorded).toEqual(["Style change"]);
      act(() => void vi.advanceTimersByTime(TYPE_AHEAD_MS));
      type(select, "R", "Raleway");
      expect(recorded).toEqual(["Style change", "Style change"]);
      // an arrow key ends the typing, and its own choice is a step of its own
      fireEvent.keyDown(select, { key: "ArrowDown" });
      fireEvent.change(select, { target: { value: "Roboto" } });
      type(select, "R", "Rubik");
      fireEvent.blur(select);
      type(select, "A", "Anton");
      expect(recorded).toEqual(Array(5).fill("Style change"));
    } finally {
      vi.useRealTimers();
    }
  });
});
