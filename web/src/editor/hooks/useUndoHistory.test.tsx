// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useUndoHistory } from "./useUndoHistory";

describe("useUndoHistory", () => {
  it("re-renders with fresh flags after pushes, undos and redos", () => {
    const { result } = renderHook(() => useUndoHistory<{ v: number }>(2));
    expect(result.current.canUndo).toBe(false);
    act(() => {
      result.current.pushState({ v: 1 }, "one");
      result.current.pushState({ v: 2 }, "two");
      result.current.pushState({ v: 3 });
    });
    expect(result.current.canUndo).toBe(true);
    expect(result.current.undoLabel).toBe("Edit");
    let back: { v: number } | null = null;
    act(() => {
      back = result.current.undo({ v: 4 });
    });
    expect(back).toEqual({ v: 3 });
    expect(result.current.canRedo).toBe(true);
    expect(result.current.redoLabel).toBe("Edit");
    expect(result.current.undoLabel).toBe("two");
    act(() => {
      back = result.current.undo({ v: 3 });
    });
    expect(back).toEqual({ v: 2 });
    // depth 2: the first push fell off
    act(() => {
      back = result.current.undo({ v: 2 });
    });
    expect(back).toBeNull();
    expect(result.current.canUndo).toBe(false);
    act(() => {
      back = result.current.redo({ v: 2 });
    });
    expect(back).toEqual({ v: 3 });
    act(() => result.current.pushState({ v: 3 }, "fresh"));
    expect(result.current.canRedo).toBe(false);
    expect(result.current.undoLabel).toBe("fresh");
  });

  it("defaults to a depth of 50", () => {
    const { result } = renderHook(() => useUndoHistory<number>());
    act(() => {
      for (let i = 0; i < 51; i++) result.current.pushState(i);
    });
    let undone = 0;
    act(() => {
      while (result.current.undo(-1) !== null) undone++;
    });
    expect(undone).toBe(50);
  });
});
