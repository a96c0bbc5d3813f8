import { describe, expect, it } from "vitest";
import { default_caption_style } from "../captions/style";
import type { CaptionStyle, Word } from "../captions/types";
import { CaptionPainter } from "./painter";
import { frame_key } from "./frame_key";
import { FakeMeasureContext } from "./test_context";
import type { ComposedFrame } from "./painter_types";

const STAGE = { w: 1080, h: 1920 };

function w(text: string, start: number, end: number, extra: Partial<Word> = {}): Word {
  return { text, start, end, confidence: 1, ...extra };
}

function painter(words: Word[], over: Partial<CaptionStyle> = {}) {
  const ctx = new FakeMeasureContext();
  const p = new CaptionPainter(ctx);
  p.setStyle({ ...default_caption_style, emphasize_viral_words: false, ...over } as CaptionStyle);
  p.setWords(words);
  return { p, ctx };
}

const THREE = [w("one", 0, 0.5), w("two", 0.5, 1), w("three", 1, 1.5)];

describe("active caption", () => {
  it.each([
    [0.2, 0],
    [1, 0], // end of caption 0 is inside it
    [1.2, 1],
    [1.5, 1],
    [1.7, -1], // a gap
    [2, 2], // end of one caption equals start of the next: the next wins
  ])("at t=%s caption %s is on screen", (t, g) => {
    const { p } = painter([w("a", 0, 0.5), w("b", 0.5, 1), w("c", 1.2, 1.5), w("d", 1.5, 1.55), w("e", 2, 2.5)], { words_per_caption: 2 });
    // groups: [a b] 0..1, [c d] 1.2..1.55, [e] 2..2.5
    p.groups[1].endTime = 2;
    if (t === 1.7) p.groups[1].endTime = 1.55;
    expect(p.findActiveGroup(t)).toBe(g);
  });

  it("overlapping captions: the later one wins", () => {
    const { p } = painter([w("a", 0, 2), w("b", 1, 3)], { words_per_caption: 1 });
    expect(p.compose(1.5, STAGE)?.group).toBe(1);
  });

  it("close_gaps holds a caption across a short pause only", () => {
    const words = [w("a", 0, 1), w("b", 2.5, 3), w("c", 5.5, 6)];
    const { p } = painter(words, { words_per_caption: 1, close_gaps: true });
    expect(p.groups[0].endTime).toBeCloseTo(2.499, 9);
    expect(p.groups[1].endTime).toBe(3);
    expect(p.compose(2, STAGE)?.group).toBe(0);
    expect(p.compose(4, STAGE)).toBeNull();
  });

  it("no style or no words composes nothing", () => {
    const p = new CaptionPainter(new FakeMeasureContext());
    expect(p.compose(0, STAGE)).toBeNull();
    p.setStyle({ ...default_caption_style } as CaptionStyle);
    expect(p.compose(0, STAGE)).toBeNull();
  });
});

describe("row placement", () => {
  it("centres a single row on the anchor with 8-unit gaps", () => {
    const { p } = painter(THREE, { highlight_current_word: false, position: "center" });
    const f = p.compose(0.2, STAGE)!;
    // 70 px font: 35 per letter, outline 3 widens each box by 3
    const widths = f.units.map((u) => u.w);
    expect(widths).toEqual([108, 108, 178]);
    const total = 108 + 8 + 108 + 8 + 178;
    expect(f.units[0].x).toBeCloseTo(-total / 2 + 54, 9);
    expect(f.units[1].x).toBeCloseTo(-total / 2 + 116 + 54, 9);
    expect(f.units[2].x).toBeCloseTo(total / 2 - 89, 9);
    expect(f.units.every((u) => u.y === 0)).toBe(true);
    expect(f.units[0].h).toBe(84);
    expect(f.block).toMatchObject({ x: 540, y: 960 });
  });

  it.each([
    [{ w: 1080, h: 1920 }, "top", 540, 50],
    [{ w: 1080, h: 1920 }, "bottom", 540, 1850],
    [{ w: 3840, h: 2160 }, "top", 1920, 100],
    [{ w: 3840, h: 2160 }, "bottom", 1920, 2020],
    [{ w: 3840, h: 2160 }, "center", 1920, 1080],
  ])("anchor on %j at %s", (stage, position, x, y) => {
    const { p } = painter(THREE, { position: position as CaptionStyle["position"] });
    expect(p.targetPosition(stage, 0)).toEqual({ x, y });
  });

  it("x and y in percent replace the position", () => {
    const { p } = painter(THREE, { x: 25, y: 10 });
    expect(p.targetPosition(STAGE, 0)).toEqual({ x: 270, y: 192 });
  });

  it("a growing word widens its slot with a scaled-placement effect; with a fixed-width one the gaps make room for it", () => {
    const at = 0.75; // "two" spoken, q(5) = 1
    const scaled = painter(THREE, { highlight_style: "pop" }).p.compose(at, STAGE)!;
    const fixed = painter(THREE, { highlight_style: "typo_beat" }).p.compose(at, STAGE)!;
    const gap = (f: ComposedFrame) => f.units[2].x - f.units[0].x;
    expect(gap(scaled)).toBeCloseTo(108 / 2 + 8 + 1.3 * (108 + 3) + 8 + 178 / 2, 6);
    // typo_beat draws "two" at 1.14: the slot stays 108 wide, the gaps take the 7.56 it reaches past
    // each side, plus 0.14 of a gap of 0.12 em, so the glyphs stay 8 + 1.176 apart
    const grown = 8 + 0.14 * 108 / 2 + 0.14 * 0.12 * 70;
    expect(gap(fixed)).toBeCloseTo(54 + grown + 108 + grown + 89, 6);
    const glyphGap = fixed.units[1].x - 1.14 * 54 - (fixed.units[0].x + 54);
    expect(glyphGap).toBeCloseTo(8 + 0.14 * 0.12 * 70, 6);
    // while every word is at its size (the first one just starting), the plain 8-unit gaps
    const rest = painter(THREE, { highlight_style: "typo_beat" }).p.compose(0, STAGE)!;
    expect(gap(rest)).toBeCloseTo(54 + 8 + 108 + 8 + 89, 6);
  });

  it("rtl reverses each row", () => {
    const { p } = painter(THREE, { rtl: true, highlight_current_word: false });
    const f = p.compose(0.2, STAGE)!;
    expect(f.units.map((u) => u.unit.text)).toEqual(["three", "two", "one"]);
    expect(f.units[0].x).toBeLessThan(f.units[2].x);
  });

  it("stacks the rows of a layout with the hero row spaced by its own size", () => {
    const words = [w("we", 0, 0.2), w("are", 0.2, 0.4), w("so", 0.4, 0.6), w("back", 0.6, 0.8)];
    const { p } = painter(words, { caption_layout: "hero_stack", words_per_caption: 4, highlight_current_word: false, line_gap: 0 });
    const f = p.compose(0.1, STAGE)!;
    expect(f.units.map((u) => [u.unit.text, u.unit.line, u.unit.role])).toEqual([["we", 0, "normal"], ["are", 0, "normal"], ["so", 0, "normal"], ["back", 1, "hero"]]);
    // rows 70 and 112, bottom position: top = 42 - 182
    expect(f.units[0].y).toBeCloseTo(42 - 182 + 35, 9);
    expect(f.units[3].y).toBeCloseTo(42 - 182 + 70 + 56, 9);
    expect(p.layout(0).rowFontSizes).toEqual([70, 112]);
  });
});

describe("units", () => {
  it("per-letter effects make one unit per grapheme, touching within a word", () => {
    const { p } = painter([w("hé", 0, 0.5), w("yo", 0.5, 1)], { highlight_style: "type_on" });
    const units = p.layout(0).units;
    expect(units.map((u) => [u.text, u.wordIndex, u.charIndex, u.charCount, u.gapAfter])).toEqual([
      ["h", 0, 0, 2, 0], ["é", 0, 1, 2, 8], ["y", 1, 0, 2, 0], ["o", 1, 1, 2, 0],
    ]);
  });

  it("rtl turns per-letter layout off", () => {
    const { p } = painter([w("hey", 0, 0.5)], { highlight_style: "typewriter", rtl: true });
    expect(p.layout(0).units.map((u) => u.text)).toEqual(["hey"]);
  });

  it("letter case follows the role", () => {
    const { p } = painter([w("Big", 0, 0.5), w("deal", 0.5, 1)], { text_case: "upper", caption_layout: "accent_tail", accent_case: "lower" });
    expect(p.layout(0).units.map((u) => u.text)).toEqual(["BIG", "deal"]);
  });

  it("a word of zero duration is active only at its start with progress 0", () => {
    const words = [w("a", 0, 0.4), w("b", 0.5, 0.5), w("c", 0.5, 1)];
    const { p } = painter(words, { highlight_style: "text_color" });
    expect(p.compose(0.5, STAGE)!.units[1].state.fill).toBe("#FFFF00");
    expect(p.compose(0.5, STAGE)!.units[1].state.scaleX).toBeCloseTo(1, 9);
    expect(p.compose(0.50001, STAGE)!.units[1].state.fill).toBe("#FFFFFF");
  });

  it("a hero word without a hero colour takes the highlight colour at rest and while spoken", () => {
    const words = [w("so", 0, 0.5), w("amazingly", 0.5, 1)];
    const { p } = painter(words, { caption_layout: "hero_stack", highlight_color: "#00FF00" });
    const rest = p.compose(0.2, STAGE)!.units[1];
    expect(rest.unit.role).toBe("hero");
    expect(rest.state.fill).toBe("#00FF00");
    expect(p.compose(0.7, STAGE)!.units[1].state.fill).toBe("#00FF00");
    expect(p.getRoles(p.styleOf(0)).hero.size).toBe(112);
  });

  it("viral words pulse gold when not spoken and run the effect while spoken", () => {
    const words = [w("so", 0, 0.5), w("Incredible!", 0.5, 1)];
    const { p } = painter(words, { emphasize_viral_words: true, highlight_style: "text_color" });
    expect(p.compose(0.2, STAGE)!.units[1].state.fill).toBe("#FFD700");
    expect(p.compose(0.7, STAGE)!.units[1].state.fill).toBe("#FFFF00");
    const off = painter(words, { emphasize_viral_words: false }).p;
    expect(off.compose(0.2, STAGE)!.units[1].state.fill).toBe("#FFFFFF");
  });

  it("words the filters empty are dropped; an all-filtered caption has no units and no card", () => {
    const { p } = painter([w("...", 0, 0.5), w("!!", 0.5, 1)], { hide_punctuation: true, caption_bg_opacity: 0.8 });
    const f = p.compose(0.2, STAGE)!;
    expect(f.units).toEqual([]);
    expect(f.shapes).toEqual([]);
    expect(f.bounds).toBeNull();
  });

  it("a dragged caption ignores its entry animation", () => {
    const { p } = painter(THREE, { caption_animation: "pop_in" });
    expect(p.compose(0, STAGE)!.block.alpha).toBe(0);
    expect(p.compose(0, STAGE, { x: 500, y: 900 })!.block).toEqual({ x: 500, y: 900, scaleX: 1, scaleY: 1, rotation: 0, alpha: 1, blur: 0 });
  });

  it("a per-caption style is merged once and used for that caption only", () => {
    const words = [w("a", 0, 0.5, { line_start: true, line_style: { font_color: "#FF0000", highlight_current_word: false } }), w("b", 0.5, 1, { line_start: true })];
    const { p } = painter(words, { words_per_caption: 1, highlight_current_word: false });
    expect(p.compose(0.2, STAGE)!.units[0].state.fill).toBe("#FF0000");
    expect(p.compose(0.7, STAGE)!.units[0].state.fill).toBe("#FFFFFF");
    expect(p.styleOf(0)).toBe(p.styleOf(0));
  });
});

describe("shapes", () => {
  it("a block card wraps the units with the default padding and radius", () => {
    const { p } = painter(THREE, { caption_bg_opacity: 0.6, caption_bg_color: "#112233", highlight_current_word: false, position: "center" });
    const f = p.compose(0.2, STAGE)!;
    const total = 108 + 8 + 108 + 8 + 178;
    expect(f.shapes).toHaveLength(1);
    const card = f.shapes[0];
    expect(card).toMatchObject({ color: "#112233", alpha: 0.6, radius: 14 });
    expect(card.x).toBeCloseTo(540 - total / 2 - 8.4, 9);
    expect(card.w).toBeCloseTo(total + 16.8, 9);
    expect(card.y).toBeCloseTo(960 - 42 - 8.4, 9);
    expect(card.h).toBeCloseTo(84 + 16.8, 9);
    expect(card.backdropBlur).toBeUndefined();
  });

  it("line cards: one per row; frosted cards carry their blur", () => {
    const words = [w("one", 0, 0.5), w("two", 0.5, 1), w("three", 1, 1.5), w("four", 1.5, 2)];
    const { p } = painter(words, { words_per_caption: 4, caption_layout: "two_line", caption_bg_opacity: 1, caption_bg_scope: "line", caption_bg_blur: 0.5, caption_bg_pad_x: 0.5 });
    const f = p.compose(0.2, STAGE)!;
    expect(f.shapes).toHaveLength(2);
    expect(f.shapes[0].backdropBlur).toBe(35);
    expect(f.shapes[0].y).toBeLessThan(f.shapes[1].y);
  });

  it("the card stays with the anchor while the entry animation moves the text", () => {
    const { p } = painter(THREE, { caption_bg_opacity: 1, caption_animation: "slide_up", highlight_current_word: false, position: "center" });
    const early = p.compose(0.05, STAGE)!;
    const late = p.compose(0.9, STAGE)!;
    expect(early.block.y).toBeGreaterThan(late.block.y);
    expect(early.shapes[0]).toEqual(late.shapes[0]);
  });

  it("animated_box puts a rotated card and, after 0.08 s, eight burst rays around the word", () => {
    const { p } = painter(THREE, { highlight_style: "animated_box" });
    const f = p.compose(0.7, STAGE)!; // "two" from 0.5: card + burst (0.2 s in)
    const card = f.shapes[0];
    expect(card.rotation).toBeCloseTo(f.units[1].state.rotation, 9);
    expect(card.pivotX).toBeCloseTo(f.units[1].world[4], 9);
    expect(f.shapes.length).toBe(1 + 8);
    expect(new Set(f.shapes.slice(1).map((s) => s.rotation!.toFixed(4))).size).toBe(8);
  });

  it("underline_draw draws one underline per row, growing with the spoken word", () => {
    const { p } = painter(THREE, { highlight_style: "underline_draw" });
    const a = p.compose(0.1, STAGE)!.shapes;
    const b = p.compose(1.4, STAGE)!.shapes;
    expect(a).toHaveLength(1);
    expect(b[0].w).toBeGreaterThan(a[0].w);
    expect(a[0].rotation).toBe(-0.03);
  });

  it("sliding_highlight slides from the previous word to the spoken one", () => {
    const { p } = painter(THREE, { highlight_style: "sliding_highlight" });
    const f0 = p.compose(0.5, STAGE)!;
    const f1 = p.compose(0.9, STAGE)!;
    const u = f1.units;
    expect(f0.shapes[0].x).toBeLessThan(f1.shapes[0].x);
    expect(f1.shapes[0].x).toBeCloseTo(540 + u[1].x - u[1].w / 2 - 0.16 * 70, 6);
    expect(f1.shapes[0].alpha).toBe(0.35);
  });

  it("the typewriter cursor sits right of the last visible letter, left with rtl", () => {
    const { p } = painter(THREE, { highlight_style: "typewriter" });
    const f = p.compose(0.6, STAGE)!;
    const cursor = f.shapes[f.shapes.length - 1];
    const visible = f.units.filter((u) => u.state.alpha >= 0.5);
    const last = visible[visible.length - 1];
    expect(cursor.x).toBeGreaterThan(540 + last.x);
    const r = painter(THREE, { highlight_style: "typewriter", rtl: true }).p.compose(0.9, STAGE)!; // not typing: the cursor blinks, on at 0.9 s
    expect(r.units.map((x) => x.unit.text)).toEqual(["three", "two", "one"]);
    const rc = r.shapes[r.shapes.length - 1];
    const lastVisible = r.units.find((x) => x.unit.wordIndex === 1)!;
    expect(rc.x).toBeLessThan(540 + lastVisible.x);
  });

  it("slide_up_bar widens the card on the left and grows a bar over 0.4 s", () => {
    const { p } = painter(THREE, { highlight_style: "slide_up_bar", caption_bg_opacity: 1 });
    const early = p.compose(0.1, STAGE)!.shapes;
    const late = p.compose(0.45, STAGE)!.shapes;
    expect(late[1].h).toBeGreaterThan(early[1].h);
    expect(late[1].x).toBeCloseTo(late[0].x + 0.12 * 70 - 0, 6);
  });
});

describe("frame key", () => {
  it("equal for settled frames, different for frames still moving", () => {
    const { p } = painter(THREE, { highlight_style: "pop_smooth" });
    // the spring has settled well before the end of a long word
    const long = painter([w("hello", 0, 5)], { highlight_style: "pop_smooth" }).p;
    expect(frame_key(long.compose(4, STAGE))).toBe(frame_key(long.compose(4.5, STAGE)));
    expect(frame_key(p.compose(0.52, STAGE))).not.toBe(frame_key(p.compose(0.56, STAGE)));
    expect(frame_key(null)).toBe("");
  });

  it("a scale still easing by less than a thousandth changes the key", () => {
    // the pop of a word starting at 3.3 s is 1.30008 at frame 115 and settles at 1.3 on frame 116
    const { p } = painter([w("count", 3.3, 6)], { highlight_style: "pop" });
    const at = (frame: number) => p.compose(frame / 30, { w: 540, h: 960 })!;
    const easing = at(115).units[0].state.scaleX;
    const settled = at(116).units[0].state.scaleX;
    expect(Math.abs(easing - settled)).toBeGreaterThan(0);
    expect(Math.abs(easing - settled)).toBeLessThan(0.0005);
    expect(frame_key(at(115))).not.toBe(frame_key(at(116)));
    expect(frame_key(at(116))).toBe(frame_key(at(117)));
  });

  it("a rotated shape adds its rotation and pivot; an unrotated one does not", () => {
    const { p } = painter(THREE, { caption_bg_opacity: 1, highlight_current_word: false });
    const f = p.compose(0.2, STAGE)!;
    const plain = frame_key(f);
    const rotated = frame_key({ ...f, shapes: [{ ...f.shapes[0], rotation: 0.03, pivotX: 10, pivotY: 20 }] });
    expect(rotated.split(",").length).toBe(plain.split(",").length + 3);
    expect(rotated).toContain(",0.03,10,20,");
  });
});
