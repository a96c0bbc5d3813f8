// Keeping a caption inside the title-safe area of its frame. A caption's extent over its whole
// life (every word effect, the entry animation's scale and tilt) is measured once; one scale
// about the anchor and one shift, fixed for the caption, bring that extent into the box, so
// nothing moves between frames; the shift also makes room for a short entry movement. Each frame
// is then held inside the box by the smallest extra shift (a longer entry journey, or a peak
// between the measured moments).
import { clamp } from "./motion/easing";
import { mat_multiply, transformed_bounds, union_rect, unit_matrix, type Rect } from "./geometry";
import { shape_bounds } from "./draw";
import type { ComposedFrame, StageSize } from "./painter_types";

/** Share of the frame's width and height kept clear on every side. */
export const TITLE_SAFE_MARGIN = 0.1;

/** The fixed fit leaves this share of the frame's smaller side spare, so frames rarely need more. */
const HEADROOM = 0.0025;

export function title_safe_box(frame: StageSize): Rect {
  return { x: TITLE_SAFE_MARGIN * frame.w, y: TITLE_SAFE_MARGIN * frame.h, w: (1 - 2 * TITLE_SAFE_MARGIN) * frame.w, h: (1 - 2 * TITLE_SAFE_MARGIN) * frame.h };
}

/** A uniform scale s and a shift: p maps to s p + (tx, ty). */
export interface Fit {
  s: number;
  tx: number;
  ty: number;
}

export const NO_FIT: Fit = { s: 1, tx: 0, ty: 0 };

/** What a frame draws, in stage units: every visible unit's box and every visible shape. */
export function drawn_rect(frame: ComposedFrame): Rect | null {
  let r: Rect | null = null;
  const blockAlpha = clamp(frame.block.alpha, 0, 1);
  for (const u of frame.units) {
    if (clamp(u.state.alpha, 0, 1) * blockAlpha <= 0.001) continue;
    r = union_rect(r, transformed_bounds(u.world, u.w, u.h));
  }
  for (const s of frame.shapes) if (s.alpha > 0) r = union_rect(r, shape_bounds(s, 1));
  return r;
}

/** The shift along one axis that brings [lo, hi] inside [min, max]; [lo, hi] is no longer than the range. */
function shift_into(lo: number, hi: number, min: number, max: number): number {
  if (lo < min) return min - lo;
  if (hi > max) return max - hi;
  return 0;
}

function inset(r: Rect, m: number): Rect {
  return { x: r.x + m, y: r.y + m, w: Math.max(0, r.w - 2 * m), h: Math.max(0, r.h - 2 * m) };
}

/**
 * How far the fixed fit may move a caption beyond what its own extent needs, as a share of the
 * frame's side, so that its entry animation plays in full (a short rise at the bottom edge); a
 * longer journey is stopped at the box's edge instead of moving the caption's resting place far.
 */
const ENTRY_ROOM = 0.05;

/**
 * The fixed fit of a caption whose lifetime extent, relative to its anchor, is `extent`: scaled
 * about the anchor only when it is larger than the box, then shifted in. `moving` is the extent
 * with the entry animation's movement; along each axis where it fits the box and costs at most
 * ENTRY_ROOM more, the shift brings it in too.
 */
export function caption_fit(extent: Rect | null, anchor: { x: number; y: number }, frame: StageSize, moving: Rect | null = null): Fit {
  if (!extent || extent.w <= 0 || extent.h <= 0) return NO_FIT;
  const box = inset(title_safe_box(frame), HEADROOM * Math.min(frame.w, frame.h));
  const s = Math.min(1, box.w / extent.w, box.h / extent.h);
  // along one axis: the extent at [a + s lo, a + s (lo + len)], the moving one likewise, into [min, min + range]
  const shift = (a: number, lo: number, len: number, mlo: number | undefined, mlen: number, min: number, range: number, side: number) => {
    const d = shift_into(a + s * lo, a + s * (lo + len), min, min + range);
    if (mlo === undefined || s * mlen > range) return d;
    const dm = shift_into(a + s * mlo, a + s * (mlo + mlen), min, min + range);
    return Math.abs(dm - d) <= ENTRY_ROOM * side ? dm : d;
  };
  const dx = shift(anchor.x, extent.x, extent.w, moving?.x, moving?.w ?? 0, box.x, box.w, frame.w);
  const dy = shift(anchor.y, extent.y, extent.h, moving?.y, moving?.h ?? 0, box.y, box.h, frame.h);
  return { s, tx: (1 - s) * anchor.x + dx, ty: (1 - s) * anchor.y + dy };
}

/** The fit of one frame: the caption's fixed fit, then whatever still reaches past the box pulled in. */
export function frame_fit(fixed: Fit, drawn: Rect | null, frame: StageSize): Fit {
  if (!drawn) return fixed;
  const box = title_safe_box(frame);
  let { s, tx, ty } = fixed;
  let w = s * drawn.w;
  let h = s * drawn.h;
  const k = Math.min(1, box.w / w, box.h / h);
  if (k < 1) {
    // about the drawn box's centre, so the caption shrinks in place
    const cx = s * (drawn.x + drawn.w / 2) + tx;
    const cy = s * (drawn.y + drawn.h / 2) + ty;
    s *= k;
    w *= k;
    h *= k;
    tx = cx - s * (drawn.x + drawn.w / 2);
    ty = cy - s * (drawn.y + drawn.h / 2);
  }
  const x0 = s * drawn.x + tx;
  const y0 = s * drawn.y + ty;
  return { s, tx: tx + shift_into(x0, x0 + w, box.x, box.x + box.w), ty: ty + shift_into(y0, y0 + h, box.y, box.y + box.h) };
}

function is_identity(f: Fit): boolean {
  return f.s === 1 && f.tx === 0 && f.ty === 0;
}

/** The frame as the fit places it: block, units, shapes and bounds all mapped by s p + t. */
export function apply_fit(frame: ComposedFrame, f: Fit): ComposedFrame {
  if (is_identity(f)) return frame;
  const { s, tx, ty } = f;
  const b = frame.block;
  const block = { ...b, x: s * b.x + tx, y: s * b.y + ty, scaleX: s * b.scaleX, scaleY: s * b.scaleY, blur: s * b.blur };
  const blockMatrix = unit_matrix(block.x, block.y, block.rotation, block.scaleX, block.scaleY);
  let bounds: Rect | null = null;
  const units = frame.units.map((u) => {
    const world = mat_multiply(blockMatrix, unit_matrix(u.x, u.y, u.state.rotation, u.state.scaleX, u.state.scaleY));
    bounds = union_rect(bounds, transformed_bounds(world, u.w, u.h));
    return { ...u, world, blur: s * u.blur };
  });
  const shapes = frame.shapes.map((sh) => {
    const out = { ...sh, x: s * sh.x + tx, y: s * sh.y + ty, w: s * sh.w, h: s * sh.h, radius: s * sh.radius };
    if (sh.pivotX !== undefined) out.pivotX = s * sh.pivotX + tx;
    if (sh.pivotY !== undefined) out.pivotY = s * sh.pivotY + ty;
    if (sh.backdropBlur !== undefined) out.backdropBlur = s * sh.backdropBlur;
    return out;
  });
  return { ...frame, block, units, shapes, bounds };
}
