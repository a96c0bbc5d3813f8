// Test doubles for the frame source: a canvas context that keeps real RGBA pixels and honours
// clips, save and restore; a painter whose frames fill their rectangle with one colour; and a page
// with canvas elements and a font set, for the main-thread renderer.
import { vi } from "vitest";
import type { ComposedFrame, Ctx2D, Rect, StageSize } from "../render";
import { FakeMeasureContext, RecordingContext } from "../render/test_context";
import { intersect_rect } from "./batch";
import type { FrameContext, FramePainter } from "./frame_source";

export class PixelContext implements FrameContext {
  readonly data: Uint8ClampedArray;
  private clipRect: Rect | null;
  private stack: (Rect | null)[] = [];
  private path: Rect | null = null;
  depth = 0;
  maxDepth = 0;

  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.data = new Uint8ClampedArray(width * height * 4);
    this.clipRect = { x: 0, y: 0, w: width, h: height };
  }

  setTransform(): void {}
  beginPath(): void {
    this.path = null;
  }
  rect(x: number, y: number, w: number, h: number): void {
    this.path = { x, y, w, h };
  }
  clip(): void {
    this.clipRect = this.clipRect && this.path ? intersect_rect(this.clipRect, this.path) : null;
  }
  save(): void {
    this.stack.push(this.clipRect);
    this.depth += 1;
    this.maxDepth = Math.max(this.maxDepth, this.depth);
  }
  restore(): void {
    if (this.stack.length === 0) return;
    this.clipRect = this.stack.pop() ?? null;
    this.depth -= 1;
  }
  clearRect(x: number, y: number, w: number, h: number): void {
    this.fill({ x, y, w, h }, [0, 0, 0, 0]);
  }
  fill(r: Rect, rgba: number[]): void {
    const c = this.clipRect ? intersect_rect(this.clipRect, r) : null;
    if (!c) return;
    for (let row = c.y; row < c.y + c.h; row++) {
      for (let col = c.x; col < c.x + c.w; col++) this.data.set(rgba, (row * this.width + col) * 4);
    }
  }
  getImageData(x: number, y: number, w: number, h: number): ImageData {
    const out = new Uint8ClampedArray(w * h * 4);
    for (let row = 0; row < h; row++) {
      const at = ((y + row) * this.width + x) * 4;
      out.set(this.data.subarray(at, at + w * 4), row * w * 4);
    }
    return { data: out, width: w, height: h, colorSpace: "srgb" } as ImageData;
  }
}

/** What a fake frame shows: a colour number over a rectangle of the output (or only over `ink`, inside it). */
export interface FakeShot {
  tone: number;
  rect: Rect;
  /** The part of the rectangle painted; the whole rectangle without it. Empty paints nothing. */
  ink?: Rect;
}

export function tone_rgba(tone: number): number[] {
  return [tone % 256, (tone * 7) % 256, (tone * 13) % 256, 255];
}

const shots = new WeakMap<ComposedFrame, FakeShot>();

/** Frames from a script of time; equal tones and rectangles give equal frame keys. */
export class FakePainter implements FramePainter {
  composed = 0;
  painted = 0;

  constructor(private readonly at: (t: number) => FakeShot | null) {}

  compose(t: number, _stage: StageSize): ComposedFrame | null {
    this.composed += 1;
    const shot = this.at(t);
    if (!shot) return null;
    const { x, y, w, h } = shot.rect;
    const frame: ComposedFrame = {
      group: 0,
      block: { x: shot.tone, y: x * 10000 + y, scaleX: w, scaleY: h, rotation: 0, alpha: 1, blur: 0 },
      units: [],
      shapes: [],
      bounds: null,
    };
    shots.set(frame, shot);
    return frame;
  }

  extent(frame: ComposedFrame, scale: number): Rect | null {
    const r = shots.get(frame)!.rect;
    return { x: r.x * scale, y: r.y * scale, w: r.w * scale, h: r.h * scale };
  }

  paint(ctx: Ctx2D, frame: ComposedFrame, scale: number): void {
    this.painted += 1;
    const shot = shots.get(frame)!;
    const r = shot.ink ? { x: shot.ink.x * scale, y: shot.ink.y * scale, w: shot.ink.w * scale, h: shot.ink.h * scale } : this.extent(frame, scale)!;
    if (r.w > 0 && r.h > 0) (ctx as unknown as PixelContext).fill(r, tone_rgba(shot.tone));
  }
}

/** A drawing context for the real painter: it records drawing, measures text and reads back opaque white. */
class PageContext extends RecordingContext {
  private readonly measure = new FakeMeasureContext();
  letterSpacing = "0px";
  measureText(text: string): TextMetrics {
    this.measure.font = this.font;
    return this.measure.measureText(text);
  }
  rect(): void {}
  getImageData(_x: number, _y: number, w: number, h: number): ImageData {
    return { data: new Uint8ClampedArray(w * h * 4).fill(255), width: w, height: h, colorSpace: "srgb" } as ImageData;
  }
}

export interface FakePage {
  canvases: { width: number; height: number; options?: unknown; ctx: PageContext }[];
  /** The faces in the page's font set, by family. */
  families(): string[];
  /** Lets the font files whose address contains "slow" arrive. */
  arrive(): void;
}

/**
 * Installs a page on the globals: canvas elements with a drawing context, a font set, font faces,
 * and a file server that answers 404 for addresses containing "missing" and answers those
 * containing "slow" once `arrive` is called. `fontSet: false` leaves the page without a font set. Undo with vi.unstubAllGlobals.
 */
export function install_fake_page({ fontSet = true } = {}): FakePage {
  const faces = new Set<{ family: string }>();
  const canvases: FakePage["canvases"] = [];
  const slow: (() => void)[] = [];
  class FakeFontFace {
    constructor(
      readonly family: string,
      readonly source: ArrayBuffer,
    ) {}
    load() {
      return this.source.byteLength > 0 ? Promise.resolve(this) : Promise.reject(new Error("SyntaxError"));
    }
  }
  const file = (status: number) => ({ ok: status === 200, status, arrayBuffer: async () => new ArrayBuffer(status === 200 ? 64 : 0) });
  vi.stubGlobal("fetch", (url: string) => {
    if (url.includes("missing")) return Promise.resolve(file(404));
    if (url.includes("slow")) return new Promise((resolve) => slow.push(() => resolve(file(200))));
    return Promise.resolve(file(200));
  });
  vi.stubGlobal("FontFace", FakeFontFace);
  vi.stubGlobal("document", {
    fonts: fontSet ? { add: (f: { family: string }) => faces.add(f), delete: (f: { family: string }) => faces.delete(f) } : undefined,
    createElement(tag: string) {
      if (tag !== "canvas") throw new Error(`no ${tag} elements here`);
      const canvas = {
        width: 300,
        height: 150,
        options: undefined as unknown,
        style: {} as Record<string, string>,
        ctx: new PageContext(),
        getContext(kind: string, options?: unknown) {
          canvas.options = options;
          return kind === "2d" ? canvas.ctx : null;
        },
      };
      canvases.push(canvas);
      return canvas;
    },
  });
  return {
    canvases,
    families: () => [...faces].map((f) => f.family).sort(),
    arrive: () => slow.splice(0).forEach((go) => go()),
  };
}
