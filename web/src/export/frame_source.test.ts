import { inflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { default_caption_style } from "../captions";
import type { Rect } from "../render";
import { intersect_rect } from "./batch";
import { FrameRebuilder, read_batch, type Record_ } from "./batch_test_support";
import { FakePainter, PixelContext, tone_rgba, type FakeShot } from "./fake_canvas";
import { FrameSource, type FrameBatch, type RenderJob } from "./frame_source";

function job(frames: number, width = 200, height = 100, fps = 30): RenderJob {
  return { words: [], style: default_caption_style, stageWidth: width, stageHeight: height, width, height, scale: 1, fps, frames };
}

function source(script: (frame: number) => FakeShot | null, j: RenderJob) {
  const painter = new FakePainter((t) => script(Math.round(t * j.fps)));
  const ctx = new PixelContext(j.width, j.height);
  return { painter, ctx, src: new FrameSource(ctx, j, painter) };
}

const records = (b: FrameBatch): Record_[] => read_batch(b.deflated ? new Uint8Array(inflateRawSync(b.bytes)) : b.bytes);
const shape = (rs: Record_[]) => rs.map((r) => (r.kind === "patch" ? `P${r.w}x${r.h}` : `${r.kind[0].toUpperCase()}${r.count}`));

/** The band-sized frame a shot shows when painted directly. */
function direct(shot: FakeShot | null, band: Rect): Uint8Array {
  const f = new Uint8Array(band.w * band.h * 4);
  const r = shot ? intersect_rect(shot.ink ?? shot.rect, band) : null;
  if (!r) return f;
  for (let y = r.y; y < r.y + r.h; y++) {
    for (let x = r.x; x < r.x + r.w; x++) f.set(tone_rgba(shot!.tone), ((y - band.y) * band.w + (x - band.x)) * 4);
  }
  return f;
}

async function pullAll(src: FrameSource, step = 60): Promise<FrameBatch[]> {
  const out: FrameBatch[] = [];
  let upTo = step;
  while (!src.done()) {
    const b = await src.batch(upTo);
    out.push(b);
    upTo = b.to + step;
  }
  return out;
}

describe("the frame source", () => {
  it("a still caption from frame 0 is drawn once: a patch, then repeats that cross batches", async () => {
    const { src, painter } = source(() => ({ tone: 9, rect: { x: 20, y: 30, w: 40, h: 10 } }), job(300));
    expect(src.findBand()).toEqual({ x: 20, y: 30, w: 40, h: 10 });
    const batches = await pullAll(src);
    expect(batches.map((b) => [b.from, b.to])).toEqual([[0, 60], [60, 120], [120, 180], [180, 240], [240, 300]]);
    expect(shape(records(batches[0]))).toEqual(["P40x10", "R59"]);
    for (const b of batches.slice(1)) expect(shape(records(b))).toEqual(["R60"]);
    expect(painter.painted).toBe(1);
  });

  it("batches rebuild exactly the frames painted directly: blanks, stills and a caption that changes every frame", async () => {
    const script = (i: number): FakeShot | null => {
      if (i < 10 || (i >= 120 && i < 125)) return null;
      if (i < 75) return { tone: 1, rect: { x: 10, y: 10, w: 30, h: 8 } }; // still across the batch boundary at 60
      if (i < 100) return { tone: 2 + (i % 3), rect: { x: 12 + (i % 5), y: 9, w: 20, h: 12 } }; // changes every frame
      if (i < 120) return { tone: 50, rect: { x: 15, y: 15, w: 10, h: 10 } }; // still up to the batch boundary at 120
      if (i < 170) return { tone: 60, rect: { x: 30, y: 20, w: 15, h: 6 } }; // still from 125 to 170, drawn once
      return { tone: i, rect: { x: 5, y: 5, w: 50, h: 30 } };
    };
    const { src } = source(script, job(200));
    const band = src.findBand()!;
    expect(band).toEqual({ x: 4, y: 4, w: 52, h: 32 });
    const rebuilt = new FrameRebuilder(band);
    const batches = await pullAll(src);
    for (const b of batches) rebuilt.add(records(b));
    expect(rebuilt.frames).toHaveLength(200);
    expect(shape(records(batches[1]))[0]).toBe("R15");
    expect(shape(records(batches[2])).slice(0, 3)).toEqual(["B5", "P15x6", "R44"]);
    const same = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, k) => v === b[k]);
    const differing = rebuilt.frames.map((f, i) => (same(f, direct(script(i), band)) ? -1 : i)).filter((i) => i >= 0);
    expect(differing).toEqual([]);
    expect(shape(records(batches[2])).slice(0, 3)).toEqual(["B5", "P15x6", "R44"]);
  });

  it("a patch is cut to its visible pixels, a frame with none is a blank, and the frames stay as painted", async () => {
    const rect = { x: 10, y: 10, w: 40, h: 20 };
    const inks: Rect[] = [
      { x: 20, y: 15, w: 7, h: 5 }, // inside, off every edge
      rect, // fills its rectangle
      { x: 0, y: 0, w: 0, h: 0 }, // draws nothing
      { x: 49, y: 29, w: 1, h: 1 }, // the last pixel
      { x: 10, y: 10, w: 1, h: 20 }, // the first column
      { x: 10, y: 12, w: 40, h: 1 }, // one whole row
    ];
    const script = (i: number): FakeShot => ({ tone: 1 + Math.floor(i / 3), rect, ink: inks[Math.floor(i / 3)] });
    const { src } = source(script, job(inks.length * 3));
    const band = src.findBand()!;
    const rs = records(await src.batch(60));
    expect(shape(rs)).toEqual(["P7x5", "R2", "P40x20", "R2", "B1", "R2", "P1x1", "R2", "P1x20", "R2", "P40x1", "R2"]);
    expect(rs[0]).toMatchObject({ x: 20, y: 15 });
    expect(rs[6]).toMatchObject({ x: 49, y: 29 });
    const rebuilt = new FrameRebuilder(band);
    rebuilt.add(rs);
    const same = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, k) => v === b[k]);
    expect(rebuilt.frames.map((f, i) => same(f, direct(script(i), band)))).toEqual(rebuilt.frames.map(() => true));
  });

  it("clips are painted between save and restore, so none outlives its frame", async () => {
    const { src, ctx } = source((i) => ({ tone: i, rect: { x: i % 50, y: 0, w: 10, h: 10 } }), job(120));
    src.findBand();
    await pullAll(src);
    expect(ctx.depth).toBe(0);
    expect(ctx.maxDepth).toBe(1);
  });

  it("a blank forgets the last frame, so the same caption after it is drawn again", async () => {
    const shot = { tone: 3, rect: { x: 0, y: 0, w: 4, h: 4 } };
    const { src, painter } = source((i) => (i === 2 ? null : shot), job(5));
    src.findBand();
    expect(shape(records(await src.batch(60)))).toEqual(["P4x4", "R1", "B1", "P4x4", "R1"]);
    expect(painter.painted).toBe(2);
  });

  it("a frame whose rectangle misses the band is a blank", async () => {
    const { src } = source((i) => ({ tone: 1, rect: i < 2 ? { x: 0, y: 0, w: 4, h: 4 } : { x: 100, y: 50, w: 4, h: 4 } }), job(4));
    src.findBand();
    src.band = { x: 0, y: 0, w: 4, h: 4 };
    expect(shape(records(await src.batch(60)))).toEqual(["P4x4", "R1", "B2"]);
  });

  it("a batch stops once 8 MiB are reached, and the next one continues where it stopped", async () => {
    // every frame is a new 1024 × 512 patch of 2 MiB and 17 bytes
    const j = job(10, 1024, 512);
    const { src } = source((i) => ({ tone: i + 1, rect: { x: 0, y: 0, w: 1024, h: 512 } }), j);
    src.findBand();
    const first = src.encode(60);
    expect([first.from, first.to]).toEqual([0, 4]);
    expect(first.bytes.length).toBe(4 * (17 + 1024 * 512 * 4));
    const second = src.encode(60);
    expect([second.from, second.to]).toEqual([4, 8]);
    expect(read_batch(second.bytes)[0]).toMatchObject({ kind: "patch" });
    expect(src.encode(60)).toMatchObject({ from: 8, to: 10 });
  });

  it("no visible caption: no band, and every frame is blank", async () => {
    const { src } = source(() => null, job(90));
    expect(src.findBand()).toBeNull();
    expect(shape(records(await src.batch(60)))).toEqual(["B60"]);
  });

  it("ends at the frame count; after it a batch is empty", async () => {
    const { src } = source(() => null, job(7));
    src.findBand();
    const b = await src.batch(60);
    expect([b.from, b.to, src.done()]).toEqual([0, 7, true]);
    expect(records(await src.batch(120))).toEqual([]);
  });
});
