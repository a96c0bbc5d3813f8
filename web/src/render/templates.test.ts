import { describe, expect, it } from "vitest";
import { CAPTION_TEMPLATES, TEMPLATE_FONT_FAMILIES } from "./templates";
import { ENTRY_ANIMATIONS } from "./entry";
import { is_known_effect } from "./word_effects";
import { hex_to_hsl, hsl_to_hex, primary_accent_color, retint_gradient, set_gradient_stop, set_role_color, swap_style_color, two_stop_gradient } from "./recolor";
import type { Gradient } from "../captions/types";

const LAYOUTS = ["single_line", "hero_stack", "accent_tail", "accent_pair", "accent_head", "hero_accent", "balanced_two", "two_line", "hero_open", "hero_close", "word_stack", "accent_bookends", "accent_split", "three_row"];
const REQUIRED = ["font_name", "font_size", "font_color", "highlight_color", "highlight_style", "words_per_caption", "caption_animation", "outline_color", "outline_size", "highlight_current_word"];
const byName = (n: string) => CAPTION_TEMPLATES.find((t) => t.name === n)!;
const st = (n: string) => byName(n).style as Record<string, unknown>;

describe("template catalogue", () => {
  it("holds 128 uniquely named templates in the category runs", () => {
    expect(CAPTION_TEMPLATES).toHaveLength(128);
    expect(new Set(CAPTION_TEMPLATES.map((t) => t.name)).size).toBe(128);
    const runs: [string, number][] = [];
    for (const t of CAPTION_TEMPLATES) {
      if (runs.length && runs[runs.length - 1][0] === t.category) runs[runs.length - 1][1]++;
      else runs.push([t.category, 1]);
    }
    expect(runs).toEqual([
      ["Animated", 10], ["Trending", 2], ["Creator", 3], ["Typography", 18], ["Kinetic", 23], ["Effects", 6],
      ["Professional", 1], ["Regional", 2], ["Creator", 9], ["Regional", 7], ["Trending", 7], ["Typography", 24],
      ["Professional", 3], ["Effects", 13],
    ]);
    const totals: Record<string, number> = {};
    for (const [c, n] of runs) totals[c] = (totals[c] ?? 0) + n;
    expect(totals).toEqual({ Animated: 10, Trending: 9, Creator: 12, Typography: 42, Kinetic: 23, Effects: 19, Professional: 4, Regional: 9 });
  });

  it("places the named templates where the catalogue lists them", () => {
    const names = CAPTION_TEMPLATES.map((t) => t.name);
    expect(names.slice(0, 3)).toEqual(["Typewriter Cursor", "Highlight Reveal", "Word by Word"]);
    expect(names.indexOf("Magazine")).toBe(15 + 5);
    expect(names.indexOf("Urdu / Arabic")).toBe(63);
    expect(names.indexOf("Lumeno Card")).toBe(65);
    expect(names.slice(-2)).toEqual(["Amber Word", "Double Trouble"]);
  });

  it("every template sets the required fields with values from the catalogues", () => {
    const fonts = new Set(TEMPLATE_FONT_FAMILIES);
    const anims = new Set(ENTRY_ANIMATIONS.map((a) => a.value));
    for (const t of CAPTION_TEMPLATES) {
      const s = t.style as Record<string, unknown>;
      for (const f of REQUIRED) expect(s[f], `${t.name}.${f}`).toBeDefined();
      expect(is_known_effect(s.highlight_style as string), `${t.name} effect`).toBe(true);
      expect(anims.has(s.caption_animation as string), `${t.name} animation`).toBe(true);
      if (s.caption_layout !== undefined) expect(LAYOUTS, t.name).toContain(s.caption_layout);
      for (const f of ["font_name", "hero_font", "accent_font"]) if (s[f] !== undefined) expect(fonts.has(s[f] as string), `${t.name}.${f}`).toBe(true);
      expect(s.words_per_caption as number).toBeGreaterThanOrEqual(2);
      expect(s.words_per_caption as number).toBeLessThanOrEqual(6);
      for (const f of ["rtl", "x", "y", "hide_punctuation", "hide_emojis", "mask_profanity", "add_emojis", "close_gaps"]) {
        if (t.name !== "Urdu / Arabic") expect(s[f], `${t.name}.${f}`).toBeUndefined();
      }
      expect(t.emoji.length).toBeGreaterThan(0);
      expect(t.description.length).toBeGreaterThan(0);
    }
  });

  it("uses every listed font family and the most-used values as counted", () => {
    const used = new Set<string>();
    const count = (pred: (s: Record<string, unknown>) => boolean) => CAPTION_TEMPLATES.filter((t) => pred(t.style as Record<string, unknown>)).length;
    for (const t of CAPTION_TEMPLATES) for (const f of ["font_name", "hero_font", "accent_font"] as const) if (t.style[f]) used.add(t.style[f] as string);
    expect([...used].sort()).toEqual([...TEMPLATE_FONT_FAMILIES].sort());
    expect(count((s) => s.highlight_style === "text_color")).toBe(44);
    expect(count((s) => s.caption_animation === "rise_fade")).toBe(32);
    expect(count((s) => s.caption_layout === "hero_stack")).toBe(15);
    expect(CAPTION_TEMPLATES.filter((t) => t.style.position !== undefined).map((t) => [t.name, t.style.position])).toEqual([["News Style", "bottom"], ["Deep Glow", "center"], ["Flicker", "center"]]);
    expect(count((s) => s.text_gradient !== undefined)).toBe(4);
    expect(count((s) => s.hero_gradient !== undefined)).toBe(3);
    expect(count((s) => s.caption_bg_scope === "line")).toBe(4);
    expect(count((s) => s.caption_bg_blur !== undefined)).toBe(1);
  });

  it("keeps the fully given templates exactly, fields in their order", () => {
    expect(Object.entries(st("Lumeno Card"))).toEqual(Object.entries({
      font_name: "Poppins Medium", font_size: 58, font_weight: "normal", font_color: "#000000", highlight_color: "#1F2022", highlight_style: "soft_blink", words_per_caption: 5, caption_animation: "none", outline_color: "#000000", outline_size: 0, highlight_current_word: true, emphasize_viral_words: false, caption_bg_color: "#FFFFFF", caption_bg_opacity: 1, caption_bg_radius: 0.72, caption_bg_pad_x: 1, caption_bg_pad_y: 0.55,
    }));
    expect(Object.keys(st("Urdu / Arabic"))).toEqual(["font_name", "font_size", "font_color", "highlight_color", "highlight_style", "words_per_caption", "caption_animation", "outline_color", "outline_size", "rtl", "highlight_current_word"]);
    expect(st("Chrome Fade").hero_gradient).toEqual({ angle: 180, stops: [{ color: "#FE9C03", at: 0.45 }, { color: "#555555", at: 1 }] });
    expect(st("Ombrelo").text_gradient).toEqual({ angle: 0, stops: [{ color: "#FFF368", at: 0 }, { color: "#FFF368", at: 0.4 }, { color: "#F9F7A8", at: 0.7 }, { color: "#FCFBC5", at: 1 }] });
    expect(st("Ziada")).toMatchObject({ caption_layout: "two_line", line_gap: 0.5, caption_bg_scope: "line", caption_animation: "line_fade" });
    expect(st("Liquid Glass")).toMatchObject({ caption_bg_blur: 0.3, caption_bg_opacity: 0.2, font_name: "Mona Sans" });
    expect(st("Vantrel Green")).toMatchObject({ outline_color: "rgba(0,0,0,0.7)", shadow_x: 0.4, shadow_y: 0.4 });
    expect(st("Magazine")).toMatchObject({ hero_font: "Anton", accent_font: "Playfair Display", hero_scale: 2, line_gap: 0 });
    expect(st("Animated Box")).toMatchObject({ highlight_style: "animated_box", caption_animation: "pop_in", line_gap: 0.22 });
  });
});

describe("recolouring", () => {
  it("hex_to_hsl and hsl_to_hex round-trip", () => {
    expect(hsl_to_hex(hex_to_hsl("#8abe4c")!)).toBe("#8ABE4C");
    for (const c of ["#000000", "#FFFFFF", "#FF0000", "#00FF00", "#0000FF", "#123456", "#FEDCBA", "#808080"]) {
      expect(hsl_to_hex(hex_to_hsl(c)!)).toBe(c);
    }
    expect(hex_to_hsl("#fff")).toBeNull();
    expect(hex_to_hsl("red")).toBeNull();
    expect(hex_to_hsl("#FF0000")).toEqual({ h: 0, s: 1, l: 0.5 });
  });

  it("swapping the lime of Vantrel Green turns its gradient red and leaves the shadow", () => {
    const s = st("Vantrel Green");
    const patch = swap_style_color(s, "#8ABE4C", "#FF0000");
    expect(patch.font_color).toBe("#FF0000");
    expect(patch.highlight_color).toBe("#FF0000");
    expect(patch.shadow_color).toBeUndefined();
    const g = patch.text_gradient as Gradient;
    const src = s.text_gradient as Gradient;
    expect(g.stops.map((x) => x.at)).toEqual(src.stops.map((x) => x.at));
    expect(g.stops[1].color).toBe("#FF0000"); // the base colour's own stop
    for (let i = 0; i < g.stops.length; i++) {
      const before = hex_to_hsl(src.stops[i].color)!;
      const after = hex_to_hsl(g.stops[i].color)!;
      expect(after.l - hex_to_hsl("#FF0000")!.l).toBeCloseTo(before.l - hex_to_hsl("#8ABE4C")!.l, 2);
      expect(after.h < 40 || after.h > 320).toBe(true);
    }
  });

  it("swapping a colour for itself, ignoring case, is empty", () => {
    expect(swap_style_color(st("Vantrel Green"), "#8abe4c", " #8ABE4C ")).toEqual({});
  });

  it("a matching gradient stop is swapped when the base colour differs", () => {
    const patch = swap_style_color(st("Chrome Fade"), "#555555", "#0000FF");
    expect(patch.text_gradient).toEqual({ angle: 180, stops: [{ color: "#FFFFFF", at: 0.45 }, { color: "#0000FF", at: 1 }] });
    expect(patch.hero_gradient).toEqual({ angle: 180, stops: [{ color: "#FE9C03", at: 0.45 }, { color: "#0000FF", at: 1 }] });
  });

  it("setting the hero colour of Chrome Fade retints its hero gradient and leaves the glow", () => {
    const patch = set_role_color(st("Chrome Fade"), "hero", "#2255FF");
    expect(patch.hero_color).toBe("#2255FF");
    expect((patch.hero_gradient as Gradient).stops[0].color).toBe("#2255FF");
    expect("hero_glow_color" in patch).toBe(false);
  });

  it("a role without its own colour recolours from the highlight colour, with its matching glow", () => {
    const patch = set_role_color({ highlight_color: "#FFFF00", glow_color: "#ffff00" }, "normal", "#00FF00");
    expect(patch).toEqual({ font_color: "#00FF00", glow_color: "#00FF00" });
    expect(set_role_color({ highlight_color: "#FFFF00", font_color: "#FFFFFF", glow_color: "#FFFF00" }, "normal", "#00FF00")).toEqual({ font_color: "#00FF00" });
    const hero = set_role_color({ highlight_color: "#FFFF00", hero_glow_color: "#ffff00" }, "hero", "#00FF00");
    expect(hero).toEqual({ hero_color: "#00FF00", hero_glow_color: "#00FF00" });
  });

  it("retint leaves a gradient alone when a base colour is not six-digit hex", () => {
    const g = two_stop_gradient("#FFFFFF", "#888888");
    expect(retint_gradient(g, "red", "#000000")).toBe(g);
  });

  it("gradient helpers", () => {
    expect(two_stop_gradient("#111111", "#888888")).toEqual({ angle: 180, stops: [{ color: "#111111", at: 0 }, { color: "#888888", at: 1 }] });
    const g = make3();
    expect(set_gradient_stop(g, "first", "#000000").stops[0].color).toBe("#000000");
    expect(set_gradient_stop(g, "last", "#000000").stops[2].color).toBe("#000000");
    expect(primary_accent_color({ highlight_color: "#1", accent_color: "#2" })).toBe("#2");
    expect(primary_accent_color({ highlight_color: "#1", accent_color: "#2", hero_color: "#3" })).toBe("#3");
  });
});

function make3(): Gradient {
  return { angle: 90, stops: [{ color: "#FF0000", at: 0 }, { color: "#00FF00", at: 0.5 }, { color: "#0000FF", at: 1 }] };
}
