// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { last_save_state } from "../../shell/save_state";
import type { Revision } from "../core/autosave";
import { useAutosave, type AutosaveOptions } from "./useAutosave";

type Doc = { v: number };

function setup(overrides: Partial<AutosaveOptions<Doc>> = {}) {
  const writes: Revision<Doc>[] = [];
  const pending: { resolve: () => void; reject: (e: unknown) => void }[] = [];
  const errors: string[] = [];
  const write = vi.fn(
    (r: Revision<Doc>) =>
      new Promise<void>((resolve, reject) => {
        writes.push(r);
        pending.push({ resolve, reject });
      }),
  );
  const base: AutosaveOptions<Doc> = {
    doc: { v: 0 },
    name: "Clip",
    metaCounter: 0,
    hasMedia: true,
    autosave: true,
    hadMediaAtOpen: true,
    hasWords: true,
    write,
    onError: (m) => errors.push(m),
    now: () => 12345,
    ...overrides,
  };
  const hook = renderHook((props: AutosaveOptions<Doc>) => useAutosave(props), { initialProps: base });
  const update = (patch: Partial<AutosaveOptions<Doc>>) => {
    Object.assign(base, patch);
    hook.rerender({ ...base });
  };
  const settle = async (index: number, error?: string) => {
    await act(async () => {
      if (error === undefined) pending[index].resolve();
      else pending[index].reject(error);
      await Promise.resolve();
    });
  };
  return { hook, update, writes, errors, settle };
}

const flush = () => act(async () => await Promise.resolve());

describe("useAutosave", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("writes once, 1,500 ms after the last of rapid edits, and reports each save state", async () => {
    const { hook, update, writes, settle } = setup();
    expect(hook.result.current.saveState).toBe("saved");
    update({ doc: { v: 1 } });
    act(() => vi.advanceTimersByTime(1000));
    update({ doc: { v: 2 } });
    act(() => vi.advanceTimersByTime(1499));
    await flush();
    expect(writes).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    await flush();
    expect(writes.map((w) => w.doc.v)).toEqual([2]);
    expect(hook.result.current.saveState).toBe("saving");
    expect(last_save_state()).toBe("saving");
    await settle(0);
    expect(hook.result.current.saveState).toBe("saved");
    expect(hook.result.current.savedAt).toBe(12345);
  });

  it("shows the time the save wrote into the project's summary when the write answers it", async () => {
    const writes: Revision<Doc>[] = [];
    const { hook, update } = setup({
      write: async (r) => {
        writes.push(r);
        return 99_000;
      },
    });
    update({ doc: { v: 1 } });
    act(() => vi.advanceTimersByTime(1500));
    await flush();
    await flush();
    expect(writes).toHaveLength(1);
    expect(hook.result.current.savedAt).toBe(99_000);
  });

  it("opening a project with media writes nothing until something changes", async () => {
    const { writes } = setup();
    act(() => vi.advanceTimersByTime(10_000));
    await flush();
    expect(writes).toEqual([]);
  });

  it("with autosave off the state turns idle and save now still writes and resolves", async () => {
    const { hook, update, writes, settle } = setup({ autosave: false });
    update({ name: "Renamed" });
    act(() => vi.advanceTimersByTime(5000));
    await flush();
    expect(writes).toEqual([]);
    expect(hook.result.current.saveState).toBe("idle");
    let result: boolean | null = null;
    act(() => {
      void hook.result.current.saveNow().then((ok) => (result = ok));
    });
    await flush();
    expect(writes.map((w) => w.name)).toEqual(["Renamed"]);
    expect(result).toBeNull();
    await settle(0);
    await flush();
    expect(result).toBe(true);
  });

  it("a failed save now resolves false and shows the error, so leaving can stay", async () => {
    const { hook, update, errors, settle } = setup();
    update({ doc: { v: 1 } });
    let result: boolean | null = null;
    act(() => {
      void hook.result.current.saveNow().then((ok) => (result = ok));
    });
    await flush();
    await settle(0, "disk full");
    await flush();
    expect(result).toBe(false);
    expect(errors).toEqual(["Could not save the project: disk full"]);
    expect(hook.result.current.saveState).toBe("error");
  });

  it("a save now during a running save waits for it and then writes the newest document", async () => {
    const { hook, update, writes, settle } = setup();
    update({ doc: { v: 1 } });
    act(() => vi.advanceTimersByTime(1500));
    await flush();
    update({ doc: { v: 2 } });
    let result: boolean | null = null;
    act(() => {
      void hook.result.current.saveNow().then((ok) => (result = ok));
    });
    await flush();
    expect(writes.map((w) => w.doc.v)).toEqual([1]);
    await settle(0);
    await flush();
    expect(writes.map((w) => w.doc.v)).toEqual([1, 2]);
    expect(result).toBeNull();
    await settle(1);
    await flush();
    expect(result).toBe(true);
  });

  it("save now without media resolves at once and writes nothing", async () => {
    const { hook, writes } = setup({ hasMedia: false, hadMediaAtOpen: false, hasWords: false });
    await expect(hook.result.current.saveNow()).resolves.toBe(true);
    expect(writes).toEqual([]);
  });

  it("unmounting drops the pending pause and reports no open project", async () => {
    const { hook, update, writes } = setup();
    update({ doc: { v: 1 } });
    hook.unmount();
    act(() => vi.advanceTimersByTime(5000));
    await flush();
    expect(writes).toEqual([]);
    expect(last_save_state()).toBeNull();
  });
});
