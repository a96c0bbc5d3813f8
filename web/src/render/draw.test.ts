import { afterEach, describe, expect, it, vi } from "vitest";
import { default_caption_style, template_style } from "../captions/style";
import type { CaptionStyle, Word } from "../captions/types";
import { CaptionPainter } from "./painter";
import { has_backdrop_blur, shape_bounds, text_gradient_fill, type Ctx2D } from "./draw";
import { box_blur_rgba, box_radius_for } from "./blur";
import { FakeMeasureContext, RecordingContext } from "./test_context";
import type { Rect } from "./geometry";
import { CAPTION_TEMPLATES } from "./templates/templates";

const STAGE = { w: 1080, h: 1920 };
const words: Word[] = [
  { text: "one", start: 0, end: 0.5, confidence: 1 },
  { text: "two", start: 0.5, end: 1, confidence: 1 },
];

function painter(over: Partial<CaptionStyle>) {
  const p = new CaptionPainter(new FakeMeasureContext());
  p.setStyle({ ...default_caption_style, emphasize_viral_words: false, ...over } as CaptionStyle);
  p.setWords(words);
  return p;
}

function paintWith(p: CaptionPainter, t: number, setupLayer = true) {
  const ctx = new RecordingContext();
  const layer = new RecordingContext();
  if (setupLayer) p.layer = { canvas: { width: 4096, height: 4096 } as unknown as OffscreenCanvas, ctx: layer as unknown as Ctx2D };
  const f = p.compose(t, STAGE)!;
  p.paint(ctx as unknown as Ctx2D, f, 1);
  return { ctx, layer, f };
}

describe("withAlpha", () => {
  it.each([
    ["rgba(0,0,0,0.7)", 0.9, 0.63],
    ["#FFD700", 0.6, null],
  ])("%s at %s", (color, a, expected) => {
    const p = painter({});
    const out = p.withAlpha(color, a);
    if (expected === null) expect(out).toBe("rgba(255,215,0,0.6)");
    else {
      const m = /^rgba\(0,0,0,([\d.]+)\)$/.exec(out)!;
      expect(Number(m[1])).toBeCloseTo(expected, 9);
    }
  });

  it("an unreadable colour turns black; alpha is clamped", () => {
    const p = painter({});
    expect(p.withAlpha("not a colour", 2)).toBe("rgba(0,0,0,1)");
    expect(p.withAlpha("#ffffff", -1)).toBe("rgba(255,255,255,0)");
  });
});

describe("glyph layers", () => {
  it("a fading word with an outline is drawn opaque into the layer and composited once", () => {
    const p = painter({ highlight_style: "fade", outline_size: 4 });
    const { ctx, layer, f } = paintWith(p, 0.55); // "two" fading in
    const alpha = f.units[1].state.alpha;
    expect(alpha).toBeGreaterThan(0);
    expect(alpha).toBeLessThan(0.999);
    const composite = ctx.calls.filter((c) => c.op === "drawImage");
    expect(composite).toHaveLength(1);
    expect(composite[0].alpha).toBeCloseTo(alpha, 9);
    const inLayer = layer.calls.filter((c) => c.op === "fillText" || c.op === "strokeText");
    expect(inLayer.every((c) => c.alpha === 1)).toBe(true);
    expect(inLayer.map((c) => c.op)).toEqual(["strokeText", "fillText"]);
  });

  it("a blurred unit is drawn only as shadows: nothing sharp on the canvas", () => {
    const p = painter({ caption_animation: "blur_in", outline_size: 2 });
    const { ctx, layer } = paintWith(p, 0.05);
    const all = [...ctx.calls, ...layer.calls].filter((c) => c.op === "fillText" || c.op === "strokeText");
    expect(all.length).toBeGreaterThan(0);
    for (const c of all) {
      expect(c.args[1] as number).toBeGreaterThan(50000); // drawn off the canvas
      expect(c.shadow).not.toBe("rgba(0,0,0,0)");
      expect(c.blur).toBeGreaterThan(0);
    }
  });

  it("a gradient caption keeps the gradient on resting words; the spoken word is flat", () => {
    const p = painter({
      highlight_style: "text_color",
      text_gradient: { angle: 180, stops: [{ color: "#FFFFFF", at: 0 }, { color: "bad", at: 0.5 }, { color: "#555555", at: 2 }] },
    });
    const { ctx } = paintWith(p, 0.7); // "two" spoken
    const fills = ctx.calls.filter((c) => c.op === "fillText" && (c.args[1] as number) < 50000);
    expect(fills).toHaveLength(2);
    const g = fills[0].fill as { stops: unknown[] };
    expect(g.stops).toEqual([[0, "#FFFFFF"], [1, "#555555"]]);
    expect(fills[1].fill).toBe("#FFFF00");
  });

  it("style shadow and glow are shadow-only passes before the text", () => {
    const p = painter({ shadow_color: "#000000", glow_color: "#FF00FF", highlight_current_word: false });
    const { ctx } = paintWith(p, 0.2);
    const first = ctx.calls.filter((c) => c.op === "fillText").slice(0, 4);
    expect(first.map((c) => c.shadow)).toEqual(["rgba(0,0,0,0.5)", "rgba(255,0,255,0.6)", "rgba(255,0,255,0.6)", "rgba(0,0,0,0)"]);
    expect(first[1].blur).toBeCloseTo(0.4 * 70, 9);
    expect(first[2].blur).toBeCloseTo(0.4 * 0.4 * 70, 9);
  });
});

function intersect_rect(a: Rect, b: Rect): Rect | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const w = Math.min(a.x + a.w, b.x + b.w) - x;
  const h = Math.min(a.y + a.h, b.y + b.h) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
}

/**
 * The off-screen layer as a surface: at each glyph drawn into it, the part of the canvas drawing can
 * reach (the canvas within its clip) and whether the whole canvas was cleared since its last use.
 */
class LayerSurface extends RecordingContext {
  uses: { surface: Rect | null; clearedWhole: boolean }[] = [];
  private clipRect: Rect | null = null;
  private clips: (Rect | null)[] = [];
  private path: Rect | null = null;
  private clearedWhole = false;
  constructor(readonly surfaceCanvas: { width: number; height: number }) {
    super();
  }
  private whole(): Rect {
    return { x: 0, y: 0, w: this.surfaceCanvas.width, h: this.surfaceCanvas.height };
  }
  save() {
    this.clips.push(this.clipRect);
  }
  restore() {
    this.clipRect = this.clips.pop() ?? null;
  }
  beginPath() {
    this.path = null;
  }
  rect(x: number, y: number, w: number, h: number) {
    this.path = { x, y, w, h };
  }
  clip() {
    if (this.path) this.clipRect = this.clipRect ? intersect_rect(this.clipRect, this.path) : this.path;
  }
  clearRect(x: number, y: number, w: number, h: number) {
    const all = this.whole();
    this.clearedWhole ||= x <= 0 && y <= 0 && x + w >= all.w && y + h >= all.h;
  }
  private use() {
    const surface = this.clipRect ? intersect_rect(this.whole(), this.clipRect) : this.whole();
    this.uses.push({ surface, clearedWhole: this.clearedWhole });
  }
  fillText(...a: unknown[]) {
    super.fillText(...a);
    this.use();
  }
  strokeText(...a: unknown[]) {
    super.strokeText(...a);
    this.use();
  }
  drawn() {
    // the layer is done with once a unit has been copied out of it
    this.clearedWhole = false;
  }
}

describe("the reused layer", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("a frame draws through the layer alike alone and after other frames", () => {
    const surfaces: LayerSurface[] = [];
    vi.stubGlobal("OffscreenCanvas", class {
      constructor(public width: number, public height: number) {}
      getContext() {
        const s = new LayerSurface(this);
        surfaces.push(s);
        return s;
      }
    });
    const spoken: Word[] = [
      { text: "Make", start: 0, end: 0.25, confidence: 1 },
      { text: "every", start: 0.25, end: 0.5, confidence: 1 },
      { text: "wonderful", start: 0.5, end: 0.8, confidence: 1 },
      { text: "word", start: 0.8, end: 1.2, confidence: 1 },
    ];
    const times = [0.05, 0.3, 0.55, 0.85];
    /** What the frame at t drew into the layer, painted after the frames at `before` on one painter. */
    const uses = (style: CaptionStyle, before: number[], t: number) => {
      const p = new CaptionPainter(new FakeMeasureContext());
      p.setStyle(style);
      p.setWords(spoken);
      const main = new RecordingContext();
      main.drawImage = (...a: unknown[]) => {
        for (const s of surfaces) s.drawn();
        RecordingContext.prototype.drawImage.apply(main, a);
      };
      for (const at of [...before, t]) {
        for (const s of surfaces) s.uses = [];
        const f = p.compose(at, STAGE);
        if (f) p.paint(main as unknown as Ctx2D, f, 0.5);
      }
      return surfaces.flatMap((s) => s.uses);
    };
    let layered = 0;
    const differing: string[] = [];
    for (const name of ["Double Trouble", "Mango Split", "Fire Blaze", "Amber Word", "Script Over"]) {
      const style = template_style(CAPTION_TEMPLATES.find((t) => t.name === name)!.style);
      for (const t of times) {
        const alone = uses(style, [], t);
        layered += alone.length;
        for (const m of times.filter((x) => x !== t)) {
          const after = uses(style, [m], t);
          if (JSON.stringify(after) !== JSON.stringify(alone)) differing.push(`${name} at ${t} after ${m}`);
        }
        // every use starts from an empty layer
        expect(alone.every((u) => u.clearedWhole), `${name} at ${t}`).toBe(true);
      }
    }
    expect(layered).toBeGreaterThan(0);
    expect(differing).toEqual([]);
  });
});

describe("text_gradient_fill", () => {
  it.each([
    [180, [50, 0, 50, 20]],
    [90, [0, 10, 100, 10]],
    [0, [50, 20, 50, 0]],
  ])("angle %s runs like CSS", (angle, coords) => {
    const ctx = new RecordingContext();
    const g = text_gradient_fill(ctx as unknown as Ctx2D, { angle, stops: [{ color: "#fff", at: 0 }] }, 0, 0, 100, 20) as unknown as { coords: number[] };
    g.coords.forEach((v, i) => expect(v).toBeCloseTo(coords[i], 9));
  });

  it("no stops or an empty box gives none", () => {
    const ctx = new RecordingContext() as unknown as Ctx2D;
    expect(text_gradient_fill(ctx, { angle: 0, stops: [] }, 0, 0, 10, 10)).toBeNull();
    expect(text_gradient_fill(ctx, { angle: 0, stops: [{ color: "#fff", at: 0 }] }, 0, 0, 0, 10)).toBeNull();
  });
});

describe("extent", () => {
  const styles: [string, Partial<CaptionStyle>, number][] = [
    ["glow", { glow_color: "#00FFFF", glow_size: 1.2 }, 0.7],
    ["shadow", { shadow_color: "#000000", shadow_x: 0.5, shadow_y: -0.5, shadow_blur: 1.5 }, 0.7],
    ["ghosts", { highlight_style: "glitch_rgb" }, 0.7],
    ["burst", { highlight_style: "zoom_burst" }, 0.7],
    ["rotated card", { highlight_style: "animated_box" }, 0.55],
    ["blur", { caption_animation: "blur_in" }, 0.05],
  ];
  it.each(styles)("%s: the extent holds every box and shape, and grows with the effect", (_n, over, t) => {
    const p = painter(over);
    const f = p.compose(t, STAGE)!;
    for (const scale of [1, 2.5]) {
      const e = p.extent(f, scale)!;
      const b = f.bounds!;
      expect(e.x).toBeLessThanOrEqual(b.x * scale);
      expect(e.y).toBeLessThanOrEqual(b.y * scale);
      expect(e.x + e.w).toBeGreaterThanOrEqual((b.x + b.w) * scale);
      expect(e.y + e.h).toBeGreaterThanOrEqual((b.y + b.h) * scale);
      for (const s of f.shapes) {
        const sb = shape_bounds(s, scale);
        expect(e.x).toBeLessThanOrEqual(sb.x);
        expect(e.x + e.w).toBeGreaterThanOrEqual(sb.x + sb.w);
      }
    }
  });

  it("nothing visible gives no extent", () => {
    const p = painter({ highlight_style: "word_reveal" });
    const f = p.compose(0, STAGE)!; // "one" just starting: alpha 0; "two" hidden
    expect(f.units.every((u) => u.state.alpha === 0)).toBe(true);
    expect(p.extent(f, 1)).toBeNull();
  });

  it("a rotated shape's bounds hold its turned corners", () => {
    const b = shape_bounds({ x: 0, y: 0, w: 10, h: 10, radius: 0, color: "#000", alpha: 1, rotation: Math.PI / 4 }, 2);
    expect(b.w).toBeCloseTo(2 * 10 * Math.SQRT2, 9);
    expect(b.x + b.w / 2).toBeCloseTo(10, 9);
  });

  it("has_backdrop_blur only for a visible frosted shape", () => {
    const p = painter({ caption_bg_opacity: 0.3, caption_bg_blur: 0.3 });
    expect(has_backdrop_blur(p.compose(0.2, STAGE))).toBe(true);
    expect(has_backdrop_blur(painter({ caption_bg_opacity: 0.3 }).compose(0.2, STAGE))).toBe(false);
    expect(has_backdrop_blur(null)).toBe(false);
  });
});

describe("own blur", () => {
  it("spreads a single bright pixel symmetrically and keeps the total", () => {
    const w = 21, h = 21;
    const px = new Uint8ClampedArray(w * h * 4);
    px[(10 * w + 10) * 4] = 255;
    const before = 255;
    const r = box_radius_for(1.5);
    expect(r).toBe(1);
    box_blur_rgba(px, w, h, 2);
    let sum = 0;
    for (let i = 0; i < w * h; i++) sum += px[i * 4];
    expect(Math.abs(sum - before)).toBeLessThanOrEqual(25); // rounding of 25 cells
    expect(px[(10 * w + 8) * 4]).toBe(px[(10 * w + 12) * 4]);
    expect(px[(8 * w + 10) * 4]).toBe(px[(12 * w + 10) * 4]);
    expect(px[(10 * w + 13) * 4]).toBe(0);
  });
});
