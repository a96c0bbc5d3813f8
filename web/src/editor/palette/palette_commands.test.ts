// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { CAPTION_LAYOUTS, template_style } from "../../captions";
import { template_apply_patch } from "../panels/templates/presets";
import { CAPTION_TEMPLATES, ENTRY_ANIMATIONS, WORD_EFFECTS } from "../../render";
import { palette_commands, type PaletteActions, type PaletteState } from "./palette_commands";
import { USER_PRESETS_KEY } from "../panels/templates/presets";

afterEach(() => localStorage.clear());

const ready: PaletteState = {
  hasMedia: true,
  hasMediaPath: true,
  playing: false,
  hasDisplayedWords: true,
  hasWords: true,
  hasPristineWords: true,
  hasSelection: true,
  transcribing: false,
  exporting: false,
  canUndo: true,
  canRedo: true,
  captionsShown: true,
  darkTheme: true,
};

function actions(): PaletteActions {
  return {
    onPlayPause: vi.fn(), onLoadMedia: vi.fn(), onTranscribe: vi.fn(), onExport: vi.fn(), onExportSubtitles: vi.fn(),
    onUndo: vi.fn(), onRedo: vi.fn(), onSplit: vi.fn(), onMerge: vi.fn(), onDelete: vi.fn(), onFind: vi.fn(),
    onEditAll: vi.fn(), onEditSentences: vi.fn(), onReset: vi.fn(), onToggleCaptions: vi.fn(), onSaveNow: vi.fn(),
    onShowShortcuts: vi.fn(), onOpenSettings: vi.fn(), onToggleTheme: vi.fn(), onRailTab: vi.fn(), onStyleChange: vi.fn(),
  };
}

const byId = (state: PaletteState, a = actions()) => new Map(palette_commands(state, a).map((c) => [c.id, c]));

describe("palette command list", () => {
  it("lists the actions and panels in order, then the catalogues by group", () => {
    const list = palette_commands(ready, actions());
    const home = list.filter((c) => c.group === "Actions" || c.group === "Panels");
    expect(home.map((c) => c.id)).toEqual([
      "play", "load", "transcribe", "export", "subs-srt", "subs-vtt", "subs-ass", "subs-txt", "undo", "redo", "split",
      "merge", "delete", "find", "edit-all", "sentences", "reset", "show-captions", "save", "shortcuts", "settings",
      "theme", "tab-media", "tab-text", "tab-audio", "tab-translate",
    ]);
    expect(list.slice(0, home.length)).toEqual(home);
    const groups = [...new Set(list.map((c) => c.group))];
    expect(groups).toEqual(["Actions", "Panels", "Templates", "Spoken word effects", "Caption entry animations", "Layouts"]);
    expect(list.length).toBe(home.length + CAPTION_TEMPLATES.length + WORD_EFFECTS.length + ENTRY_ANIMATIONS.length + CAPTION_LAYOUTS.length);
    // Ids name the rows' elements, so two commands never share one.
    expect(new Set(list.map((c) => c.id)).size).toBe(list.length);
  });

  it("shows the texts, hints and key caps of the table", () => {
    const c = byId(ready);
    expect(c.get("subs-vtt")).toMatchObject({ label: "Save subtitles as WebVTT", hint: ".vtt", keys: undefined });
    expect(c.get("subs-srt")).toMatchObject({ label: "Save subtitles as SRT", hint: ".srt", keys: "Ctrl+Shift+S" });
    expect(c.get("settings")).toMatchObject({ label: "Open Settings", hint: "Engines, models, API keys" });
    expect(c.get("tab-audio")).toMatchObject({ label: "Audio", hint: "Enhance voice, cut pauses and filler words, bleep" });
    expect(c.get("delete")).toMatchObject({ label: "Delete the selected caption", hint: "Timeline", keys: "Del" });
    const t = CAPTION_TEMPLATES[0];
    expect(c.get(`tpl-${t.category}-${t.name}`)).toMatchObject({ label: t.name, hint: `${t.category} · ${t.description}` });
    const fx = WORD_EFFECTS[2];
    expect(c.get(`hl-${fx.value}`)).toMatchObject({ label: fx.label, hint: fx.category });
    const layout = CAPTION_LAYOUTS[1];
    expect(c.get(`layout-${layout.value}`)).toMatchObject({ label: layout.label, hint: layout.hint });
  });

  it.each([
    { state: {}, labels: { play: "Play", load: "Replace the media file…", transcribe: "Transcribe again",
      "show-captions": "Hide captions in the preview", theme: "Switch to the light theme" } },
    { state: { playing: true, hasMedia: false, hasDisplayedWords: false, captionsShown: false, darkTheme: false },
      labels: { play: "Pause", load: "Add a video or audio file…", transcribe: "Transcribe",
        "show-captions": "Show captions in the preview", theme: "Switch to the dark theme" } },
  ])("labels follow the editor's state: $labels.play", ({ state, labels }) => {
    const c = byId({ ...ready, ...state });
    for (const [id, label] of Object.entries(labels)) expect(c.get(id)?.label).toBe(label);
  });

  it.each([
    { change: {}, disabled: [] },
    { change: { hasMedia: false }, disabled: ["play", "export"] },
    { change: { hasMediaPath: false }, disabled: ["transcribe"] },
    { change: { transcribing: true }, disabled: ["transcribe", "export"] },
    { change: { exporting: true }, disabled: ["export"] },
    { change: { hasDisplayedWords: false },
      disabled: ["export", "subs-srt", "subs-vtt", "subs-ass", "subs-txt", "split", "merge", "find", "edit-all", "sentences"] },
    { change: { canUndo: false, canRedo: false }, disabled: ["undo", "redo"] },
    { change: { hasSelection: false }, disabled: ["delete"] },
    { change: { hasPristineWords: false }, disabled: ["reset"] },
    { change: { hasWords: false }, disabled: ["tab-translate"] },
  ])("disabled with $change: $disabled", ({ change, disabled }) => {
    const list = palette_commands({ ...ready, ...change }, actions());
    expect(list.filter((c) => c.disabled).map((c) => c.id)).toEqual(disabled);
  });

  it("runs the callback each command names", () => {
    const a = actions();
    const c = byId(ready, a);
    c.get("subs-ass")!.run();
    expect(a.onExportSubtitles).toHaveBeenCalledWith("ass");
    c.get("tab-translate")!.run();
    expect(a.onRailTab).toHaveBeenCalledWith("translate");
    c.get("sentences")!.run();
    expect(a.onEditSentences).toHaveBeenCalledOnce();
    const t = CAPTION_TEMPLATES[3];
    c.get(`tpl-${t.category}-${t.name}`)!.run();
    expect(a.onStyleChange).toHaveBeenLastCalledWith(template_apply_patch(t.style));
    c.get(`hl-${WORD_EFFECTS[4].value}`)!.run();
    expect(a.onStyleChange).toHaveBeenLastCalledWith({ highlight_current_word: true, highlight_style: WORD_EFFECTS[4].value });
    c.get(`in-${ENTRY_ANIMATIONS[1].value}`)!.run();
    expect(a.onStyleChange).toHaveBeenLastCalledWith({ caption_animation: ENTRY_ANIMATIONS[1].value });
    c.get("layout-hero_stack")!.run();
    expect(a.onStyleChange).toHaveBeenLastCalledWith({ caption_layout: "hero_stack" });
  });

  it("lists the user's own templates first, read anew on each build", () => {
    const before = palette_commands(ready, actions()).filter((c) => c.group === "Templates");
    expect(before[0].label).toBe(CAPTION_TEMPLATES[0].name);
    localStorage.setItem(USER_PRESETS_KEY, JSON.stringify([{ name: "My yellow", style: { font_color: "#FFFF00" } }]));
    const a = actions();
    const after = palette_commands(ready, a).filter((c) => c.group === "Templates");
    expect(after[0]).toMatchObject({ id: "tpl-Mine-My yellow", label: "My yellow", hint: "Mine · Saved from your own style" });
    after[0].run();
    const patch = vi.mocked(a.onStyleChange).mock.calls[0][0] as Record<string, unknown>;
    expect(patch).toMatchObject({ ...template_style({ font_color: "#FFFF00" }) });
    // A glow of the previous look is cleared, the project's anchor is left alone.
    expect(patch).toHaveProperty("glow_color", undefined);
    expect(patch).not.toHaveProperty("x");
    expect(after.length).toBe(before.length + 1);
  });
});
