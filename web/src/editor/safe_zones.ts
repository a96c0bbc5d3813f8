// Platform safe zones over the preview: the profiles, the overlay's bands and the check and fix of
// caption positions. Caption blocks are measured with the caption painter itself (its anchor, its
// row sizes and the shared row stacking), so the warning matches what is drawn at any frame size.
import { caption_line_gap, row_centres, type CaptionStyle } from "../captions";
import type { CaptionPainter, StageSize } from "../render";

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
export function read_safe_zone_id(store: KeyStore | null | undefined): string {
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
}

/** Height of a drawn row relative to its font size, as the painter sizes a word's box. */
const ROW_BOX = 1.2;

function has_xy(style: Partial<CaptionStyle>): boolean {
  return typeof style.x === "number" && typeof style.y === "number";
}

/**
 * The vertical extent of every caption as the painter places it in `frame` (its anchor and row
 * sizes, with the rows' boxes and the outline).
 */
export function caption_extents(painter: CaptionPainter, frame: StageSize): CaptionExtent[] {
  const out: CaptionExtent[] = [];
  for (let g = 0; g < painter.groups.length; g++) {
    const style = painter.styleOf(g);
    const sizes = painter.layout(g).rowFontSizes.map((v) => (v === undefined ? style.font_size : v));
    if (sizes.length === 0) continue;
    const { centres } = row_centres(sizes, style.font_size, caption_line_gap(style), style.position, has_xy(style));
    const at = painter.targetPosition(frame, g);
    const outline = Math.max(0, style.outline_size ?? 0);
    const top = at.y + centres[0] - (sizes[0] * ROW_BOX) / 2 - outline;
    const last = sizes.length - 1;
    const bottom = at.y + centres[last] + (sizes[last] * ROW_BOX) / 2 + outline;
    out.push({ top: top / frame.h, bottom: bottom / frame.h });
  }
  return out;
}

/** Whether every caption lies between the profile's top and bottom bands. */
export function fits_safe_area(extents: readonly CaptionExtent[], zone: SafeZoneProfile): boolean {
  const eps = 1e-9;
  return extents.every((e) => e.top >= zone.top - eps && e.bottom <= 1 - zone.bottom + eps);
}

/**
 * The anchor, in percent of the frame, that puts the tallest caption's bottom 1.5 % of the height
 * above the bottom band (or centres it in the band when it would then reach above the band), and
 * centres it between the side margins. An anchor centres every caption block on itself.
 */
export function safe_caption_position(extents: readonly CaptionExtent[], zone: SafeZoneProfile): { x: number; y: number } {
  const half = Math.max(0, ...extents.map((e) => (e.bottom - e.top) / 2));
  const start = zone.top;
  const end = 1 - zone.bottom;
  let y = end - half - 0.015;
  if (y - half < start) y = (start + end) / 2;
  const x = (zone.left + (1 - zone.right)) / 2;
  return { x: pct(x), y: pct(y) };
}
