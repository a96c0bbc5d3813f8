// Platform safe zones over the preview: the profiles, the overlay's bands and the check and fix of
// caption positions. Captions are measured with the caption painter itself (where it draws them
// over their whole life), so the warning matches what is drawn at any frame size.
import type { CaptionStyle, Word } from "../../captions";
import { CaptionPainter, TITLE_SAFE_MARGIN, type MeasureContext, type StageSize } from "../../render";

export interface SafeZoneProfile {
  id: string;
  label: string;
  note: string;
  top: number;
  bottom: number;
  left: number;
  right: number;
  vertical: boolean;
}

export const SAFE_ZONE_KEY = "lirvane_safe_zone";

export const SAFE_ZONE_PROFILES: readonly SafeZoneProfile[] = [
  { id: "all", label: "All platforms", note: "Strictest of TikTok, Reels, Shorts and Facebook — safe everywhere.", top: 0.08, bottom: 0.26, left: 0.05, right: 0.2, vertical: true },
  { id: "tiktok", label: "TikTok", note: "Right action rail and the caption / music ticker along the bottom.", top: 0.07, bottom: 0.26, left: 0.04, right: 0.2, vertical: true },
  { id: "reels", label: "Instagram Reels", note: "Right action rail, plus username and caption at the bottom.", top: 0.06, bottom: 0.22, left: 0.04, right: 0.18, vertical: true },
  { id: "facebook", label: "Facebook Reels", note: "Similar to Reels, with a slightly taller bottom overlay.", top: 0.075, bottom: 0.24, left: 0.04, right: 0.18, vertical: true },
  { id: "shorts", label: "YouTube Shorts", note: "Right rail, plus title and channel row at the bottom.", top: 0.05, bottom: 0.18, left: 0.04, right: 0.17, vertical: true },
  { id: "title", label: "Title safe (10%)", note: "Classic broadcast margin — for landscape or general delivery.", top: 0.1, bottom: 0.1, left: 0.1, right: 0.1, vertical: false },
];

/** The profile of an id; an unknown id gives the first profile. */
export function safe_zone_profile(id: string | null | undefined): SafeZoneProfile {
  return SAFE_ZONE_PROFILES.find((p) => p.id === id) ?? SAFE_ZONE_PROFILES[0];
}

/** Every profile for portrait media; otherwise "all" and the non-vertical ones. */
export function safe_zone_choices(width: number, height: number): SafeZoneProfile[] {
  if (height > width) return SAFE_ZONE_PROFILES.slice();
  return SAFE_ZONE_PROFILES.filter((p) => p.id === "all" || !p.vertical);
}

type KeyStore = Pick<Storage, "getItem" | "setItem">;

/** The stored profile id, "all" when absent or unreadable. */
export function read_safe_zone_id(store: Pick<Storage, "getItem"> | null | undefined): string {
  try {
    return store?.getItem(SAFE_ZONE_KEY) ?? "all";
  } catch {
    return "all";
  }
}

/** Stores the chosen id; a storage that refuses it is ignored (the choice stays for this session). */
export function write_safe_zone_id(store: KeyStore | null | undefined, id: string): void {
  try {
    store?.setItem(SAFE_ZONE_KEY, id);
  } catch {
    // The menu still works without remembering the choice.
  }
}

export interface ZoneBand {
  kind: "top" | "bottom" | "left" | "right" | "safe";
  /** Percent of the frame. */
  left: number;
  top: number;
  width: number;
  height: number;
  tag: string | null;
  /** The tag runs vertically. */
  verticalTag?: boolean;
}

const pct = (f: number) => f * 100;

/** The overlay's bands in percent of the frame; compact overlays carry no tags. */
export function safe_zone_bands(zone: SafeZoneProfile, compact: boolean): ZoneBand[] {
  const tag = (text: string, shown: boolean) => (!compact && shown ? text : null);
  const middle = 1 - zone.top - zone.bottom;
  return [
    { kind: "top", left: 0, top: 0, width: 100, height: pct(zone.top), tag: tag("Top bar", zone.vertical && zone.top > 0.03) },
    { kind: "bottom", left: 0, top: pct(1 - zone.bottom), width: 100, height: pct(zone.bottom), tag: tag("Caption & handle", zone.vertical) },
    { kind: "right", left: pct(1 - zone.right), top: pct(zone.top), width: pct(zone.right), height: pct(middle), tag: tag("Actions", zone.vertical && zone.right > 0.12), verticalTag: true },
    { kind: "left", left: 0, top: pct(zone.top), width: pct(zone.left), height: pct(middle), tag: null },
    { kind: "safe", left: pct(zone.left), top: pct(zone.top), width: pct(1 - zone.left - zone.right), height: pct(middle), tag: tag("Caption safe", true) },
  ];
}

/** Overlays narrower than this on screen drop their tags. */
export const COMPACT_WIDTH = 260;

export interface CaptionExtent {
  /** Fractions of the frame height. */
  top: number;
  bottom: number;
  /** Fractions of the frame width. */
  left: number;
  right: number;
}

/**
 * Every caption's extent as the painter draws it in `frame`: over its whole life (every moment of
 * its word effect and entry animation), after the painter has held it inside the title-safe area.
 */
export function caption_extents(painter: CaptionPainter, frame: StageSize): CaptionExtent[] {
  const out: CaptionExtent[] = [];
  for (let g = 0; g < painter.groups.length; g++) {
    const r = painter.placedExtent(frame, g);
    if (r) out.push({ top: r.y / frame.h, bottom: (r.y + r.h) / frame.h, left: r.x / frame.w, right: (r.x + r.w) / frame.w });
  }
  return out;
}

/**
 * Every caption's extent over its whole life relative to its anchor, in fractions of the frame, as
 * laid out before the painter holds it inside the title-safe area: what a trial size really needs.
 */
export function relative_caption_extents(painter: CaptionPainter, frame: StageSize): CaptionExtent[] {
  const out: CaptionExtent[] = [];
  for (let g = 0; g < painter.groups.length; g++) {
    const r = painter.lifetimeExtent(g);
    if (r) out.push({ top: r.y / frame.h, bottom: (r.y + r.h) / frame.h, left: r.x / frame.w, right: (r.x + r.w) / frame.w });
  }
  return out;
}

/** A fresh painter over `words` in `style`, measuring with the given context. */
export function measuring_painter(ctx: MeasureContext, words: readonly Word[], style: CaptionStyle): CaptionPainter {
  const p = new CaptionPainter(ctx);
  p.setStyle(style);
  p.setWords(words as Word[]);
  return p;
}

/** The extents of `words` in `style`, measured with a fresh painter on the given measuring context. */
export function measure_caption_extents(ctx: MeasureContext, words: readonly Word[], style: CaptionStyle, frame: StageSize): CaptionExtent[] {
  return caption_extents(measuring_painter(ctx, words, style), frame);
}

const EPS = 1e-9;

/** Whether every caption lies inside the profile's four margins. */
export function fits_safe_area(extents: readonly CaptionExtent[], zone: SafeZoneProfile): boolean {
  return extents.every(
    (e) => e.top >= zone.top - EPS && e.bottom <= 1 - zone.bottom + EPS && e.left >= zone.left - EPS && e.right <= 1 - zone.right + EPS,
  );
}

/** Where the move puts captions: inside the profile's margins and the title-safe area the painter keeps them in. */
function target_box(zone: SafeZoneProfile) {
  return {
    left: Math.max(zone.left, TITLE_SAFE_MARGIN),
    right: Math.min(1 - zone.right, 1 - TITLE_SAFE_MARGIN),
    top: Math.max(zone.top, TITLE_SAFE_MARGIN),
    bottom: Math.min(1 - zone.bottom, 1 - TITLE_SAFE_MARGIN),
  };
}

/** Space kept between the captions and the bottom band, as a share of the frame height. */
const BAND_CLEARANCE = 0.015;

/**
 * The anchor, in percent of the frame, for captions whose extents are given relative to their
 * anchor (an anchor set by x and y centres every caption block on itself): the lowest caption's
 * bottom 1.5 % of the height above the bottom band (or the captions centred in the band when they
 * would then reach above it), the anchor midway between the side margins; then moved as little as
 * needed to keep the captions inside the title-safe area as well.
 */
export function safe_caption_position(relative: readonly CaptionExtent[], zone: SafeZoneProfile): { x: number; y: number } {
  const box = target_box(zone);
  const top = Math.min(0, ...relative.map((e) => e.top));
  const bottom = Math.max(0, ...relative.map((e) => e.bottom));
  const left = Math.min(0, ...relative.map((e) => e.left));
  const right = Math.max(0, ...relative.map((e) => e.right));
  const end = 1 - zone.bottom;
  let y = end - BAND_CLEARANCE - bottom;
  if (y + top < zone.top) y = (zone.top + end) / 2 - (top + bottom) / 2;
  let x = (zone.left + 1 - zone.right) / 2;
  // then within the title-safe area too, where the painter would otherwise move them
  x = Math.min(Math.max(x, box.left - left), Math.max(box.left - left, box.right - right));
  y = Math.min(Math.max(y, box.top - top), Math.max(box.top - top, box.bottom - bottom));
  return { x: pct(x), y: pct(y) };
}

/**
 * The style change of "Move captions into safe area": the anchor of safe_caption_position and,
 * when the widest or tallest caption does not fit between the margins, a font size small enough
 * that it does. `painter_for` gives a painter over the captions' words in a trial style.
 */
export function safe_caption_patch(
  painter_for: (style: CaptionStyle) => CaptionPainter,
  frame: StageSize,
  style: CaptionStyle,
  zone: SafeZoneProfile,
): Partial<CaptionStyle> {
  const box = target_box(zone);
  const boxW = box.right - box.left;
  const boxH = box.bottom - box.top - BAND_CLEARANCE;
  // an anchor set by x and y centres each caption on it, as the patch will
  const relative = (size: number) => relative_caption_extents(painter_for({ ...style, font_size: size, x: 50, y: 50 }), frame);
  let size = style.font_size;
  let extents = relative(size);
  let patch: Partial<CaptionStyle> = {};
  for (let attempt = 0; attempt < 12; attempt++) {
    const w = Math.max(0, ...extents.map((e) => e.right - e.left));
    const h = Math.max(0, ...extents.map((e) => e.bottom - e.top));
    const k = Math.min(1, boxW / (w || 1), boxH / (h || 1));
    if (k < 1 && size > 1) {
      // text, gaps and outlines do not all shrink with the size, so aim a little lower and measure again
      size = Math.max(1, Math.min(size - 1, Math.floor(size * k * 0.98)));
      extents = relative(size);
      continue;
    }
    patch = { ...safe_caption_position(extents, zone), ...(size !== style.font_size ? { font_size: size } : {}) };
    if (size <= 1 || fits_safe_area(caption_extents(painter_for({ ...style, ...patch }), frame), zone)) return patch;
    size = Math.max(1, Math.floor(size * 0.95));
    extents = relative(size);
  }
  return { ...safe_caption_position(extents, zone), ...(size !== style.font_size ? { font_size: size } : {}) };
}
