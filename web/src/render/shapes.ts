// Flat shapes composed behind the text: word cards, underlines, burst rays, row
// underlines, the sliding highlight and the typewriter cursor.
import type { CaptionStyle } from "../captions/types";
import { clamp, ease_out_cubic, lerp } from "./motion/easing";
import { transformed_bounds, union_rect, type Rect } from "./geometry";
import type { CaptionGroup, PlacedUnit, Roles, Shape } from "./painter_types";
import type { UnitState } from "./motion/unit_state";

export function unit_box(u: PlacedUnit): Rect {
  return transformed_bounds(u.world, u.w, u.h);
}

const BURST_ANGLES = [180, 155, 205, 0, 25, -25, -65, -115];

export function burstRays(rect: Rect, burst: NonNullable<UnitState["burst"]>, size: number, shapes: Shape[]): void {
  const p = clamp(burst.progress, 0, 1);
  const e = ease_out_cubic(p);
  const length = 0.34 * size * (1 - 0.7 * p);
  const thickness = 0.075 * size;
  const push = size * (0.1 + 0.32 * e);
  const alpha = p < 0.6 ? 1 : 1 - (p - 0.6) / 0.4;
  const cx = rect.x + rect.w / 2;
  const cy = rect.y + rect.h / 2;
  for (const deg of BURST_ANGLES) {
    const th = (deg * Math.PI) / 180;
    const dx = Math.cos(th);
    const dy = Math.sin(th);
    const rx = Math.abs(dx) > 0.001 ? rect.w / 2 / Math.abs(dx) : Infinity;
    const ry = Math.abs(dy) > 0.001 ? rect.h / 2 / Math.abs(dy) : Infinity;
    const reach = Math.min(rx, ry) + push + length / 2;
    const px = cx + reach * dx;
    const py = cy + reach * dy;
    shapes.push({
      x: px - length / 2, y: py - thickness / 2, w: length, h: thickness, radius: thickness / 2,
      color: burst.color, alpha, rotation: th, pivotX: px, pivotY: py,
    });
  }
}

export function wordDecorations(units: PlacedUnit[], style: CaptionStyle, shapes: Shape[]): void {
  const o = style.font_size ?? 60;
  for (const pu of units) {
    const { card, underline, burst } = pu.state;
    if (!card && !underline && !burst) continue;
    const u = unit_box(pu);
    if (card) {
      const origin = card.originX ?? 0.5;
      const alpha = card.alpha ?? 0.8;
      if (card.rotate) {
        const M = pu.world;
        const pad = (card.pad ?? 0) * o;
        const cw = pu.w * Math.hypot(M[0], M[1]) + 2 * pad;
        const ch = pu.h * Math.hypot(M[2], M[3]) + 2 * pad;
        const sw = cw * (card.scaleX ?? 1);
        const sh = ch * (card.scaleY ?? 1);
        if (sw > 0.5 && sh > 0.5) {
          shapes.push({
            x: M[4] - cw / 2 + (cw - sw) * origin, y: M[5] - sh / 2, w: sw, h: sh,
            radius: Math.min((card.radius ?? 0) * o, sh / 2), color: card.color, alpha,
            rotation: Math.atan2(M[1], M[0]), pivotX: M[4], pivotY: M[5],
          });
        }
      } else {
        const pad = card.pad !== undefined ? card.pad * o : 4;
        const r = card.radius !== undefined ? card.radius * o : 6;
        const cw = u.w + 2 * pad;
        const ch = u.h + 2 * pad;
        const sw = cw * (card.scaleX ?? 1);
        const sh = ch * (card.scaleY ?? 1);
        if (sw > 0.5 && sh > 0.5) {
          shapes.push({
            x: u.x - pad + (cw - sw) * origin, y: u.y - pad + (ch - sh) * 0.5, w: sw, h: sh,
            radius: Math.min(r, sh / 2), color: card.color || "#FFFF00", alpha,
          });
        }
      }
    }
    if (underline) {
      const thickness = 0.09 * o;
      const gap = 0.02 * o;
      const length = u.w * clamp(underline.progress, 0, 1);
      if (length > 0.5) {
        shapes.push({
          x: u.x, y: u.y + u.h + gap, w: length, h: thickness, radius: thickness / 2,
          color: underline.color || "#FFFFFF", alpha: 1,
        });
      }
    }
    if (burst) burstRays(u, burst, o, shapes);
  }
}

export function lineUnderlines(group: CaptionGroup, units: PlacedUnit[], style: CaptionStyle, t: number, shapes: Shape[]): void {
  const thickness = 0.12 * style.font_size;
  const rtl = style.rtl === true;
  const rows = new Map<number, PlacedUnit[]>();
  for (const pu of units) {
    const row = rows.get(pu.unit.line);
    if (row) row.push(pu);
    else rows.set(pu.unit.line, [pu]);
  }
  for (const row of rows.values()) {
    let R: Rect | null = null;
    for (const pu of row) R = union_rect(R, unit_box(pu));
    if (!R) continue;
    let drawn = 0;
    for (const pu of row) {
      const word = group.words[pu.unit.wordIndex];
      if (!word) continue;
      const span = Math.max(0.12, 0.9 * (word.end - word.start));
      const f = t >= word.end ? 1 : ease_out_cubic(clamp((t - word.start) / span, 0, 1));
      if (f <= 0) continue;
      const B = unit_box(pu);
      const reach = rtl ? R.x + R.w - (B.x + B.w * (1 - f)) : B.x + B.w * f - R.x;
      drawn = Math.max(drawn, reach);
    }
    if (drawn < 0.5) continue;
    const x = rtl ? R.x + R.w - drawn : R.x;
    const y = R.y + R.h - 0.8 * thickness;
    shapes.push({
      x, y, w: drawn, h: thickness, radius: thickness / 2, color: style.highlight_color, alpha: 1,
      rotation: rtl ? 0.03 : -0.03, pivotX: rtl ? x + drawn : x, pivotY: y + thickness / 2,
    });
  }
}

export function slidingHighlight(group: CaptionGroup, units: PlacedUnit[], style: CaptionStyle, t: number): Shape | null {
  const words = group.words;
  let r = words.findIndex((w) => w.start <= t && t <= w.end);
  if (r < 0) {
    for (let k = words.length - 1; k >= 0; k--) {
      if (words[k].end < t) {
        r = k;
        break;
      }
    }
  }
  if (r < 0) return null;
  const fs = style.font_size;
  const box = (k: number): Rect | null => {
    let b: Rect | null = null;
    for (const pu of units) if (pu.unit.wordIndex === k) b = union_rect(b, unit_box(pu));
    if (!b) return null;
    return { x: b.x - 0.16 * fs, y: b.y - 0.04 * fs, w: b.w + 0.32 * fs, h: b.h + 0.08 * fs };
  };
  const target = box(r);
  if (!target) return null;
  let rect = target;
  const word = words[r];
  const prev = r > 0 && t <= word.end ? box(r - 1) : null;
  if (prev) {
    const d = Math.max(0.001, 0.45 * (word.end - word.start));
    const e = ease_out_cubic(clamp((t - word.start) / d, 0, 1));
    rect = { x: lerp(prev.x, target.x, e), y: lerp(prev.y, target.y, e), w: lerp(prev.w, target.w, e), h: lerp(prev.h, target.h, e) };
  }
  return { ...rect, radius: Math.min(0.28 * fs, rect.h / 2), color: style.highlight_color, alpha: 0.35 };
}

export function typewriterCursor(group: CaptionGroup, units: PlacedUnit[], style: CaptionStyle, roles: Roles, t: number): Shape | null {
  if (units.length === 0) return null;
  const key = (pu: PlacedUnit) => pu.unit.wordIndex * 10000 + pu.unit.charIndex;
  let first = units[0];
  let last: PlacedUnit | null = null;
  let typing = false;
  for (const pu of units) {
    if (key(pu) < key(first)) first = pu;
    if (pu.state.alpha >= 0.5) {
      if (!last || key(pu) > key(last)) last = pu;
    } else {
      const w = group.words[pu.unit.wordIndex];
      if (w && w.start <= t && t <= w.end) typing = true;
    }
  }
  if (!typing && Math.floor(t * 2.4) % 2 === 1) return null;
  const ref = last ?? first;
  const S = roles[ref.unit.role].size;
  const B = unit_box(ref);
  const width = Math.max(2, 0.08 * S);
  const height = 0.95 * S;
  const gap = 0.06 * S;
  const x = (last !== null) !== (style.rtl === true) ? B.x + B.w + gap : B.x - gap - width;
  return { x, y: B.y + (B.h - height) / 2, w: width, h: height, radius: width / 3, color: style.highlight_color, alpha: 1 };
}
