import { describe, expect, it } from "vitest";
import {
  AUTOSAVE_DELAY_MS,
  autosave_step,
  initial_autosave,
  type AutosaveEvent,
  type AutosaveState,
  type Revision,
} from "./autosave";

type Doc = { v: string };
const docs = new Map<string, Doc>();
/** One object per document version, as the editor rebuilds its document only when a field changes. */
const doc = (v: string): Doc => {
  if (!docs.has(v)) docs.set(v, { v });
  return docs.get(v)!;
};

type Step =
  | { at: number; change: string | null; name?: string; counter?: number; autosave?: boolean }
  | { at: number; saveNow: true }
  | { at: number; finish: "ok" | string };

interface Run {
  saves: { at: number; doc: string; name: string; counter: number }[];
  toasts: string[];
  states: string[];
  final: AutosaveState<Doc>;
}

/** Plays the steps against a simulated clock: an armed timer fires 1,500 ms after it was armed. */
function play(opened: { media: boolean; words?: boolean }, steps: Step[], until = 20_000): Run {
  let s = initial_autosave<Doc>({ hadMediaAtOpen: opened.media, hasWords: opened.words ?? false });
  let due: number | null = null;
  const run: Run = { saves: [], toasts: [], states: [s.saveState], final: s };
  const apply = (event: AutosaveEvent<Doc>, at: number) => {
    const out = autosave_step(s, event);
    s = out.state;
    if (out.effects.clearTimer) due = null;
    if (out.effects.armTimer) due = at + AUTOSAVE_DELAY_MS;
    if (out.effects.save) {
      const r = out.effects.save;
      run.saves.push({ at, doc: r.doc.v, name: r.name, counter: r.counter });
    }
    if (out.effects.toast) run.toasts.push(out.effects.toast);
    if (run.states[run.states.length - 1] !== s.saveState) run.states.push(s.saveState);
  };
  const fire_until = (t: number) => {
    while (due !== null && due <= t) {
      const at = due;
      due = null;
      apply({ type: "timer" }, at);
    }
  };
  for (const step of steps) {
    fire_until(step.at);
    if ("change" in step) {
      const revision: Revision<Doc> = { doc: doc(step.change ?? "empty"), name: step.name ?? "Clip", counter: step.counter ?? 0 };
      apply({ type: "change", revision, hasMedia: step.change !== null, autosave: step.autosave ?? true }, step.at);
    } else if ("saveNow" in step) {
      apply({ type: "save-now" }, step.at);
    } else {
      apply(step.finish === "ok" ? { type: "save-succeeded" } : { type: "save-failed", error: step.finish }, step.at);
    }
  }
  fire_until(until);
  run.final = s;
  return run;
}

describe("autosave", () => {
  it("a project opened with its media and left unchanged is never written", () => {
    const r = play({ media: true, words: true }, [{ at: 0, change: "A" }]);
    expect(r.saves).toEqual([]);
    expect(r.states).toEqual(["saved"]);
  });

  it("a project created empty is written 1,500 ms after its first media has loaded", () => {
    const r = play({ media: false }, [
      { at: 0, change: null },
      { at: 300, change: "A" },
      { at: 1900, finish: "ok" },
    ]);
    expect(r.saves).toEqual([{ at: 1800, doc: "A", name: "Clip", counter: 0 }]);
    expect(r.states).toEqual(["idle", "saving", "saved"]);
  });

  it("nothing is written while there is no media, even on save now", () => {
    const r = play({ media: false }, [{ at: 0, change: null }, { at: 10, saveNow: true }, { at: 20, change: null, name: "Other" }]);
    expect(r.saves).toEqual([]);
    expect(r.states).toEqual(["idle"]);
  });

  it("rapid edits write once, 1,500 ms after the last one, with the last document", () => {
    const r = play({ media: true }, [
      { at: 0, change: "A" },
      { at: 100, change: "B" },
      { at: 700, change: "C" },
      { at: 1500, change: "D" },
    ]);
    expect(r.saves).toEqual([{ at: 3000, doc: "D", name: "Clip", counter: 0 }]);
  });

  it("an edit taken back before the pause ends writes nothing", () => {
    const r = play({ media: true }, [{ at: 0, change: "A" }, { at: 100, change: "B" }, { at: 600, change: "A" }]);
    expect(r.saves).toEqual([]);
  });

  it("with autosave off a change turns the state idle; Ctrl+S still writes", () => {
    const r = play({ media: true, words: true }, [
      { at: 0, change: "A", autosave: false },
      { at: 100, change: "B", autosave: false },
      { at: 5000, saveNow: true },
      { at: 5100, finish: "ok" },
    ]);
    expect(r.saves).toEqual([{ at: 5000, doc: "B", name: "Clip", counter: 0 }]);
    expect(r.states).toEqual(["saved", "idle", "saving", "saved"]);
  });

  it.each([
    { name: "a rename alone", change: { name: "New name" }, want: { name: "New name", counter: 0 } },
    { name: "an export alone (meta counter)", change: { counter: 1 }, want: { name: "Clip", counter: 1 } },
  ])("$name is written by autosave", ({ change, want }) => {
    const r = play({ media: true }, [{ at: 0, change: "A" }, { at: 50, change: "A", ...change }]);
    expect(r.saves).toEqual([{ at: 1550, doc: "A", ...want }]);
  });

  it("save now writes at once and cancels the pending pause", () => {
    const r = play({ media: true }, [
      { at: 0, change: "A" },
      { at: 100, change: "B" },
      { at: 200, saveNow: true },
      { at: 300, finish: "ok" },
    ]);
    expect(r.saves).toEqual([{ at: 200, doc: "B", name: "Clip", counter: 0 }]);
  });

  it("saves never overlap: a save asked for meanwhile runs after, with the newest document", () => {
    const r = play({ media: true }, [
      { at: 0, change: "A" },
      { at: 100, change: "B" },
      // the autosave of B starts at 1600 and is still running...
      { at: 1700, change: "C" },
      { at: 1800, saveNow: true },
      { at: 1900, change: "D" },
      { at: 2000, finish: "ok" },
      { at: 2100, finish: "ok" },
    ]);
    expect(r.saves.map((x) => [x.at, x.doc])).toEqual([
      [1600, "B"],
      [2000, "D"],
    ]);
    expect(r.final.saving).toBe(false);
    expect(r.final.saveState).toBe("saved");
  });

  it("a change during a save arms the pause, and its timer queues behind the running save", () => {
    const r = play({ media: true }, [
      { at: 0, change: "A" },
      { at: 100, change: "B" },
      { at: 1700, change: "C" },
      // the pause of C ends at 3200 while B is still being written
      { at: 4000, finish: "ok" },
      { at: 4100, finish: "ok" },
    ]);
    expect(r.saves.map((x) => [x.at, x.doc])).toEqual([
      [1600, "B"],
      [4000, "C"],
    ]);
  });

  it("a failed save shows the error and sets the error state; the next change tries again", () => {
    const r = play({ media: true }, [
      { at: 0, change: "A" },
      { at: 100, change: "B" },
      { at: 1700, finish: "disk full (os error 28)" },
      { at: 2000, change: "C" },
      { at: 3600, finish: "ok" },
    ]);
    expect(r.toasts).toEqual(["Could not save the project: disk full (os error 28)"]);
    expect(r.states).toEqual(["saved", "saving", "error", "saving", "saved"]);
    expect(r.saves.map((x) => x.doc)).toEqual(["B", "C"]);
  });

  it.each([
    { media: true, words: false, state: "saved" },
    { media: false, words: true, state: "saved" },
    { media: false, words: false, state: "idle" },
  ])("opening with media $media and words $words starts $state", ({ media, words, state }) => {
    expect(initial_autosave({ hadMediaAtOpen: media, hasWords: words }).saveState).toBe(state);
  });
});
