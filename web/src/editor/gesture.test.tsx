// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { commit_edit, split_at_playhead, style_change, type EditOutcome } from "./edits";
import { edit_state } from "./edit_fixture";
import { GestureProvider, useEditGesture, type GestureKind } from "../shell/edit_gesture";
import { GESTURE_STARTED, NO_GESTURE, within_gesture, type Gesture } from "./gesture";
import type { EditState } from "./state";

afterEach(cleanup);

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

});
