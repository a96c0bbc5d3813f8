import { describe, expect, it } from "vitest";
import { new_caption_style } from "../../captions";
import { words_of } from "../../captions/test_words";
import { NO_DELAY, restore_snapshot, snapshot_of, type EditState } from "./state";
import { new_undo_stacks, push_state, redo_step, undo_flags, undo_step } from "./undo_history";

type S = { n: number; list: number[] };

function stacks_with(count: number, depth = 50) {
  const h = new_undo_stacks<S>(depth);
  for (let i = 0; i < count; i++) push_state(h, { n: i, list: [i] }, `step ${i}`);
  return h;
}

describe("undo history stacks", () => {
  it("keeps only the newest 50 of 51 recorded steps", () => {
    const h = stacks_with(51);
    let current: S = { n: 51, list: [] };
    const seen: number[] = [];
    for (;;) {
      const entry = undo_step(h, current);
      if (!entry) break;
      seen.push(entry.state.n);
      current = entry.state;
    }
    expect(seen.length).toBe(50);
    expect(seen[0]).toBe(50);
    expect(seen[49]).toBe(1);
    expect(undo_flags(h).canUndo).toBe(false);
    expect(undo_flags(h).canRedo).toBe(true);
  });

  it.each([
    { depth: 3, pushes: 5, left: 3 },
    { depth: 50, pushes: 50, left: 50 },
    { depth: 1, pushes: 2, left: 1 },
  ])("depth $depth after $pushes pushes holds $left", ({ depth, pushes, left }) => {
    expect(stacks_with(pushes, depth).undo.length).toBe(left);
  });

  it("undo then redo returns exactly the state before the undo; two of each return to the start", () => {
    const h = new_undo_stacks<S>();
    const a: S = { n: 1, list: [1] };
    const b: S = { n: 2, list: [1, 2] };
    const c: S = { n: 3, list: [1, 2, 3] };
    push_state(h, a, "first");
    push_state(h, b, "second");
    const u1 = undo_step(h, c)!;
    expect(u1.state).toEqual(b);
    expect(redo_step(h, u1.state)!.state).toEqual(c);
    const v1 = undo_step(h, c)!.state;
    const v2 = undo_step(h, v1)!.state;
    expect(v2).toEqual(a);
    const r1 = redo_step(h, v2)!.state;
    expect(r1).toEqual(b);
    expect(redo_step(h, r1)!.state).toEqual(c);
    expect(redo_step(h, c)).toBeNull();
  });

  it("a new step after an undo empties the redo stack", () => {
    const h = stacks_with(2);
    undo_step(h, { n: 9, list: [] });
    expect(undo_flags(h).canRedo).toBe(true);
    push_state(h, { n: 7, list: [] }, "new");
    expect(undo_flags(h)).toEqual({ canUndo: true, canRedo: false, undoLabel: "new", redoLabel: "" });
  });

  it("labels travel with their step between the stacks", () => {
    const h = new_undo_stacks<S>();
    push_state(h, { n: 0, list: [] }, "Split caption");
    push_state(h, { n: 1, list: [] });
    expect(undo_flags(h).undoLabel).toBe("Edit");
    undo_step(h, { n: 2, list: [] });
    expect(undo_flags(h)).toEqual({ canUndo: true, canRedo: true, undoLabel: "Split caption", redoLabel: "Edit" });
    const back = undo_step(h, { n: 1, list: [] })!;
    expect(back.label).toBe("Split caption");
    expect(undo_flags(h).redoLabel).toBe("Split caption");
    expect(redo_step(h, back.state)!.label).toBe("Split caption");
    expect(undo_flags(h).undoLabel).toBe("Split caption");
  });

  it("with nothing to take back, undo and redo return null and change nothing", () => {
    const h = new_undo_stacks<S>();
    expect(undo_step(h, { n: 0, list: [] })).toBeNull();
    expect(redo_step(h, { n: 0, list: [] })).toBeNull();
    expect(undo_flags(h)).toEqual({ canUndo: false, canRedo: false, undoLabel: "", redoLabel: "" });
  });

  it("recorded states are copies: later changes of the editor's values never reach an entry", () => {
    const h = new_undo_stacks<S>();
    const live: S = { n: 1, list: [1] };
    push_state(h, live, "x");
    live.list.push(2);
    live.n = 5;
    const current: S = { n: 9, list: [9] };
    const back = undo_step(h, current)!;
    current.list.push(10);
    expect(back.state).toEqual({ n: 1, list: [1] });
    expect(redo_step(h, back.state)!.state).toEqual({ n: 9, list: [9] });
  });
});

describe("restoring a snapshot in the editor", () => {
  const base: EditState = {
    words: words_of("a b c"),
    romanizedWords: [],
    translatedWords: words_of("x y"),
    romanizedTranslatedWords: [],
    style: new_caption_style(),
    cuts: [{ start: 1, end: 2 }],
    pristineWords: words_of("a b c"),
    translatedSentences: words_of("x"),
    scriptMode: "native",
    videoInfo: null,
    currentTime: 1.2,
    selectedCaption: 0,
    delay: { base: words_of("a b c"), recorded: true, value: 300 },
  };

  it.each(["undo", "redo"] as const)("%s replaces the six fields, clears the delay adjustment and names the step", (direction) => {
    const snap = snapshot_of({ ...base, words: words_of("q"), cuts: [], translatedWords: [] });
    const { state, toast } = restore_snapshot(base, snap, "Split caption", direction);
    expect(state.words).toEqual(words_of("q"));
    expect(state.cuts).toEqual([]);
    expect(state.translatedWords).toEqual([]);
    expect(state.delay).toEqual(NO_DELAY);
    expect(state.pristineWords).toBe(base.pristineWords);
    expect(state.translatedSentences).toBe(base.translatedSentences);
    expect(state.selectedCaption).toBe(0);
    expect(toast).toEqual({ type: "info", message: `${direction === "undo" ? "Undo" : "Redo"}: Split caption` });
  });

  it("nothing to restore leaves the state and shows nothing", () => {
    const { state, toast } = restore_snapshot(base, null, "", "undo");
    expect(state).toBe(base);
    expect(toast).toBeNull();
  });

  it("a snapshot holds exactly the six undoable fields", () => {
    expect(Object.keys(snapshot_of(base)).sort()).toEqual(
      ["cuts", "romanizedTranslatedWords", "romanizedWords", "style", "translatedWords", "words"],
    );
  });
});
