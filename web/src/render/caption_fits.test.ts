import { describe, expect, it } from "vitest";
import { build_subtitles, normalize_caption_style, type Word } from "../captions";
import { GOLDEN_FRAME, GOLDEN_STYLE, GOLDEN_WORDS } from "../captions/golden/transcript";
import { export_caption_fits } from "./caption_fits";
import { CaptionPainter } from "./painter";
import { FakeMeasureContext } from "./test_context";

const positions = (ass: string) => [...ass.matchAll(/\\pos\((-?\d+),(-?\d+)\)/g)].map((m) => [Number(m[1]), Number(m[2])]);

describe("ASS captions where the export places them", () => {
  const frame = { w: GOLDEN_FRAME.width, h: GOLDEN_FRAME.height };

  it("a caption the export moves into the title-safe area is written at the export's place", () => {
    const ctx = new FakeMeasureContext();
    const ass = build_subtitles("ass", GOLDEN_WORDS, GOLDEN_STYLE, GOLDEN_FRAME, export_caption_fits(ctx));
    const painter = new CaptionPainter(ctx);
    painter.setStyle(GOLDEN_STYLE);
    painter.setWords(GOLDEN_WORDS);
    // the masked swear word keeps the second caption; every caption is written
    const placed = painter.groups.map((_, g) => painter.placedExtent(frame, g)!);
    const pos = positions(ass);
    expect(pos.length).toBe(placed.length);
    pos.forEach(([x, y], g) => {
      const e = placed[g];
      // the written centre is the middle of the rows' block, the painter's extent adds its line boxes
      expect(Math.abs(x - (e.x + e.w / 2)), `caption ${g} x`).toBeLessThanOrEqual(2);
      expect(Math.abs(y - (e.y + e.h / 2)), `caption ${g} y ${y} vs extent ${JSON.stringify(e)}`).toBeLessThanOrEqual(0.06 * e.h);
      expect(y).toBeLessThan(0.9 * frame.h);
    });
    // the bottom captions of two rows reach below the title-safe area at their own anchor
    expect(positions(build_subtitles("ass", GOLDEN_WORDS, GOLDEN_STYLE, GOLDEN_FRAME))[0][1]).toBe(625);
    expect(pos[0][1]).toBeLessThan(600);
  });

  it("a caption the export shrinks to fit is written smaller by the same scale, outline included", () => {
    const words: Word[] = ["an", "extraordinarily", "long", "caption", "line"].map((text, i) => ({ text, start: i, end: i + 1, confidence: 1 }));
    const style = normalize_caption_style({ font_name: "Inter", font_size: 200, outline_size: 8, words_per_caption: 5, position: "center" });
    const ctx = new FakeMeasureContext();
    const fitted = build_subtitles("ass", words, style, GOLDEN_FRAME, export_caption_fits(ctx));
    const own = build_subtitles("ass", words, style, GOLDEN_FRAME);
    const painter = new CaptionPainter(ctx);
    painter.setStyle(style);
    painter.setWords(words);
    const s = painter.placedFit(frame, 0).s;
    expect(s).toBeLessThan(0.9);
    const sizes = (ass: string) => [...ass.matchAll(/\\fs([\d.]+)/g)].map((m) => Number(m[1]));
    sizes(fitted).forEach((size, i) => expect(size).toBeCloseTo(s * sizes(own)[i], 1));
    expect(fitted).toMatch(new RegExp(`\\\\pos\\(\\d+,\\d+\\)\\\\bord${String(Math.round(s * 4 * 100) / 100).replace(".", "\\.")}\\}`));
  });
});
