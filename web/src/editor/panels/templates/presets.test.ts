// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { CAPTION_TEMPLATES, type CaptionTemplate } from "../../../render";
import { new_caption_style, template_style, type CaptionStyle } from "../../../captions";
import { style_change } from "../../core/edits";
import { edit_state } from "../../core/edit_fixture";
import {
  FAVORITE_PRESETS_KEY,
  RECENT_PRESETS_KEY,
  USER_PRESETS_KEY,
  category_count,
  check_preset_name,
  delete_user_preset,
  drop_favorite,
  empty_state,
  load_user_presets,
  panel_templates,
  push_recent,
  read_favorites,
  read_recents,
  read_user_presets,
  save_user_preset,
  template_apply_patch,
  toggle_favorite,
  visible_templates,
  type TemplateFilter,
} from "./presets";

afterEach(() => localStorage.clear());

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null");

describe("stored lists", () => {
  it.each([
    ["missing", null, []],
    ["not JSON", "{oops", []],
    ["not a list", JSON.stringify({ name: "A", style: {} }), []],
    [
      "entries without a text name or an object style are skipped",
      JSON.stringify([{ name: "Ok", style: { font_size: 40 } }, { name: 3, style: {} }, { name: "No style" }, { name: "List", style: [] }, null, "x"]),
      [{ name: "Ok", style: { font_size: 40 } }],
    ],
    [
      "style fields of the wrong kind are dropped, the rest kept",
      JSON.stringify([{ name: "Hurt", style: { font_size: "big", font_color: "#123456", position: "sideways" } }]),
      [{ name: "Hurt", style: { font_color: "#123456" } }],
    ],
  ])("user presets, %s", (_, raw, expected) => {
    if (raw !== null) localStorage.setItem(USER_PRESETS_KEY, raw);
    expect(read_user_presets()).toEqual(expected);
  });

  it("load_user_presets presents each preset as a template of the user's own, read at each call", () => {
    expect(load_user_presets()).toEqual([]);
    localStorage.setItem(USER_PRESETS_KEY, JSON.stringify([{ name: "Night", style: { font_color: "#000000" } }]));
    expect(load_user_presets()).toEqual([
      { name: "Night", emoji: "⭐", category: "Mine", description: "Saved from your own style", style: { font_color: "#000000" } },
    ]);
  });

  it.each([
    ["not a list", JSON.stringify("Neon"), []],
    ["not JSON", "[", []],
    ["non-text entries", JSON.stringify(["A", 1, null, "B"]), ["A", "B"]],
  ])("favourites and recents, %s", (_, raw, expected) => {
    localStorage.setItem(FAVORITE_PRESETS_KEY, raw);
    localStorage.setItem(RECENT_PRESETS_KEY, raw);
    expect(read_favorites()).toEqual(expected);
    expect(read_recents()).toEqual(expected);
  });

  it("saving puts the preset first without the project's fields and replaces a name that differs only in case", () => {
    let presets = save_user_preset([], "My Look", { font_size: 50 });
    presets = save_user_preset(presets, "Other", { font_size: 60 });
    const style: CaptionStyle = { ...new_caption_style(), font_size: 80, rtl: true, x: 10, y: 20, mask_profanity: true };
    presets = save_user_preset(presets, "my look", style);
    expect(presets.map((p) => p.name)).toEqual(["my look", "Other"]);
    const saved = presets[0].style as Record<string, unknown>;
    expect(saved.font_size).toBe(80);
    for (const f of ["rtl", "x", "y", "mask_profanity", "hide_punctuation"]) expect(saved).not.toHaveProperty(f);
    expect(read_user_presets()).toEqual(presets);
  });

  it("deleting removes only the preset of exactly that name", () => {
    const presets = save_user_preset(save_user_preset([], "Look", {}), "LOOK2", {});
    expect(delete_user_preset(presets, "look").map((p) => p.name)).toEqual(["LOOK2", "Look"]);
    expect(delete_user_preset(presets, "Look").map((p) => p.name)).toEqual(["LOOK2"]);
    expect(read_user_presets().map((p) => p.name)).toEqual(["LOOK2"]);
  });

  it("a favourite toggle reads the stored list again, keeping what another screen marked meanwhile", () => {
    expect(toggle_favorite("A")).toEqual(["A"]);
    // Another screen adds "B" behind this panel's back.
    localStorage.setItem(FAVORITE_PRESETS_KEY, JSON.stringify(["A", "B"]));
    expect(toggle_favorite("C")).toEqual(["A", "B", "C"]);
    expect(toggle_favorite("A")).toEqual(["B", "C"]);
    expect(stored(FAVORITE_PRESETS_KEY)).toEqual(["B", "C"]);
    localStorage.setItem(FAVORITE_PRESETS_KEY, JSON.stringify(["B", "C", "D"]));
    expect(drop_favorite("C")).toEqual(["B", "D"]);
    expect(stored(FAVORITE_PRESETS_KEY)).toEqual(["B", "D"]);
  });

  it("nine applied templates leave the last eight, newest first; a repeat moves to the front", () => {
    let recents: string[] = [];
    for (const n of ["1", "2", "3", "4", "5", "6", "7", "8", "9"]) recents = push_recent(recents, n);
    expect(recents).toEqual(["9", "8", "7", "6", "5", "4", "3", "2"]);
    recents = push_recent(recents, "5");
    expect(recents).toEqual(["5", "9", "8", "7", "6", "4", "3", "2"]);
    expect(read_recents()).toEqual(recents);
  });

  it("storage that refuses writes is ignored", () => {
    const proto = Object.getPrototypeOf(localStorage);
    const original = proto.setItem;
    proto.setItem = () => {
      throw new Error("quota");
    };
    try {
      expect(save_user_preset([], "A", {}).map((p) => p.name)).toEqual(["A"]);
      expect(toggle_favorite("A")).toEqual(["A"]);
    } finally {
      proto.setItem = original;
    }
    expect(read_user_presets()).toEqual([]);
  });
});

const mine = (name: string): CaptionTemplate => ({ name, emoji: "⭐", category: "Mine", description: "Saved from your own style", style: {} });
const tpl = (name: string, category: string, description = ""): CaptionTemplate => ({ name, emoji: "", category, description, style: {} });

describe("visible templates", () => {
  const list = [mine("Zed"), tpl("Alpha", "Trending", "loud red"), tpl("Beta", "Kinetic"), tpl("Gamma", "Kinetic", "soft"), tpl("Delta", "Creator")];
  const base: TemplateFilter = { category: "All", favoritesOnly: false, search: "", favorites: [], recents: [] };
  const names = (f: Partial<TemplateFilter>) => visible_templates(list, { ...base, ...f }).map((t) => t.name);

  it.each<[string, Partial<TemplateFilter>, string[]]>([
    ["all, favourites first in list order", { favorites: ["Delta", "Alpha"] }, ["Alpha", "Delta", "Zed", "Beta", "Gamma"]],
    ["favourites only keeps list order, not marking order", { favorites: ["Delta", "Alpha"], favoritesOnly: true }, ["Alpha", "Delta"]],
    ["a category", { category: "Kinetic" }, ["Beta", "Gamma"]],
    ["Mine", { category: "Mine" }, ["Zed"]],
    ["a category without templates", { category: "Regional" }, []],
    ["recent in recents order, unknown names skipped", { category: "Recent", recents: ["Gamma", "Gone", "Zed"] }, ["Gamma", "Zed"]],
    ["recent with favourites only", { category: "Recent", recents: ["Gamma", "Zed"], favorites: ["Zed"], favoritesOnly: true }, ["Zed"]],
    ["search in the name, case ignored, trimmed", { search: "  GAM " }, ["Gamma"]],
    ["search in the description", { search: "red" }, ["Alpha"]],
    ["search in the category", { search: "kinetic" }, ["Beta", "Gamma"]],
    ["search inside a category", { category: "Kinetic", search: "soft" }, ["Gamma"]],
  ])("%s", (_, f, expected) => {
    expect(names(f)).toEqual(expected);
  });

  it("searching kinetic over the real catalogue finds every Kinetic template", () => {
    const all = panel_templates([]);
    const kinetic = all.filter((t) => t.category === "Kinetic").map((t) => t.name);
    expect(kinetic.length).toBeGreaterThan(0);
    const found = visible_templates(all, { ...base, search: "kinetic" }).map((t) => t.name);
    for (const n of kinetic) expect(found).toContain(n);
  });

  it("category chips count the whole list, each category, and nothing for Recent", () => {
    const all = panel_templates([{ name: "Mine 1", style: {} }, { name: "Mine 2", style: {} }]);
    expect(all).toHaveLength(CAPTION_TEMPLATES.length + 2);
    expect(all[0].name).toBe("Mine 1");
    expect(category_count(all, "All")).toBe(CAPTION_TEMPLATES.length + 2);
    expect(category_count(all, "Mine")).toBe(2);
    expect(category_count(all, "Recent")).toBeNull();
    expect(category_count([], "Kinetic")).toBe(0);
  });

  it.each<[Parameters<typeof empty_state>, string]>([
    [["Mine", ""], "No saved templates yet"],
    [["Recent", " "], "Nothing used yet"],
    [["Mine", "x"], "No templates match"],
    [["Recent", "x"], "No templates match"],
    [["All", ""], "No templates match"],
  ])("empty state %j", (args, title) => {
    expect(empty_state(...args).title).toBe(title);
  });
});

describe("applying a template", () => {
  const previous: CaptionStyle = {
    ...new_caption_style(),
    glow_color: "#FF00FF",
    hero_color: "#00FF00",
    text_gradient: { angle: 90, stops: [{ color: "#FFFFFF", at: 0 }, { color: "#000000", at: 1 }] },
    shadow_color: "#111111",
    caption_bg_radius: 0.5,
    letter_spacing: 0.3,
    rtl: true,
    x: 40,
    y: 60,
    hide_emojis: true,
    close_gaps: true,
  };

  it("clears every look field the template does not set, completes from the defaults and keeps the project's fields", () => {
    const patch = template_apply_patch({ font_name: "Anton", shadow_color: "#222222", rtl: false, x: 1 });
    const { state } = style_change(edit_state({ style: previous }), patch);
    const after = JSON.parse(JSON.stringify(state.style));
    expect(after).toEqual({
      ...JSON.parse(JSON.stringify(template_style({ font_name: "Anton", shadow_color: "#222222" }))),
      rtl: true,
      x: 40,
      y: 60,
      hide_punctuation: false,
      hide_emojis: true,
      mask_profanity: false,
      add_emojis: false,
      close_gaps: true,
    });
    for (const f of ["glow_color", "hero_color", "text_gradient", "caption_bg_radius"]) expect(after).not.toHaveProperty(f);
    expect(after.letter_spacing).toBe(0);
  });

  it("every built-in template leaves no trace of the previous look", () => {
    for (const t of CAPTION_TEMPLATES) {
      const after = { ...previous, ...template_apply_patch(t.style) } as Record<string, unknown>;
      const expected = template_style(t.style) as unknown as Record<string, unknown>;
      for (const f of ["glow_color", "hero_color", "text_gradient", "shadow_color", "caption_bg_radius", "letter_spacing"]) {
        expect([t.name, f, after[f]]).toEqual([t.name, f, expected[f]]);
      }
      expect([after.rtl, after.x, after.y]).toEqual([true, 40, 60]);
    }
  });
});

describe("preset names", () => {
  const presets = [{ name: "My Look", style: {} }];
  const builtIn = CAPTION_TEMPLATES[0].name;
  it.each([
    ["", { name: "", canSave: false, replaces: false, builtIn: false }],
    ["   ", { name: "", canSave: false, replaces: false, builtIn: false }],
    [`  ${builtIn.toLowerCase()} `, { name: builtIn.toLowerCase(), canSave: false, replaces: false, builtIn: true }],
    ["my look", { name: "my look", canSave: true, replaces: true, builtIn: false }],
    [" Fresh ", { name: "Fresh", canSave: true, replaces: false, builtIn: false }],
  ])("%j", (text, expected) => {
    expect(check_preset_name(text, presets)).toEqual(expected);
  });
});
