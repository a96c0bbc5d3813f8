import { describe, expect, it } from "vitest";
import { clamp } from "./motion/easing";
import { unit_matrix } from "./geometry";
import type { ComposedFrame, PlacedUnit } from "./painter_types";
import { SCALED_PLACEMENT_EFFECTS } from "./motion/word_effects";
import { LOOKS, frame_times, painter_for } from "./catalogue_fixture";

const STAGE = { w: 1080, h: 1920 };
const TIMES = frame_times();
/** The least space between two words' glyphs, in the caption's own units, at any moment. */
const VISIBLE_GAP = 6;

interface Span {
  x0: number;
  x1: number;
  slot0: number;
  slot1: number;
}

/**
 * A unit's glyphs (its box less the shadow room) as its own scale and tilt draw them at its place
 * in the row, in the caption's units (before the block's animation and fit); sideways motion of
 * the effect is left out. Also the slot the row gives it.
 */
function span(u: PlacedUnit, scaled: boolean): Span {
  const st = u.state;
  const drop = st.shadow ? st.shadow.distance : 0;
  const k = Math.max(0, st.stroke.width);
  const cx = u.x - st.xOffset;
  const M = unit_matrix(cx, u.y, st.rotation, st.scaleX, st.scaleY);
  const xs = [];
  for (const [x, y] of [[-u.w / 2, -u.h / 2], [-u.w / 2 + u.unit.textWidth + k, -u.h / 2], [-u.w / 2, u.h / 2 - drop], [-u.w / 2 + u.unit.textWidth + k, u.h / 2 - drop]]) {
    xs.push(M[0] * x + M[2] * y + M[4]);
  }
  const half = (scaled ? u.w * Math.abs(st.scaleX) : u.w) / 2;
  return { x0: Math.min(...xs), x1: Math.max(...xs), slot0: cx - half, slot1: cx + half };
}

/** Neighbouring units of different words in one row, left to right. */
function neighbours(f: ComposedFrame): [PlacedUnit, PlacedUnit][] {
  const out: [PlacedUnit, PlacedUnit][] = [];
  for (let i = 0; i + 1 < f.units.length; i++) {
    const a = f.units[i];
    const b = f.units[i + 1];
    if (a.unit.line === b.unit.line && a.unit.wordIndex !== b.unit.wordIndex) out.push([a, b]);
  }
  return out;
}

const visible = (f: ComposedFrame, u: PlacedUnit) => clamp(u.state.alpha, 0, 1) * clamp(f.block.alpha, 0, 1) > 0.001;

/** Where neighbouring words come closer than the visible gap, and whether any word draws past its slot. */
function scan(style: (typeof LOOKS)[number]["style"]) {
  const p = painter_for(style);
  const scaled = SCALED_PLACEMENT_EFFECTS.has(style.highlight_style);
  const touching: string[] = [];
  let beyondSlot = false;
  for (const t of TIMES) {
    const f = p.compose(t, STAGE);
    if (!f) continue;
    for (const u of f.units) {
      const s = span(u, scaled);
      if (visible(f, u) && (s.x0 < s.slot0 - 1e-6 || s.x1 > s.slot1 + 1e-6)) beyondSlot = true;
    }
    for (const [a, b] of neighbours(f)) {
      if (!visible(f, a) || !visible(f, b)) continue;
      const gap = span(b, scaled).x0 - span(a, scaled).x1;
      if (gap < VISIBLE_GAP) touching.push(`t=${t.toFixed(3)} ${a.unit.text}|${b.unit.text} ${gap.toFixed(1)}`);
    }
  }
  return { p, scaled, touching, beyondSlot };
}

const styleOf = (name: string) => LOOKS.find((l) => l.name === name)!.style;

describe("neighbouring words never touch, whatever the spoken-word effect does to their size", () => {
  it.each(LOOKS.map((l) => [l.name, l.style] as const))("%s", (_name, style) => {
    const { p, scaled, touching, beyondSlot } = scan(style);
    expect(touching.slice(0, 3)).toEqual([]);
    // A look whose words never draw past their slots keeps the plain gap between slots.
    if (!beyondSlot) {
      for (const t of TIMES) {
        const g = p.compose(t, STAGE);
        if (!g) continue;
        for (const [a, b] of neighbours(g)) {
          const spacing = Math.max(0, p.getRoles(p.styleOf(g.group))[a.unit.role].spacing);
          expect(span(b, scaled).slot0 - span(a, scaled).slot1).toBeCloseTo(8 + 2 * spacing, 6);
        }
      }
    }
  });

  it("looks whose words never grow past their slots are checked for the plain gap; the growing ones are not", () => {
    for (const name of ["Default look", "Karaoke", "Lumeno", "Vantrel Green"]) expect(scan(styleOf(name)).beyondSlot, name).toBe(false);
    for (const name of ["Vantrel Spring", "Cascade", "Black Punch"]) expect(scan(styleOf(name)).beyondSlot, name).toBe(true);
  });
});
