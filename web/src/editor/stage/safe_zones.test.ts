import { describe, expect, it } from "vitest";
import { new_caption_style, type CaptionStyle, type Word } from "../../captions";
import { words_of } from "../../captions/test_words";
import { CaptionPainter } from "../../render";
import { FakeMeasureContext } from "../../render/test_context";
import {
  caption_extents,
  fits_safe_area,
  measuring_painter,
  read_safe_zone_id,
  safe_caption_patch,
  safe_caption_position,
  safe_zone_bands,
  safe_zone_choices,
  safe_zone_profile,
  type SafeZoneProfile,
  write_safe_zone_id,
  SAFE_ZONE_KEY,
} from "./safe_zones";

const PORTRAIT = { w: 1080, h: 1920 };

function painter(style: Partial<CaptionStyle>, words: Word[] = words_of("one two three four")): CaptionPainter {
  const p = new CaptionPainter(new FakeMeasureContext());
  p.setStyle({ ...new_caption_style(), words_per_caption: 4, ...style });
  p.setWords(words);
  return p;
}

describe("safe zone profiles", () => {
  it.each([
    ["tiktok", "TikTok"],
    ["title", "Title safe (10%)"],
    ["snapchat", "All platforms"],
    [null, "All platforms"],
  ])("%s shows %s", (id, label) => {
    expect(safe_zone_profile(id).label).toBe(label);
  });

  it.each([
    [1080, 1920, ["all", "tiktok", "reels", "facebook", "shorts", "title"]],
    [1920, 1080, ["all", "title"]],
    [1080, 1080, ["all", "title"]],
  ])("a %dx%d frame offers %j", (w, h, ids) => {
    expect(safe_zone_choices(w, h).map((p) => p.id)).toEqual(ids);
  });

  it("reads and writes the chosen id, ignoring storage failures", () => {
    const data = new Map<string, string>();
    const store = { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
    expect(read_safe_zone_id(store)).toBe("all");
    write_safe_zone_id(store, "reels");
    expect(data.get(SAFE_ZONE_KEY)).toBe("reels");
    expect(read_safe_zone_id(store)).toBe("reels");
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(read_safe_zone_id(broken)).toBe("all");
    expect(() => write_safe_zone_id(broken, "tiktok")).not.toThrow();
    expect(read_safe_zone_id(null)).toBe("all");
  });
});

describe("safe_zone_bands", () => {
  it("lays the tiktok bands out in percent with their tags", () => {
    const bands = safe_zone_bands(safe_zone_profile("tiktok"), false);
    const round = (n: number) => +n.toFixed(6);
    expect(bands.map((b) => [b.kind, round(b.left), round(b.top), round(b.width), round(b.height), b.tag])).toEqual([
      ["top", 0, 0, 100, 7, "Top bar"],
      ["bottom", 0, 74, 100, 26, "Caption & handle"],
      ["right", 80, 7, 20, 67, "Actions"],
      ["left", 0, 7, 4, 67, null],
      ["safe", 4, 7, 76, 67, "Caption safe"],
    ]);
  });

  it.each([
    ["tiktok", true, [null, null, null, null, null]],
    ["title", false, [null, null, null, null, "Caption safe"]],
    ["shorts", false, ["Top bar", "Caption & handle", "Actions", null, "Caption safe"]],
  ])("%s (compact %s) tags %j", (id, compact, tags) => {
    expect(safe_zone_bands(safe_zone_profile(id), compact).map((b) => b.tag)).toEqual(tags);
  });
});

describe("caption safe area", () => {
  const tiktok = safe_zone_profile("tiktok");
  const all = safe_zone_profile("all");
  const patch_for = (words: Word[], style: CaptionStyle, zone: SafeZoneProfile) =>
    safe_caption_patch((trial) => measuring_painter(new FakeMeasureContext(), words, trial), PORTRAIT, style, zone);

  it("measures where the painter draws a caption: a bottom caption held above the title-safe line, as wide as laid out", () => {
    // 70 px font: 35 px a letter plus the 3 px outline per word, 8 px gaps; the 84 px row box
    const [full] = caption_extents(painter({ highlight_current_word: false, emphasize_viral_words: false }), PORTRAIT);
    expect(full.bottom).toBeLessThanOrEqual(0.9);
    expect(full.bottom).toBeGreaterThan(0.89);
    expect((full.bottom - full.top) * 1920).toBeCloseTo(84, 6);
    expect((full.right - full.left) * 1080).toBeCloseTo(108 + 108 + 178 + 143 + 3 * 8, 6);
    expect((full.left + full.right) / 2).toBeCloseTo(0.5, 9);
    const [half] = caption_extents(painter({ position: "center" }), { w: 540, h: 960 });
    expect(((half.top + half.bottom) / 2) * 960).toBeCloseTo(480, 6);
  });

  it.each<[string, Partial<CaptionStyle>, Word[] | undefined, boolean]>([
    ["bottom", { position: "bottom" }, undefined, false],
    ["top: held below the title-safe line, under the top bar", { position: "top" }, undefined, true],
    ["center", { position: "center" }, undefined, true],
    ["x 50, y 73", { x: 50, y: 73 }, undefined, false],
    ["x 50, y 60", { x: 50, y: 60 }, undefined, true],
    ["center, but into the action rail", { position: "center" }, words_of("extraordinarily unbelievable"), false],
  ])("%s fits tiktok: %s", (_name, style, words, fits) => {
    expect(fits_safe_area(caption_extents(painter(style, words), PORTRAIT), tiktok)).toBe(fits);
  });

  it("checks every caption, including one with its own anchor", () => {
    const words = words_of("a b c d e f", [{}, {}, {}, { line_start: true, line_pos: { x: 50, y: 85 } }]);
    const p = painter({ position: "center", words_per_caption: 3 }, words);
    const extents = caption_extents(p, PORTRAIT);
    expect(extents).toHaveLength(2);
    expect(fits_safe_area(extents, tiktok)).toBe(false);
    expect(fits_safe_area(extents.slice(0, 1), tiktok)).toBe(true);
  });

  it("moves a bottom caption so its bottom edge sits 1.5 % above the band, midway between the side margins", () => {
    const words = words_of("one two three four");
    const patch = patch_for(words, { ...new_caption_style(), words_per_caption: 4 }, tiktok);
    expect(patch.font_size).toBeUndefined();
    expect(patch.x).toBeCloseTo(((0.04 + 0.8) / 2) * 100, 9);
    const moved = caption_extents(painter({ x: patch.x, y: patch.y }), PORTRAIT);
    expect(moved[0].bottom).toBeCloseTo(0.74 - 0.015, 9);
    expect(fits_safe_area(moved, tiktok)).toBe(true);
  });

  it("moves a two-row hero caption into the band too", () => {
    const words = words_of("big hero line", [{}, { hero: true }]);
    const style: Partial<CaptionStyle> = { caption_layout: "hero_stack", font_size: 90 };
    const before = caption_extents(painter(style, words), PORTRAIT);
    // Two rows: taller than two plain rows of the base size.
    expect((before[0].bottom - before[0].top) * 1920).toBeGreaterThan(2 * 1.2 * 90);
    expect(fits_safe_area(before, tiktok)).toBe(false);
    const patch = patch_for(words, { ...new_caption_style(), words_per_caption: 4, ...style }, tiktok);
    const after = caption_extents(painter({ ...style, ...patch }, words), PORTRAIT);
    expect(fits_safe_area(after, tiktok)).toBe(true);
  });

  it.each<[string, string, number, string, number, number]>([
    ["two long words", "extraordinarily unbelievable", 4, "all", 40, 70],
    ["a line almost three times the safe width, beside the action rail", "extraordinarily unbelievable incomprehensibilities notwithstanding characteristically", 5, "tiktok", 10, 30],
  ])("%s: a caption wider than the safe box gets a smaller font, so the moved line fits between the side margins", (_name, text, perCaption, zoneId, least, most) => {
    const words = words_of(text);
    const zone = safe_zone_profile(zoneId);
    const style = { ...new_caption_style(), words_per_caption: perCaption };
    expect(fits_safe_area(caption_extents(painter({ words_per_caption: perCaption }, words), PORTRAIT), zone)).toBe(false);
    const patch = patch_for(words, style, zone);
    expect(patch.font_size).toBeLessThan(most);
    expect(patch.font_size).toBeGreaterThan(least);
    const after = caption_extents(painter({ ...patch, words_per_caption: perCaption }, words), PORTRAIT);
    expect(fits_safe_area(after, zone)).toBe(true);
    expect(after[0].left).toBeGreaterThanOrEqual(0.1 - 1e-9); // inside the title-safe area as well
  });

  it("centres captions too tall for the space above the band", () => {
    const title = safe_zone_profile("title");
    expect(safe_caption_position([{ top: -0.39, bottom: 0.39, left: -0.2, right: 0.2 }], title).y).toBeCloseTo((0.9 - 0.015 - 0.39) * 100, 9);
    expect(safe_caption_position([{ top: -0.395, bottom: 0.395, left: -0.2, right: 0.2 }], title).y).toBeCloseTo(50, 9);
  });

  it("keeps the moved captions inside the title-safe area, which reaches further in than the platform's top and side margins", () => {
    // the band's centre line is at 42 %; a caption 70 % wide would start left of the 10 % line there
    const pos = safe_caption_position([{ top: -0.02, bottom: 0.02, left: -0.35, right: 0.35 }], tiktok);
    expect(pos.x).toBeCloseTo(45, 9);
    expect(safe_caption_position([{ top: -0.02, bottom: 0.02, left: -0.1, right: 0.1 }], tiktok).x).toBeCloseTo(42, 9);
  });
});
