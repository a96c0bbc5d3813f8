import { describe, expect, it } from "vitest";
import { words_of } from "../../captions/test_words";
import { new_project_data, new_project_meta, type ProjectData, type ProjectMeta } from "../../project/document";
import { DOCUMENT_FIELDS, document_inputs, document_of, editor_state_of, meta_after_save } from "./editor_doc";

describe("the editor's project document", () => {
  const stored = { ...new_project_data("p1"), words: words_of("a b"), currentTime: 4.5, futureKey: { kept: true } } as ProjectData;

  it("holds every stored field as state and writes the same document back, unknown keys included", () => {
    const fields = Object.keys(new_project_data("p1")).filter((k) => !["version", "id", "currentTime"].includes(k));
    expect([...DOCUMENT_FIELDS].sort()).toEqual(fields.sort());
    const state = editor_state_of(stored);
    expect(state.currentTime).toBe(4.5);
    const { currentTime: _, ...rest } = stored;
    expect(document_of(stored, state)).toEqual(rest);
  });

  it("is new only when a field changes, never for the playhead or the selection", () => {
    const state = editor_state_of(stored);
    const same = (a: unknown[], b: unknown[]) => a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
    expect(same(document_inputs(state), document_inputs({ ...state, currentTime: 9, selectedCaption: 1 }))).toBe(true);
    expect(same(document_inputs(state), document_inputs({ ...state, words: [...state.words] }))).toBe(false);
  });
});

describe("the meta kept after a save", () => {
  const sent = { ...new_project_meta("p1", "Talk"), updatedAt: "2026-01-01T00:00:00.000Z", exportedAt: null };
  const saved = { ...sent, updatedAt: "2026-01-01T00:05:00.000Z", wordCount: 9 };
  it.each<{ name: string; meanwhile: Partial<ProjectMeta>; kept: Partial<ProjectMeta> }>([
    { name: "nothing changed meanwhile: the returned meta", meanwhile: {}, kept: {} },
    {
      name: "an export finished meanwhile: its date stays",
      meanwhile: { exportedAt: "2026-01-01T00:04:00.000Z" },
      kept: { exportedAt: "2026-01-01T00:04:00.000Z" },
    },
    { name: "a rename meanwhile: the new name stays", meanwhile: { name: "Final" }, kept: { name: "Final" } },
  ])("$name", ({ meanwhile, kept }) => {
    expect(meta_after_save(sent, saved, { ...sent, ...meanwhile })).toEqual({ ...saved, ...kept });
  });
});
