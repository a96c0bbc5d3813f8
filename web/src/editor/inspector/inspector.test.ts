// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { CAPTION_STYLE_FIELDS, project_level_fields, template_style, type CaptionStyle } from "../../captions";
import { CAPTION_TEMPLATES, WORD_EFFECTS } from "../../render";
import { style_change } from "../core/edits";
import { edit_state } from "../core/edit_fixture";
import {
  INSPECTOR_SECTIONS,
  OPEN_SECTIONS_KEY,
  font_groups,
  fonts_added_text,
  gradient_hint,
  line_gap_min,
  quick_position_patch,
  read_open_sections,
  removable_font,
  removed_font_patch,
  section_changed,
  section_fields,
  section_reset,
  spoken_effect_patch,
  spoken_effect_value,
  toggle_section,
  values_equal,
  word_effect_groups,
  type SectionId,
} from "./inspector";

afterEach(() => localStorage.clear());

const ids = INSPECTOR_SECTIONS.map((s) => s.id);
const withLetterSpacing = CAPTION_TEMPLATES.find((t) => typeof t.style.letter_spacing === "number")!;
const withoutLetterSpacing = CAPTION_TEMPLATES.find((t) => t.style.letter_spacing === undefined)!;

const changed = (style: Partial<CaptionStyle>, baseline: Partial<CaptionStyle> | null) =>
  ids.filter((id) => section_changed(style, baseline, id));

describe("sections against the template applied last", () => {
  it("the sections own disjoint fields, none of them the project's own", () => {
    const all = ids.flatMap(section_fields);
    expect(new Set(all).size).toBe(all.length);
    for (const f of project_level_fields) expect(all).not.toContain(f);
    for (const f of all) expect(CAPTION_STYLE_FIELDS).toHaveProperty(f);
  });

  it.each<[string, unknown, unknown, boolean]>([
    ["same number", 1, 1, true],
    ["both absent", undefined, undefined, true],
    ["present on one side only", undefined, 0, false],
    ["equal gradients by JSON", { angle: 9, stops: [] }, { angle: 9, stops: [] }, true],
    ["different gradients", { angle: 9, stops: [] }, { angle: 10, stops: [] }, false],
  ])("values equal: %s", (_, a, b, expected) => {
    expect(values_equal(a, b)).toBe(expected);
  });

  it("with no template applied, nothing shows as changed", () => {
    expect(changed({ font_size: 1, glow_color: "#FFF" }, null)).toEqual([]);
  });

  it.each<[string, Partial<CaptionStyle>, SectionId[]]>([
    ["letter spacing moved", { letter_spacing: 0.5 }, ["font"]],
    ["the caption dragged", { x: 10, y: 20 }, []],
    ["the project's clean-ups", { rtl: true, hide_emojis: true, close_gaps: true }, []],
    ["a glow added", { glow_color: "#123456" }, ["glow"]],
    ["a gradient added", { text_gradient: { angle: 1, stops: [] } }, ["gradient"]],
    ["an accent word face and an outline", { accent_font: "Anton", outline_size: 9 }, ["colours", "layout"]],
    ["the entry animation", { caption_animation: "something_else" }, ["animation"]],
  ])("%s", (_, change, expected) => {
    const baseline = template_style(withLetterSpacing.style);
    expect(changed({ ...baseline, ...change }, baseline)).toEqual(expected);
  });

  it.each([
    ["puts the template's letter spacing back", withLetterSpacing],
    ["clears what the template did not set", withoutLetterSpacing],
  ])("reset %s, in one patch that restores every field of the section", (_, template) => {
    const baseline = template_style(template.style);
    const edited: CaptionStyle = { ...baseline, letter_spacing: 0.9, font_size: 11, font_name: "Other", shadow_color: "#FF0000" };
    const patch = section_reset(baseline, "font");
    expect(Object.keys(patch).sort()).toEqual(section_fields("font").sort());
    const { state } = style_change(edit_state({ style: edited }), patch);
    expect(state.style.letter_spacing).toBe(baseline.letter_spacing);
    expect(state.style.font_size).toBe(baseline.font_size);
    expect(changed(state.style, baseline)).toEqual(["glow"]);
  });

  it("reset of a field the template left unset clears it", () => {
    const baseline = template_style({ font_name: "Anton" });
    const { state } = style_change(edit_state({ style: { ...baseline, hero_color: "#00FF00", glow_color: "#FFFFFF" } }), section_reset(baseline, "layout"));
    expect(JSON.parse(JSON.stringify(state.style))).not.toHaveProperty("hero_color");
    expect(state.style.glow_color).toBe("#FFFFFF");
  });
});

describe("open sections", () => {
  it.each([
    ["missing", null, []],
    ["malformed", "[font", []],
    ["not a list", JSON.stringify({ font: true }), []],
    ["the font section and an unknown id", JSON.stringify(["font", "typography"]), ["font"]],
    ["several in stored order", JSON.stringify(["glow", 3, "font", "glow"]), ["glow", "font"]],
  ])("read: %s", (_, raw, expected) => {
    if (raw !== null) localStorage.setItem(OPEN_SECTIONS_KEY, raw);
    expect(read_open_sections()).toEqual(expected);
  });

  it("every toggle is stored", () => {
    let open = toggle_section([], "font");
    open = toggle_section(open, "glow");
    open = toggle_section(open, "font");
    expect(open).toEqual(["glow"]);
    expect(read_open_sections()).toEqual(["glow"]);
  });
});

describe("control patches", () => {
  it("the quick panel's position clears a dragged place, so after a drag Middle puts the caption in the centre band", () => {
    const dragged = edit_state({ style: { ...edit_state().style, x: 30, y: 70, position: "bottom" } });
    const { state } = style_change(dragged, quick_position_patch("center"));
    expect(state.style.position).toBe("center");
    expect(JSON.parse(JSON.stringify(state.style))).not.toHaveProperty("x");
    expect(JSON.parse(JSON.stringify(state.style))).not.toHaveProperty("y");
  });

  it.each<[Partial<CaptionStyle>, string]>([
    [{ highlight_current_word: false, highlight_style: "pop" }, "none"],
    [{ highlight_current_word: true, highlight_style: "box_pop" }, "box_pop"],
  ])("the spoken word effect shown for %j", (style, shown) => {
    expect(spoken_effect_value(style)).toBe(shown);
  });

  it.each([
    ["none", { highlight_current_word: false }],
    ["neon", { highlight_current_word: true, highlight_style: "neon" }],
  ])("choosing the spoken word effect %s", (value, patch) => {
    expect(spoken_effect_patch(value)).toEqual(patch);
  });

  it("word effects are grouped by category in catalogue order, every effect once", () => {
    const groups = word_effect_groups();
    expect(groups.flatMap((g) => g.effects)).toHaveLength(WORD_EFFECTS.length);
    const categories = groups.map((g) => g.category);
    expect(new Set(categories).size).toBe(categories.length);
    const firstSeen = [...new Set(WORD_EFFECTS.map((e) => e.category))];
    expect(categories).toEqual(firstSeen);
    expect(word_effect_groups([
      { value: "a", label: "A", category: "X" }, { value: "b", label: "B", category: "Y" }, { value: "c", label: "C", category: "X" },
    ]).map((g) => [g.category, g.effects.map((e) => e.value)])).toEqual([["X", ["a", "c"]], ["Y", ["b"]]]);
  });

  it.each([
    [0.1, -0.3],
    [-0.3, -0.3],
    [-0.45, -0.45],
  ])("row spacing %s has its lower end at %s", (value, min) => {
    expect(line_gap_min(value)).toBe(min);
  });

  it.each([
    [2, "180° runs top to bottom, 90° left to right. While a word is highlighted, its highlight colour shows instead."],
    [3, "180° runs top to bottom, 90° left to right. This template's gradient has 3 colours; the pickers set the first and last. While a word is highlighted, its highlight colour shows instead."],
  ])("gradient hint with %s stops", (n, text) => {
    const stops = Array.from({ length: n }, (_, i) => ({ color: "#000000", at: i / (n - 1) }));
    expect(gradient_hint({ angle: 180, stops })).toBe(text);
  });
});

describe("fonts in the inspector", () => {
  const fonts = [
    { name: "Anton", family_name: "Anton", path: "/a", custom: false },
    { name: "Mine Bold", family_name: "Mine", path: "/m", custom: true },
    { name: "Inter", family_name: "Inter", path: "/i", custom: false },
  ];

  it("lists the user's fonts first, then the others in list order", () => {
    const g = font_groups(fonts);
    expect([g.custom.map((f) => f.name), g.others.map((f) => f.name)]).toEqual([["Mine Bold"], ["Anton", "Inter"]]);
  });

  it.each([
    ["Mine", "Mine Bold"],
    ["Anton", null],
    ["Gone", null],
  ])("Remove acts on the custom font in use (%s)", (font_name, name) => {
    expect(removable_font({ font_name }, fonts)?.name ?? null).toBe(name);
  });

  it("removing the family in use switches to Inter and clears a hero face of the same family only", () => {
    expect(removed_font_patch({ font_name: "Mine", hero_font: "Mine", accent_font: "Anton" }, "Mine")).toEqual({ font_name: "Inter", hero_font: undefined });
  });

  it.each([
    [[fonts[1]], "Mine Bold added"],
    [[fonts[0], fonts[2]], "2 fonts added"],
  ])("success toast %#", (added, text) => {
    expect(fonts_added_text(added)).toBe(text);
  });
});
