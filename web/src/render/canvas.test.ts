// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { default_caption_style } from "../captions/style";
import type { CaptionStyle, Word } from "../captions/types";
import { CaptionCanvas } from "./canvas";
import { FakeMeasureContext, RecordingContext } from "./test_context";

/** A 2D context that records drawing and measures like the fake measuring context. */
class FakeContext2D extends RecordingContext {
  private m = new FakeMeasureContext();
  clears = 0;
  letterSpacing = "0px";
  measureText(t: string) {
    this.m.font = this.font;
    this.m.letterSpacing = this.letterSpacing;
    return this.m.measureText(t);
  }
  clearRect() {
    this.clears++;
  }
  getImageData(_x: number, _y: number, w: number, h: number) {
    return { data: new Uint8ClampedArray(w * h * 4), width: w, height: h };
  }
  putImageData() {}
}

const words: Word[] = [
  { text: "still", start: 0, end: 5, confidence: 1 },
  { text: "words", start: 5, end: 10, confidence: 1 },
];
const style = (over: Partial<CaptionStyle> = {}) => ({ ...default_caption_style, emphasize_viral_words: false, highlight_style: "karaoke_fill", ...over }) as CaptionStyle;

let contexts: FakeContext2D[] = [];
let fonts: EventTarget;

beforeEach(() => {
  contexts = [];
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const ctx = new FakeContext2D();
    (ctx as unknown as { canvas: HTMLCanvasElement }).canvas = this;
    contexts.push(ctx);
    return ctx as unknown as CanvasRenderingContext2D;
  } as unknown as typeof HTMLCanvasElement.prototype.getContext);
  fonts = new EventTarget();
  Object.defineProperty(document, "fonts", { value: fonts, configurable: true });
});
afterEach(() => vi.restoreAllMocks());

function make(over: Partial<CaptionStyle> = {}) {
  const c = new CaptionCanvas({ width: 1080, height: 1920 });
  const el = c.init();
  document.body.appendChild(el);
  vi.spyOn(el, "getBoundingClientRect").mockReturnValue({ left: 0, top: 0, width: 540, height: 960, right: 540, bottom: 960, x: 0, y: 0, toJSON() {} } as DOMRect);
  c.setWords(words);
  c.setStyle(style(over));
  return { c, ctx: contexts[0], el };
}

function pointer(type: string, x: number, y: number, id = 1): Event {
  const e = new Event(type, { cancelable: true });
  Object.assign(e, { clientX: x, clientY: y, pointerId: id });
  return e;
}

describe("CaptionCanvas", () => {
  it("sizes the canvas by the resolution", () => {
    const c = new CaptionCanvas({ width: 1080, height: 1920, resolution: 0.5 });
    expect([c.canvas.width, c.canvas.height]).toEqual([540, 960]);
    const d = new CaptionCanvas({ width: 0.2, height: 10, resolution: -3 });
    expect([d.canvas.width, d.canvas.height]).toEqual([1, 10]);
  });

  it("skips the redraw of an unchanged frame and repaints when it changes", () => {
    const { c, ctx } = make();
    c.update(1);
    const afterFirst = ctx.clears;
    c.update(2); // same look: karaoke word still spoken
    expect(ctx.clears).toBe(afterFirst);
    c.update(6); // second word spoken: new key
    expect(ctx.clears).toBe(afterFirst + 1);
  });

  it("hidden captions clear the canvas once and stay empty", () => {
    const { c, ctx } = make();
    c.update(1);
    const fillsBefore = ctx.calls.length;
    const clears = ctx.clears;
    c.update(-1);
    c.update(-1);
    expect(ctx.clears).toBe(clears + 1);
    expect(ctx.calls.length).toBe(fillsBefore);
    expect(c.composed).toBeNull();
  });

  it("a frosted card over a video repaints on every frame", () => {
    const { c, ctx } = make({ caption_bg_opacity: 0.3, caption_bg_blur: 0.3 });
    c.setBackdrop(document.createElement("video"));
    const clears = ctx.clears;
    c.update(1);
    c.update(1);
    c.update(1);
    expect(ctx.clears).toBe(clears + 3);
  });

  it("fonts finishing loading re-measure and repaint", () => {
    const { c, ctx } = make();
    c.update(1);
    const clears = ctx.clears;
    const spy = vi.spyOn(c.painter, "invalidate");
    fonts.dispatchEvent(new Event("loadingdone"));
    expect(spy).toHaveBeenCalledTimes(1);
    expect(ctx.clears).toBe(clears + 1);
  });

  it("drags the caption and reports its new place in percent", () => {
    const { c, el } = make();
    const cb = vi.fn();
    expect(el.style.pointerEvents).toBe("none");
    c.enableDrag(cb);
    expect(el.style.pointerEvents).toBe("auto");
    c.update(1);
    const b = c.composed!.bounds!;
    // at the bottom the caption is drawn higher than its anchor, inside the title-safe area
    const drawnY = c.composed!.block.y;
    expect(drawnY).toBeLessThan(1850);
    const cx = (b.x + b.w / 2) / 2; // displayed at half size
    const cy = (b.y + b.h / 2) / 2;
    el.dispatchEvent(pointer("pointerdown", cx, cy));
    expect(el.style.cursor).toBe("grabbing");
    expect(c.composed!.block.y).toBeCloseTo(drawnY, 9); // no jump when the drag starts
    el.dispatchEvent(pointer("pointermove", cx + 50, cy - 100));
    expect(c.composed!.block.x).toBeCloseTo(540 + 100, 9);
    expect(c.composed!.block.y).toBeCloseTo(drawnY - 200, 9);
    el.dispatchEvent(pointer("pointerup", cx + 50, cy - 100));
    expect(cb).toHaveBeenCalledTimes(1);
    const [x, y, g] = cb.mock.calls[0];
    expect(x).toBeCloseTo(((540 + 100) / 1080) * 100, 9);
    expect(y).toBeCloseTo(((drawnY - 200) / 1920) * 100, 9);
    expect(g).toBe(0);
  });

  it("a press beside the text does not start a drag; a cancelled drag leaves the caption in place", () => {
    const { c, el } = make({ caption_bg_opacity: 1 });
    const cb = vi.fn();
    c.enableDrag(cb);
    c.update(1);
    const b = c.composed!.bounds!;
    el.dispatchEvent(pointer("pointerdown", (b.x - 5) / 2, (b.y + b.h / 2) / 2)); // on the card, beside the text
    expect(el.style.cursor).not.toBe("grabbing");
    el.dispatchEvent(pointer("pointerdown", (b.x + 5) / 2, (b.y + 5) / 2));
    el.dispatchEvent(pointer("pointermove", 10, 10));
    el.dispatchEvent(pointer("pointercancel", 10, 10));
    expect(cb).not.toHaveBeenCalled();
    expect(c.composed!.block.x).toBe(540);
  });

  it("after destroy, update draws nothing and the canvas is gone", () => {
    const { c, ctx, el } = make();
    c.destroy();
    const clears = ctx.clears;
    c.update(1);
    expect(ctx.clears).toBe(clears);
    expect(c.isDestroyed()).toBe(true);
    expect(el.isConnected).toBe(false);
  });
});
