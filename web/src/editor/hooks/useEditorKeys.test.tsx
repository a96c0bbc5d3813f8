// @vitest-environment jsdom
import { cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { KeyAction } from "../palette/keymap";
import { useEditorKeys, type KeyState } from "./useEditorKeys";

const STATE: KeyState = { hasMedia: true, hasWords: true, exporting: false, transcribing: false, enhancedReady: false };

function press(target: EventTarget, init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

describe("useEditorKeys", () => {
  it("runs shortcuts pressed anywhere and leaves letters typed in a field alone", () => {
    const seen: KeyAction[] = [];
    renderHook(() => useEditorKeys(true, STATE, (a) => seen.push(a)));
    const input = document.body.appendChild(document.createElement("input"));
    const typed = press(input, { key: "s", code: "KeyS" });
    expect(typed.defaultPrevented).toBe(false);
    const undoInField = press(input, { key: "z", code: "KeyZ", ctrlKey: true });
    expect(undoInField.defaultPrevented).toBe(false);
    const save = press(input, { key: "s", code: "KeyS", ctrlKey: true });
    expect(save.defaultPrevented).toBe(true);
    const split = press(document.body, { key: "s", code: "KeyS" });
    expect(split.defaultPrevented).toBe(true);
    const undo = press(document.body, { key: "z", code: "KeyZ", ctrlKey: true });
    expect(undo.defaultPrevented).toBe(true);
    // A slider keeps the focus after a drag; it has no undo of its own, so the project's runs.
    const slider = document.body.appendChild(document.createElement("input"));
    slider.type = "range";
    const sliderLetter = press(slider, { key: "s", code: "KeyS" });
    expect(sliderLetter.defaultPrevented).toBe(false);
    const undoOnSlider = press(slider, { key: "z", code: "KeyZ", ctrlKey: true });
    expect(undoOnSlider.defaultPrevented).toBe(true);
    expect(seen).toEqual([{ type: "save-now" }, { type: "split" }, { type: "undo" }, { type: "undo" }]);
  });

  it("listens only while asked to, and stops on unmount", () => {
    const onAction = vi.fn();
    const hook = renderHook(({ on }) => useEditorKeys(on, STATE, onAction), { initialProps: { on: false } });
    press(document.body, { key: "m", code: "KeyM" });
    expect(onAction).not.toHaveBeenCalled();
    hook.rerender({ on: true });
    press(document.body, { key: "m", code: "KeyM" });
    expect(onAction).toHaveBeenCalledTimes(1);
    hook.unmount();
    press(document.body, { key: "m", code: "KeyM" });
    expect(onAction).toHaveBeenCalledTimes(1);
  });

  it("reads the newest state without listening again", () => {
    const seen: (KeyAction | null)[] = [];
    const hook = renderHook(({ s }) => useEditorKeys(true, s, (a) => seen.push(a)), { initialProps: { s: { ...STATE, hasMedia: false } } });
    const blocked = press(document.body, { key: "e", code: "KeyE", ctrlKey: true });
    expect(blocked.defaultPrevented).toBe(true);
    expect(seen).toEqual([]);
    hook.rerender({ s: STATE });
    press(document.body, { key: "e", code: "KeyE", ctrlKey: true });
    expect(seen).toEqual([{ type: "export" }]);
  });
});
