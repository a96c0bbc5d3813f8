import { describe, expect, it } from "vitest";
import {
  CAPTION_STYLE_FIELDS,
  default_caption_style,
  effective_caption_style,
  line_locked_fields,
  merge_line_style,
  normalize_caption_style,
  project_style_fields,
  template_style,
} from "./style";
import type { CaptionStyle, Word } from "./types";

describe("caption style defaults", () => {
  it("hold the defaulted fields in table order, unset fields absent", () => {
    const keys = Object.keys(default_caption_style);
    const tableOrder = Object.keys(CAPTION_STYLE_FIELDS).filter((k) => keys.includes(k));
    expect(keys).toEqual(tableOrder);
    // 57 fields in the table, 18 of them unset by default.
    expect(Object.keys(CAPTION_STYLE_FIELDS).length).toBe(59);
    expect(keys.length).toBe(39);
    for (const unset of ["accent_font", "hero_color", "hero_italic", "text_gradient", "glow_color", "caption_bg_blur", "x", "y"]) {
      expect(keys).not.toContain(unset);
    }
  });

  it("use the documented values", () => {
    expect(default_caption_style).toMatchObject({
      font_name: "Arial",
      font_size: 70,
      highlight_color: "#FFFF00",
      highlight_style: "pop",
      position: "bottom",
      words_per_caption: 3,
      caption_layout: "single_line",
      accent_italic: true,
      accent_scale: 0.85,
      hero_scale: 1.6,
      line_gap: 0,
      glow_size: 0.4,
      shadow_y: 0.08,
      caption_bg_scope: "block",
    });
  });

  it("cannot be changed by a caller", () => {
    expect(() => {
      (default_caption_style as CaptionStyle).font_size = 1;
    }).toThrow();
  });
});

describe("normalize_caption_style", () => {
  it.each([
    ["a number where text belongs", { font_name: 12 }, "font_name", "Arial"],
    ["text where a number belongs", { font_size: "90" }, "font_size", 70],
    ["a non-finite number", { font_size: Infinity }, "font_size", 70],
    ["null", { outline_size: null }, "outline_size", 3],
    ["a number where a flag belongs", { rtl: 1 }, "rtl", false],
    ["a value outside an enumeration", { position: "left" }, "position", "bottom"],
    ["an unknown layout", { caption_layout: "spiral" }, "caption_layout", "single_line"],
    ["a gradient without stops", { text_gradient: { angle: 90 } }, "text_gradient", undefined],
    ["a gradient with a bad stop", { hero_gradient: { angle: 90, stops: [{ color: 1, at: 0 }] } }, "hero_gradient", undefined],
    ["an anchor given as text", { x: "50" }, "x", undefined],
  ])("drops %s", (_name, stored, field, expected) => {
    const style = normalize_caption_style(stored) as unknown as Record<string, unknown>;
    expect(style[field]).toEqual(expected);
    if (expected === undefined) expect(field in style).toBe(false);
  });

  it("keeps fitting values, unset fields and unknown keys", () => {
    const gradient = { angle: 180, stops: [{ color: "#FFFFFF", at: 0 }, { color: "#888888", at: 1 }] };
    const style = normalize_caption_style({ font_size: 90, hero_color: "#FF0000", text_gradient: gradient, x: 10, y: 20, extra: "kept" });
    expect(style.font_size).toBe(90);
    expect(style.hero_color).toBe("#FF0000");
    expect(style.text_gradient).toEqual(gradient);
    expect([style.x, style.y]).toEqual([10, 20]);
    expect((style as unknown as Record<string, unknown>).extra).toBe("kept");
    expect(style.font_name).toBe("Arial");
  });

  it.each([null, 5, "text", [1, 2]])("reads %j as the defaults", (stored) => {
    expect(normalize_caption_style(stored)).toEqual({ ...default_caption_style });
  });
});

describe("style resolution", () => {
  const project: CaptionStyle = {
    ...default_caption_style,
    font_size: 50,
    position: "top",
    words_per_caption: 5,
    rtl: true,
    close_gaps: true,
    x: 10,
  };

  it("a line style replaces the look but never the locked fields", () => {
    const merged = merge_line_style(project, { font_color: "#FF0000", words_per_caption: 1, position: "center", rtl: false });
    expect(merged.font_color).toBe("#FF0000");
    // The line style does not refine the project's look: the default font size comes back.
    expect(merged.font_size).toBe(70);
    expect(merged.words_per_caption).toBe(5);
    expect(merged.position).toBe("top");
    expect(merged.rtl).toBe(true);
    expect(merged.close_gaps).toBe(true);
    expect(merged.x).toBe(10);
    // Absent in the project stays absent even when the line style sets it.
    expect("y" in merge_line_style(project, { y: 30 })).toBe(false);
    expect(line_locked_fields.length).toBe(10);
  });

  it("a caption's own position replaces the anchor", () => {
    const word: Word = { text: "a", start: 0, end: 1, confidence: 1, line_pos: { x: 40, y: 60 } };
    const s = effective_caption_style(project, word);
    expect([s.x, s.y, s.font_size]).toEqual([40, 60, 50]);
    const plain: Word = { text: "a", start: 0, end: 1, confidence: 1 };
    expect(effective_caption_style(project, plain)).toBe(project);
    const styled = effective_caption_style(project, { ...plain, line_style: { font_size: 99 } });
    expect(styled.font_size).toBe(99);
  });

  it("a template style carries none of the project fields", () => {
    const t = template_style({ font_name: "Impact", x: 5, y: 6, close_gaps: true, rtl: true });
    expect(t.font_name).toBe("Impact");
    for (const f of project_style_fields) expect(f in t).toBe(false);
    expect(t.font_size).toBe(70);
  });
});
