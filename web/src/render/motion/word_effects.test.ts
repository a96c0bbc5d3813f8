import { describe, expect, it } from "vitest";
import { effect_for, graphemes, is_viral_word, viral_pulse, WORD_EFFECTS, SCALED_PLACEMENT_EFFECTS } from "./word_effects";
import { fresh_unit_state, type EffectContext, type UnitState } from "./unit_state";
import { hash_noise } from "./effects";

const style = {
  font_color: "#FFFFFF",
  highlight_color: "#FFFF00",
  outline_color: "#000000",
  outline_size: 3,
  font_size: 70,
};

function ctx(over: Partial<EffectContext> = {}): EffectContext {
  return {
    index: 1, total: 3, unitIndex: 1, unitTotal: 3, charIndex: 0, charCount: 1,
    groupStart: 1, groupEnd: 2.5, wordStart: 1.5, wordEnd: 2, ...over,
  };
}

/** Runs an effect at time T for a word spoken from 1.5 to 2 s. */
function at(value: string, T: number, over: Partial<EffectContext> = {}): UnitState {
  const c = ctx(over);
  const s = fresh_unit_state(style);
  const active = c.wordStart <= T && T <= c.wordEnd;
  const past = T > c.wordEnd;
  const p = active ? Math.min(1, Math.max(0, (T - c.wordStart) / (c.wordEnd - c.wordStart || 0.001))) : 0;
  effect_for(value)(s, p, style, active, T, past, c);
  return s;
}

function numbers(s: UnitState): number[] {
  const out = [s.scaleX, s.scaleY, s.rotation, s.alpha, s.xOffset, s.yOffset, s.blur, s.stroke.width];
  if (s.shadow) out.push(s.shadow.alpha, s.shadow.angle, s.shadow.blur, s.shadow.distance);
  if (s.card) out.push(...[s.card.scaleX, s.card.scaleY, s.card.alpha, s.card.radius, s.card.pad, s.card.originX].filter((v) => v !== undefined) as number[]);
  if (s.underline) out.push(s.underline.progress);
  if (s.burst) out.push(s.burst.progress);
  for (const g of s.ghosts ?? []) out.push(g.dx, g.dy, g.alpha);
  return out;
}

describe("word effect catalogue", () => {
  it("has 77 unique effects: 64 procedural, 13 cinematic, categories in first-appearance order", () => {
    expect(WORD_EFFECTS).toHaveLength(77);
    expect(new Set(WORD_EFFECTS.map((e) => e.value)).size).toBe(77);
    expect(WORD_EFFECTS.filter((e) => e.category === "Cinematic")).toHaveLength(13);
    const cats: string[] = [];
    for (const e of WORD_EFFECTS) if (!cats.includes(e.category)) cats.push(e.category);
    expect(cats).toEqual(["Basic", "Pop", "Fade", "Glow", "Karaoke", "Motion", "Special", "Reveal", "Box", "Letters", "Typography", "Animated", "Cinematic"]);
    expect(WORD_EFFECTS[63]).toEqual({ value: "underline_draw", label: "Animated Underline", category: "Animated" });
    expect(SCALED_PLACEMENT_EFFECTS.size).toBe(25);
  });

  it("an unknown style draws as text_color", () => {
    expect(at("no_such", 1.75)).toEqual(at("text_color", 1.75));
  });
});

describe("every effect over a grid of states and times", () => {
  const times = [0, 1, 1.2, 1.5, 1.5001, 1.62, 1.75, 1.9, 2, 2.1, 2.4, 2.5, 3, 10.37];
  const contexts = [ctx(), ctx({ index: 0, charIndex: 2, charCount: 5, unitIndex: 4 }), ctx({ wordStart: 1.5, wordEnd: 1.5 })];
  it.each(WORD_EFFECTS.map((e) => e.value))("%s gives finite values and alpha in 0..1", (value) => {
    for (const c of contexts) {
      for (const T of times) {
        const s = at(value, T, c);
        for (const v of numbers(s)) expect(Number.isFinite(v), `${value} at ${T}`).toBe(true);
        expect(s.alpha).toBeGreaterThanOrEqual(0);
        expect(s.alpha).toBeLessThanOrEqual(1);
        expect(s.blur).toBeGreaterThanOrEqual(0);
        expect(typeof s.fill).toBe("string");
      }
    }
  });
});

describe("spot values", () => {
  it("pop at the end of its rise: scale 1.3, highlight, drop shadow", () => {
    const s = at("pop", 1.6); // q(5) = 1 at p = 0.2
    expect(s.scaleX).toBeCloseTo(1.3, 9);
    expect(s.fill).toBe("#FFFF00");
    expect(s.shadow).toEqual({ alpha: 0.4, angle: Math.PI / 4, blur: 3, color: "#000000", distance: 3 });
  });

  it("karaoke_fill keeps spoken words in the highlight colour", () => {
    expect(at("karaoke_fill", 1.2).fill).toBe("#FFFFFF");
    expect(at("karaoke_fill", 1.7).fill).toBe("#FFFF00");
    expect(at("karaoke_fill", 2.4).fill).toBe("#FFFF00");
  });

  it("word_reveal hides upcoming words, rests past ones", () => {
    expect(at("word_reveal", 1.2).alpha).toBe(0);
    const past = at("word_reveal", 2.2);
    expect(past).toEqual(fresh_unit_state(style));
  });

  it("flicker goes dark at 0.2, 0.24 and 0.55 of its stagger progress and stays on", () => {
    // stagger: (T - 1 - 0.15) / 0.6
    const alphaAt = (i: number) => at("flicker", 1 + 0.15 + 0.6 * i, { wordStart: 5, wordEnd: 6 }).alpha;
    expect(alphaAt(0)).toBe(1);
    expect(alphaAt(0.2)).toBeCloseTo(0, 9);
    expect(alphaAt(0.24)).toBeCloseTo(0, 9);
    expect(alphaAt(0.55)).toBeCloseTo(0, 9);
    expect(alphaAt(0.4)).toBe(1);
    expect(alphaAt(1)).toBe(1);
  });

  it("outline_fill draws upcoming words hollow with a font-colour outline of at least 3", () => {
    const s = at("outline_fill", 1.2);
    expect(s.fill).toBe("rgba(0,0,0,0)");
    expect(s.stroke).toEqual({ color: "#FFFFFF", width: 3 });
  });

  it("glitch_rgb has its two ghosts on every word, spoken or not", () => {
    for (const T of [1.2, 1.7, 2.3]) {
      const g = at("glitch_rgb", T).ghosts!;
      expect(g.map((x) => x.color)).toEqual(["#FFFF00", "#FF2E63"]);
      expect(g[0].dx).toBeCloseTo(-g[1].dx, 12);
    }
    expect(at("glitch_rgb", 1.2).ghosts![1].dx).toBeCloseTo(0.035 * 70, 9);
  });

  it("fade_in_out dissolves the caption over its last 0.3 s", () => {
    const end = at("fade_in_out", 2.5, { wordEnd: 1.8 });
    expect(end.alpha).toBe(0);
    expect(end.blur).toBeCloseTo(8, 9);
    const mid = at("fade_in_out", 2.35, { wordEnd: 1.8 });
    expect(mid.alpha).toBeCloseTo(0.5, 9);
    // a caption shorter than 0.3 s never reaches full opacity
    const short = at("fade_in_out", 1.9, { groupEnd: 2, wordStart: 1.8, wordEnd: 2 });
    expect(short.alpha).toBeLessThan(1);
  });

  it("goa_settle keeps a spoken word at its final keyframe values", () => {
    const s = at("goa_settle", 1.5 + 29 / 30, { wordEnd: 1.6 });
    expect(s.xOffset).toBe(0);
    expect(s.yOffset).toBeCloseTo(0, 9);
    expect(s.rotation).toBeCloseTo(0, 9);
    expect(s.fill).toBe("#FFFF00");
  });

  it("reveal and replay modes treat upcoming and past words differently", () => {
    expect(at("goa_rise", 1.2).alpha).toBe(0);
    expect(at("soft_blink", 1.2).alpha).toBe(1);
    expect(at("soft_blink", 1.5).alpha).toBeCloseTo(0.2, 9);
    expect(at("soft_blink", 2.3)).toEqual({ ...fresh_unit_state(style), fill: "#FFFF00" });
  });

  it("typewriter shows each letter at its own time", () => {
    // five letters over min(0.4, 0.275): letter 2 from 1.5 + 0.11
    expect(at("typewriter", 1.6, { charIndex: 2, charCount: 5 }).alpha).toBe(0);
    expect(at("typewriter", 1.611, { charIndex: 2, charCount: 5 }).alpha).toBe(1);
  });

  it("hash_noise stays in 0..1", () => {
    for (let x = -50; x < 50; x += 0.37) {
      const v = hash_noise(x);
      expect(v).toBeGreaterThanOrEqual(0);
      expect(v).toBeLessThan(1);
    }
  });
});

describe("viral words and graphemes", () => {
  it.each([
    ["Incredible!", true],
    ["hugely", true],
    ["freedom", true],
    ["table", false],
    ["", false],
  ])("is_viral_word(%j) = %s", (w, v) => {
    expect(is_viral_word(w)).toBe(v);
  });

  it("viral_pulse sets the gold pulse", () => {
    const s = fresh_unit_state(style);
    viral_pulse(s, 0);
    expect(s.scaleX).toBeCloseTo(1.15, 12);
    expect(s.fill).toBe("#FFD700");
    expect(s.shadow).toEqual({ alpha: 0.6, angle: 0, blur: 8, color: "#FFD700", distance: 0 });
  });

  it("graphemes keeps combined characters together", () => {
    expect(graphemes("ab")).toEqual(["a", "b"]);
    expect(graphemes("e\u0301x")).toEqual(["e\u0301", "x"]);
    expect(graphemes("👍🏽!")).toEqual(["👍🏽", "!"]);
  });
});
