import { describe, expect, it } from "vitest";
import { thumb_gradient, thumb_lines, thumb_stage, thumb_text_shadow, thumb_word } from "./template_thumb";

describe("card sample shadows", () => {
  it.each<[string, Parameters<typeof thumb_text_shadow>[0], Parameters<typeof thumb_text_shadow>[1], string]>([
    ["nothing gives none", { outline_size: 0 }, "normal", "none"],
    ["an outline gives three", { outline_size: 3, outline_color: "#111" }, "normal", "0 0 3px #111, 1px 1px 0 #111, -1px -1px 0 #111"],
    ["a shadow with its defaults", { shadow_color: "#000" }, "normal", "0px 1.2px 2.25px #000"],
    ["a shadow with its own offsets", { shadow_color: "#000", shadow_x: 0.2, shadow_y: -0.4, shadow_blur: 1 }, "normal", "3px -6px 15px #000"],
    ["a plain glow, size rounded", { glow_color: "#F0F", glow_size: 0.5 }, "normal", "0 0 8px #F0F"],
    ["the hero glow falls back to the glow", { glow_color: "#F0F" }, "hero", "0 0 6px #F0F"],
    ["the hero glow wins over the glow", { glow_color: "#F0F", hero_glow_color: "#0F0" }, "hero", "0 0 6px #0F0"],
    ["an accent glow alone does not light plain text", { accent_glow_color: "#0F0" }, "normal", "none"],
    ["an accent glow alone lights the accent line", { accent_glow_color: "#0F0" }, "accent", "0 0 6px #0F0"],
  ])("%s", (_, style, role, expected) => {
    expect(thumb_text_shadow(style, role)).toBe(expected);
  });
});

describe("card sample stage and word", () => {
  it.each([
    [{ caption_bg_opacity: 0 }, {}],
    [{ caption_bg_opacity: 0.5, caption_bg_color: "#101318" }, { background: "#10131880" }],
    [{ caption_bg_opacity: 0.85, caption_bg_color: "#101318", caption_bg_radius: 0.25 }, { background: "#101318d9", borderRadius: "4px" }],
    [{ caption_bg_opacity: 0.02, caption_bg_color: "#000000" }, { background: "#00000005" }],
  ])("background %j", (style, expected) => {
    expect(thumb_stage(style)).toEqual(expected);
  });

  it.each([
    ["a box effect sits on the highlight with its contrast colour", { highlight_style: "box_pop", highlight_color: "#FFFF00" }, { background: "#FFFF00", color: "#111111", textShadow: "none", padding: "0 4px" }],
    ["a dark box gets white text", { highlight_style: "animated_box", highlight_color: "#000080", outline_size: 2 }, { background: "#000080", color: "#FFFFFF", textShadow: "none" }],
    ["an underline effect draws a line inside", { highlight_style: "underline_draw", highlight_color: "#FF4F9A" }, { color: "#FF4F9A", boxShadow: "inset 0 -2.5px 0 #FF4F9A" }],
    ["another effect only colours, default yellow", { highlight_style: "pop" }, { color: "#FFE135" }],
  ])("%s", (_, style, expected) => {
    expect(thumb_word(style)).toMatchObject(expected);
  });

  it("the spoken word is not painted by the text gradient", () => {
    const style = { highlight_style: "pop", text_gradient: { angle: 90, stops: [{ color: "#FFF", at: 0 }, { color: "#000", at: 1 }] } };
    expect(thumb_lines(style).first.backgroundImage).toBe("linear-gradient(90deg, #FFF 0%, #000 100%)");
    expect(thumb_word(style)).toMatchObject({ backgroundImage: "none" });
    expect(thumb_word(style)).not.toHaveProperty("backgroundClip");
  });

  it.each([
    [undefined, {}],
    [{ angle: 180, stops: [] }, {}],
    [{ angle: 45, stops: [{ color: "#F00", at: 0.333 }, { color: "#00F", at: 1 }] }, { backgroundImage: "linear-gradient(45deg, #F00 33%, #00F 100%)" }],
  ])("gradient %j", (g, expected) => {
    expect(thumb_gradient(g)).toMatchObject(expected);
  });
});

describe("card sample lines", () => {
  it.each([
    ["single_line", "one", "i'm |back"],
    ["two_line", "one", "i'm |back"],
    [undefined, "one", "i'm |back"],
    ["hero_stack", "two", "make|IMPACT"],
    ["hero_open", "two", "make|IMPACT"],
    ["word_stack", "two", "your|captions"],
    ["accent_tail", "two", "your|captions"],
    ["three_row", "two", "your|captions"],
  ] as const)("%s", (layout, kind, text) => {
    const t = thumb_lines({ caption_layout: layout });
    expect([t.kind, t.lines.join("|")]).toEqual([kind, text]);
  });

  it("the hero line takes the hero face, colour, case and scale, with fallbacks", () => {
    const base = { caption_layout: "hero_stack", font_name: "Inter", text_case: "upper", highlight_color: "#ABCDEF", font_italic: true } as const;
    expect(thumb_lines(base).second).toMatchObject({
      fontFamily: '"Inter", sans-serif', color: "#ABCDEF", fontSize: "24px", textTransform: "uppercase", fontStyle: "italic",
    });
    expect(thumb_lines({ ...base, hero_font: "Anton", hero_color: "#FF0000", hero_scale: 2, hero_case: "lower" }).second).toMatchObject({
      fontFamily: '"Anton", sans-serif', color: "#FF0000", fontSize: "30px", textTransform: "lowercase",
    });
  });

  it("the accent line is italic unless told otherwise and uses its own case and spacing", () => {
    const base = { caption_layout: "accent_tail", font_name: "Inter", text_case: "upper" } as const;
    expect(thumb_lines(base).second).toMatchObject({ fontStyle: "italic", fontSize: "13px", textTransform: "none", color: "#FFE135" });
    expect(thumb_lines({ ...base, accent_italic: false, accent_scale: 1.1, accent_letter_spacing: 0.1, accent_case: "upper" }).second).toMatchObject({
      fontStyle: "normal", fontSize: "17px", letterSpacing: "0.1em", textTransform: "uppercase",
    });
  });
});
