import { describe, expect, it } from "vitest";
import { clamp, ease_out_cubic } from "./motion/easing";
import { transformed_bounds, union_rect, type Rect } from "./geometry";
import { shape_bounds } from "./draw";
import type { ComposedFrame } from "./painter_types";
import { FRAMES, LOOKS, frame_times, painter_for } from "./catalogue_fixture";
import { default_caption_style } from "../captions/style";
import type { CaptionStyle } from "../captions/types";

/** The union of what a frame draws: every visible unit's box and every visible shape. */
function drawn(frame: ComposedFrame): Rect | null {
  let r: Rect | null = null;
  for (const u of frame.units) {
    if (clamp(u.state.alpha, 0, 1) * clamp(frame.block.alpha, 0, 1) <= 0.001) continue;
    r = union_rect(r, transformed_bounds(u.world, u.w, u.h));
  }
  for (const s of frame.shapes) if (s.alpha > 0) r = union_rect(r, shape_bounds(s, 1));
  return r;
}

const TIMES = frame_times();

describe("every look stays inside the title-safe area at every moment of its animation", () => {
  describe.each(FRAMES)("$aspect ($w x $h)", ({ w, h }) => {
    const safe = { x0: 0.1 * w, y0: 0.1 * h, x1: 0.9 * w, y1: 0.9 * h };
    it.each(LOOKS.map((l) => [l.name, l.style] as const))("%s", (_name, style) => {
      const p = painter_for(style);
      const outside: string[] = [];
      for (const t of TIMES) {
        const f = p.compose(t, { w, h });
        const r = f && drawn(f);
        if (!r) continue;
        const eps = 1e-6;
        if (r.x < safe.x0 - eps || r.y < safe.y0 - eps || r.x + r.w > safe.x1 + eps || r.y + r.h > safe.y1 + eps) {
          outside.push(`t=${t.toFixed(3)} [${r.x.toFixed(1)}, ${r.y.toFixed(1)}, ${(r.x + r.w).toFixed(1)}, ${(r.y + r.h).toFixed(1)}]`);
        }
      }
      expect(outside.slice(0, 3)).toEqual([]);
    });
  });
});

describe("how a caption is brought into the title-safe area", () => {
  const TALL = { w: 1080, h: 1920 };
  const words = (text: string) => text.split(" ").map((t, i) => ({ text: t, start: i * 0.4, end: i * 0.4 + 0.3, confidence: 1 }));
  const plain = (over: Partial<CaptionStyle>) => painter_for({ ...default_caption_style, emphasize_viral_words: false, highlight_current_word: false, ...over } as CaptionStyle, words("one two three"));

  it("a caption inside the area is drawn exactly at its anchor", () => {
    const f = plain({ position: "center" }).compose(0.1, TALL)!;
    expect(f.block).toMatchObject({ x: 540, y: 960, scaleX: 1, scaleY: 1 });
  });

  it("a caption at the bottom edge keeps its size and rises just above the area's bottom", () => {
    const p = plain({});
    const f = p.compose(0.1, TALL)!;
    const r = drawn(f)!;
    expect(f.block.scaleX).toBe(1);
    expect(r.w).toBeCloseTo(108 + 8 + 108 + 8 + 178, 9); // as laid out
    expect(r.y + r.h).toBeLessThanOrEqual(0.9 * 1920);
    expect(r.y + r.h).toBeGreaterThan(0.9 * 1920 - 5);
    expect(p.placedAnchor(TALL, 0)).toEqual({ x: 540, y: f.block.y });
  });

  it("a caption wider than the area shrinks about its anchor and stays centred", () => {
    const p = painter_for({ ...default_caption_style, emphasize_viral_words: false, highlight_current_word: false, position: "center", words_per_caption: 3 } as CaptionStyle, words("extraordinarily unbelievable transformations"));
    const f = p.compose(0.1, TALL)!;
    const r = drawn(f)!;
    expect(f.block.scaleX).toBeLessThan(1);
    expect(r.w).toBeLessThanOrEqual(0.8 * 1080);
    expect(r.x + r.w / 2).toBeCloseTo(540, 6);
    expect(f.block.y).toBeCloseTo(960, 9);
  });

  it.each([
    // rises from 26 units below the anchor, slides up from 80 below
    ["rise_fade", TALL, 26, 0.45],
    ["rise_fade", { w: 1280, h: 720 }, 26, 0.45],
    ["slide_up", TALL, 80, 0.5],
  ] as const)("a short entry movement (%s on %o) plays in full: the caption rests just high enough for it", (animation, frame, travel, seconds) => {
    const p = plain({ caption_animation: animation });
    const rest = p.compose(0.9, frame)!;
    // every frame of the entry at 30 per second, also when the caption starts between two frames
    for (const t of [0.01, 0.0433, 0.0767, 0.11, 0.1433, 0.2, 0.3]) {
      const dy = p.compose(t, frame)!.block.y - rest.block.y;
      expect(Math.abs(dy - travel * (1 - ease_out_cubic(t / seconds))), `t=${t}`).toBeLessThan(0.5);
    }
    const still = plain({}).compose(0.9, frame)!;
    // the plain caption sits at the area's edge: this one rests higher by about its journey, no more
    expect(still.block.y - rest.block.y).toBeGreaterThan(0.8 * travel);
    expect(still.block.y - rest.block.y).toBeLessThanOrEqual(travel);
  });

  it("a longer entry journey stops at the area's edge, and the caption then rests where it would without it", () => {
    const frame = { w: 1280, h: 720 };
    const p = plain({ caption_animation: "slide_up" }); // 80 units is more than the room a 720-high frame gives
    const rest = p.compose(0.9, frame)!;
    const early = p.compose(0.02, frame)!;
    expect(drawn(early)!.y + drawn(early)!.h).toBeLessThanOrEqual(0.9 * 720 + 1e-9);
    expect(early.block.y).toBeGreaterThanOrEqual(rest.block.y);
    expect(rest.block.y).toBeCloseTo(plain({}).compose(0.9, frame)!.block.y, 9);
  });

  it("the fit moves shapes with the text: a card still wraps its row", () => {
    const f = plain({ caption_bg_opacity: 1 }).compose(0.1, TALL)!;
    const card = f.shapes[0];
    const r = union_rect(null, transformed_bounds(f.units[0].world, f.units[0].w, f.units[0].h))!;
    expect(card.y).toBeLessThan(r.y);
    expect(card.y + card.h).toBeGreaterThan(r.y + r.h);
    expect(card.y + card.h).toBeLessThanOrEqual(0.9 * 1920 + 1e-9);
  });
});
