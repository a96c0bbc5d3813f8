import { describe, expect, it } from "vitest";
import { CAPTION_TEMPLATES, TEMPLATE_FONT_FAMILIES, make_gradient } from "./templates";
import { ENTRY_ANIMATIONS } from "../motion/entry";
import { is_known_effect } from "../motion/word_effects";
import { hex_to_hsl, hsl_to_hex, primary_accent_color, retint_gradient, set_gradient_stop, set_role_color, swap_style_color, two_stop_gradient } from "./recolor";
import type { Gradient } from "../../captions/types";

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

  it("keeps the nine templates it describes in full exactly, fields in their order", () => {
    const g = make_gradient;
    const exact: Record<string, Record<string, unknown>> = {
      "Vantrel Green": {
        font_name: "Anton", font_size: 72, font_weight: "normal", font_color: "#8ABE4C", highlight_color: "#8ABE4C", highlight_style: "text_color",
        text_gradient: g(180, ["#77A748", 0], ["#8ABE4C", 0.25], ["#97DE25", 0.38], ["#99EA48", 0.5], ["#9FF747", 0.6], ["#A5FD4B", 1]),
        words_per_caption: 4, caption_animation: "settle_in", outline_color: "rgba(0,0,0,0.7)", outline_size: 1, highlight_current_word: false,
        emphasize_viral_words: false, text_case: "upper", shadow_color: "#474F2E", shadow_opacity: 0.9, shadow_blur: 0.25, shadow_x: 0.4, shadow_y: 0.4,
      },
      "Lumeno Card": {
        font_name: "Poppins Medium", font_size: 58, font_weight: "normal", font_color: "#000000", highlight_color: "#1F2022", highlight_style: "soft_blink",
        words_per_caption: 5, caption_animation: "none", outline_color: "#000000", outline_size: 0, highlight_current_word: true, emphasize_viral_words: false,
        caption_bg_color: "#FFFFFF", caption_bg_opacity: 1, caption_bg_radius: 0.72, caption_bg_pad_x: 1, caption_bg_pad_y: 0.55,
      },
      Ziada: {
        font_name: "Inter", font_size: 54, font_weight: "bold", font_color: "#FFFFFF", highlight_color: "#FFFFFF", highlight_style: "word_reveal",
        words_per_caption: 6, caption_animation: "line_fade", outline_color: "#000000", outline_size: 0, highlight_current_word: true, emphasize_viral_words: false,
        caption_layout: "two_line", line_gap: 0.5, caption_bg_color: "#000000", caption_bg_opacity: 1, caption_bg_scope: "line", caption_bg_radius: 0.45,
        caption_bg_pad_x: 0.55, caption_bg_pad_y: 0.3,
      },
      "Liquid Glass": {
        font_name: "Mona Sans", font_size: 56, font_weight: "normal", font_color: "#918B7C", highlight_color: "#FFFFFF", highlight_style: "karaoke_fill",
        words_per_caption: 5, caption_animation: "fade", outline_color: "#000000", outline_size: 0, highlight_current_word: true, emphasize_viral_words: false,
        caption_bg_color: "#FFFFFF", caption_bg_opacity: 0.2, caption_bg_radius: 1.4, caption_bg_pad_x: 1.3, caption_bg_pad_y: 0.75, caption_bg_blur: 0.3,
      },
      Magazine: {
        font_name: "Fjalla One", font_size: 42, font_color: "#FFFFFF", highlight_color: "#00E5FF", highlight_style: "typo_build", words_per_caption: 5,
        caption_animation: "rise_fade", outline_color: "#0A0A0A", outline_size: 3, highlight_current_word: true, caption_layout: "hero_accent", text_case: "upper",
        hero_font: "Anton", hero_color: "#00E5FF", hero_scale: 2, accent_font: "Playfair Display", accent_color: "#FFFFFF", accent_scale: 1, accent_italic: true,
        line_gap: 0,
      },
      "Chrome Fade": {
        font_name: "Inter ExtraBold", font_size: 70, font_weight: "normal", font_color: "#FFFFFF", highlight_color: "#FFFFFF", highlight_style: "text_color",
        text_gradient: g(180, ["#FFFFFF", 0.45], ["#555555", 1]), words_per_caption: 4, caption_animation: "rise_fade", outline_color: "#000000", outline_size: 0,
        highlight_current_word: false, emphasize_viral_words: false, caption_layout: "hero_stack", hero_font: "Inter", hero_weight: "black", hero_color: "#FE9C03",
        hero_scale: 1.9, line_gap: -0.2, hero_gradient: g(180, ["#FE9C03", 0.45], ["#555555", 1]), shadow_color: "#000000", shadow_opacity: 0.2,
        shadow_blur: 0.2, shadow_x: 0.1, shadow_y: 0.1,
      },
      "Animated Box": {
        font_name: "Anton", font_size: 64, font_color: "#FFFFFF", highlight_color: "#FFC21A", highlight_style: "animated_box", words_per_caption: 3,
        caption_animation: "pop_in", outline_color: "#000000", outline_size: 3, highlight_current_word: true, emphasize_viral_words: false, line_gap: 0.22,
        caption_layout: "two_line", text_case: "upper",
      },
      Ombrelo: {
        font_name: "Montserrat Black", font_size: 66, font_weight: "normal", font_color: "#FFF368", highlight_color: "#FFF368", highlight_style: "text_color",
        text_gradient: g(0, ["#FFF368", 0], ["#FFF368", 0.4], ["#F9F7A8", 0.7], ["#FCFBC5", 1]), words_per_caption: 4, caption_animation: "slow_grow",
        outline_color: "#000000", outline_size: 0, highlight_current_word: false, emphasize_viral_words: false, text_case: "upper", glow_color: "#FFF368",
        glow_size: 0.5, glow_opacity: 0.22, shadow_color: "#000000", shadow_opacity: 0.35, shadow_blur: 0.3, shadow_y: 0.12,
      },
      "Urdu / Arabic": {
        font_name: "Noto Nastaliq Urdu", font_size: 70, font_color: "#FFFFFF", highlight_color: "#FFD700", highlight_style: "text_color", words_per_caption: 4,
        caption_animation: "fade", outline_color: "#000000", outline_size: 3, rtl: true, highlight_current_word: true,
      },
    };
    const meta: Record<string, [string, string, string]> = {
      "Vantrel Green": ["Creator", "💵", "Condensed caps in a lime gradient with a heavy olive shadow"],
      "Lumeno Card": ["Creator", "🗂️", "Dark words on a rounded white card, each one blinking in as spoken"],
      Ziada: ["Trending", "⬛", "Each line on its own rounded black card, lines lighting up in turn"],
      "Liquid Glass": ["Effects", "🧊", "A frosted pill card; spoken words brighten from warm grey to white"],
      Magazine: ["Typography", "📰", "Lead-in, giant hero word, italic serif close"],
      "Chrome Fade": ["Typography", "🪞", "White-to-grey gradient words with an orange-gradient hero word"],
      "Animated Box": ["Animated", "🟨", "A tilted yellow box slams in behind each word with sparks"],
      Ombrelo: ["Trending", "🌟", "Heavy caps in a buttery yellow gradient with a warm glow, slowly growing in"],
      "Urdu / Arabic": ["Regional", "🕌", "RTL Nastaleeq for Urdu & Arabic content"],
    };
    for (const [name, style] of Object.entries(exact)) {
      expect(Object.entries(st(name)), name).toEqual(Object.entries(style));
      const t = byName(name);
      expect([t.category, t.emoji, t.description], name).toEqual(meta[name]);
    }
  });

  it("sets each optional field on the planned number of templates", () => {
    const planned: Record<string, number> = {
      emphasize_viral_words: 73, caption_layout: 67, font_weight: 64, line_gap: 62, text_case: 55,
      shadow_color: 44, shadow_opacity: 44, shadow_blur: 44, shadow_y: 44, hero_color: 39, hero_scale: 39, hero_font: 30,
      accent_font: 22, accent_color: 22, accent_italic: 22, accent_scale: 22, letter_spacing: 20, accent_case: 15,
      caption_bg_color: 13, caption_bg_opacity: 13, shadow_x: 13, accent_weight: 13, glow_size: 12, glow_opacity: 12, glow_color: 9,
      caption_bg_radius: 8, caption_bg_pad_x: 8, caption_bg_pad_y: 8, hero_weight: 8, hero_glow_color: 5, text_gradient: 4,
      caption_bg_scope: 4, hero_case: 4, font_italic: 3, position: 3, hero_gradient: 3, accent_glow_color: 2, hero_italic: 2,
      accent_gradient: 1, accent_letter_spacing: 1, caption_bg_blur: 1, rtl: 1,
    };
    const counts: Record<string, number> = {};
    for (const t of CAPTION_TEMPLATES) for (const f of Object.keys(t.style)) if (!REQUIRED.includes(f)) counts[f] = (counts[f] ?? 0) + 1;
    expect(counts).toEqual(planned);
    // every set layout is a multi-row one, so 61 templates are single-line
    expect(CAPTION_TEMPLATES.filter((t) => (t.style.caption_layout ?? "single_line") === "single_line")).toHaveLength(61);
    expect(CAPTION_TEMPLATES.filter((t) => t.style.caption_bg_scope !== undefined).every((t) => t.style.caption_bg_scope === "line")).toBe(true);
  });

  it("gives hero faces to hero layouts and accent faces to accent layouts", () => {
    const heroLayouts = new Set(["hero_stack", "hero_accent", "balanced_two", "hero_open", "hero_close", "word_stack", "three_row"]);
    const accentLayouts = new Set(["accent_tail", "accent_pair", "accent_head", "hero_accent", "accent_bookends", "accent_split"]);
    for (const t of CAPTION_TEMPLATES) {
      const s = t.style;
      const hero = heroLayouts.has(s.caption_layout ?? "");
      const accent = accentLayouts.has(s.caption_layout ?? "");
      for (const f of ["hero_color", "hero_scale"] as const) expect(s[f] !== undefined, `${t.name}.${f}`).toBe(hero);
      for (const f of ["hero_font", "hero_weight", "hero_case", "hero_italic", "hero_gradient", "hero_glow_color"] as const) if (s[f] !== undefined) expect(hero, `${t.name}.${f}`).toBe(true);
      for (const f of ["accent_color", "accent_scale", "accent_font", "accent_italic"] as const) expect(s[f] !== undefined, `${t.name}.${f}`).toBe(accent);
      for (const f of ["accent_case", "accent_weight", "accent_gradient", "accent_glow_color", "accent_letter_spacing"] as const) if (s[f] !== undefined) expect(accent, `${t.name}.${f}`).toBe(true);
    }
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
