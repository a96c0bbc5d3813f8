import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { inflateRawSync } from "node:zlib";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BatchWriter, band_of, compress_batch, intersect_rect, pixel_rect } from "./batch";
import { read_batch } from "./batch_test_support";

const fixture = (name: string) =>
  new Uint8Array(readFileSync(fileURLToPath(new URL(`../../../tests/fixtures/caption_batch/${name}`, import.meta.url))));

describe("the batch writer", () => {
  it("writes the same bytes as the batch the native reader's tests decode", async () => {
    const w = new BatchWriter();
    w.blank();
    w.blank();
    w.patch(4, 2, 2, 2, Uint8Array.from({ length: 16 }, (_, i) => 0x10 * (i % 4) + i));
    w.repeat();
    w.repeat();
    w.repeat();
    w.patch(0, 0, 1, 1, Uint8Array.from([255, 0, 0, 128]));
    // A run of no frame is a valid record; the writer only makes one by hand here.
    const bytes = w.finish();
    const expected = fixture("small.bin");
    const withEmptyBlank = new Uint8Array([...bytes, 0, 0, 0, 0, 0]);
    expect(withEmptyBlank).toEqual(expected);
    expect(new Uint8Array(inflateRawSync(fixture("small.deflate")))).toEqual(expected);
    const packed = await compress_batch(expected);
    expect(packed.deflated).toBe(true);
    expect(new Uint8Array(inflateRawSync(packed.bytes))).toEqual(expected);
  });

  it.each([
    ["alternating kinds close each run", "BBRBRR", [["blank", 2], ["repeat", 1], ["blank", 1], ["repeat", 2]]],
    ["a patch ends a run and a run after it starts afresh", "RRPRR", [["repeat", 2], ["patch", 0], ["repeat", 2]]],
    ["one long run is one record", "B".repeat(300), [["blank", 300]]],
    ["nothing gives an empty batch", "", []],
  ])("%s", (_name, script, expected) => {
    const w = new BatchWriter();
    for (const c of script) {
      if (c === "B") w.blank();
      else if (c === "R") w.repeat();
      else w.patch(1, 1, 1, 1, new Uint8Array(4));
    }
    const size = w.size;
    const bytes = w.finish();
    expect(bytes.length).toBe(size);
    const records = read_batch(bytes).map((r) => [r.kind, r.kind === "patch" ? 0 : r.count]);
    expect(records).toEqual(expected);
  });

  it("counts the open run in its size before it is closed", () => {
    const w = new BatchWriter();
    w.repeat();
    expect(w.size).toBe(5);
    w.patch(0, 0, 3, 2, new Uint8Array(24));
    expect(w.size).toBe(5 + 17 + 24);
    w.repeat();
    w.repeat();
    expect(w.size).toBe(5 + 17 + 24 + 5);
  });

  it("refuses pixels that do not fill the rectangle", () => {
    expect(() => new BatchWriter().patch(0, 0, 2, 2, new Uint8Array(15))).toThrow("16 pixel bytes");
  });
});

describe("rectangles and the band", () => {
  it.each([
    ["fractions grow outwards", { x: 10.4, y: 20.6, w: 5.2, h: 3.1 }, { x: 10, y: 20, w: 6, h: 4 }],
    ["kept inside the frame", { x: -5.5, y: 90, w: 20, h: 40 }, { x: 0, y: 90, w: 15, h: 10 }],
    ["wholly outside", { x: 120, y: 10, w: 5, h: 5 }, null],
    ["nothing drawn", null, null],
  ])("pixel rectangle: %s", (_n, e, expected) => {
    expect(pixel_rect(e, 100, 100)).toEqual(expected);
  });

  it.each([
    ["one odd rectangle is widened to even", [{ x: 3, y: 5, w: 4, h: 3 }], { x: 2, y: 4, w: 6, h: 4 }],
    [
      "the union of several, with gaps between them",
      [{ x: 10, y: 10, w: 4, h: 4 }, null, { x: 30, y: 40, w: 5, h: 5 }],
      { x: 10, y: 10, w: 26, h: 36 },
    ],
    ["an edge at the frame's odd border stays inside", [{ x: 94, y: 0, w: 7, h: 101 }], { x: 94, y: 0, w: 7, h: 101 }],
    ["no rectangle gives no band", [null, null], null],
  ])("band: %s", (_n, rects, expected) => {
    expect(band_of(rects, 101, 101)).toEqual(expected);
  });

  it.each([
    [{ x: 0, y: 0, w: 10, h: 10 }, { x: 5, y: 6, w: 10, h: 10 }, { x: 5, y: 6, w: 5, h: 4 }],
    [{ x: 0, y: 0, w: 5, h: 5 }, { x: 5, y: 0, w: 5, h: 5 }, null],
  ])("intersection of %o and %o", (a, b, expected) => {
    expect(intersect_rect(a, b)).toEqual(expected);
  });
});

describe("compression", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("deflates without a Blob, whose stream the web view reads back through another process", async () => {
    vi.stubGlobal(
      "Blob",
      class {
        constructor() {
          throw new Error("no Blob");
        }
      },
    );
    const bytes = Uint8Array.from({ length: 100000 }, (_, i) => (i % 977 === 0 ? i % 251 : 0));
    const packed = await compress_batch(bytes);
    expect(packed.deflated).toBe(true);
    expect(packed.bytes.length).toBeLessThan(bytes.length / 10);
    expect(new Uint8Array(inflateRawSync(packed.bytes))).toEqual(bytes);
  });

  it("sends the batch as is where the web view cannot compress", async () => {
    vi.stubGlobal("CompressionStream", undefined);
    const bytes = Uint8Array.from([1, 7, 0, 0, 0]);
    expect(await compress_batch(bytes)).toEqual({ bytes, deflated: false });
  });

  it("sends the batch as is where raw deflate is not among the formats", async () => {
    vi.stubGlobal(
      "CompressionStream",
      class {
        constructor(format: string) {
          if (format !== "gzip") throw new TypeError("unsupported");
        }
      },
    );
    const bytes = Uint8Array.from([0, 2, 0, 0, 0]);
    expect(await compress_batch(bytes)).toEqual({ bytes, deflated: false });
  });
});
