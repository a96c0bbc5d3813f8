// A plain reader of caption batches for the tests: the records of a batch, and the frames they
// rebuild inside a band.
import type { Rect } from "../render";

export type Record_ =
  | { kind: "blank"; count: number }
  | { kind: "repeat"; count: number }
  | { kind: "patch"; x: number; y: number; w: number; h: number; pixels: Uint8Array };

/** A deflated batch inflated with the platform's own decompression stream. */
export async function inflate_batch(bytes: Uint8Array): Promise<Uint8Array> {
  const body = new Blob([bytes as BlobPart]).stream().pipeThrough(new DecompressionStream("deflate-raw" as CompressionFormat));
  return new Uint8Array(await new Response(body).arrayBuffer());
}

export function read_batch(bytes: Uint8Array): Record_[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out: Record_[] = [];
  let p = 0;
  while (p < bytes.length) {
    const k = bytes[p];
    if (k === 0 || k === 1) {
      if (p + 5 > bytes.length) throw new Error("a caption batch was cut short");
      out.push({ kind: k === 0 ? "blank" : "repeat", count: view.getUint32(p + 1, true) });
      p += 5;
    } else if (k === 2) {
      if (p + 17 > bytes.length) throw new Error("a caption batch was cut short");
      const [x, y, w, h] = [1, 5, 9, 13].map((o) => view.getUint32(p + o, true));
      const n = w * h * 4;
      if (p + 17 + n > bytes.length) throw new Error("a caption frame was cut short");
      out.push({ kind: "patch", x, y, w, h, pixels: bytes.slice(p + 17, p + 17 + n) });
      p += 17 + n;
    } else throw new Error(`unknown caption record ${k}`);
  }
  return out;
}

/** Replays records into band-sized RGBA frames, carrying the last frame across batches. */
export class FrameRebuilder {
  frames: Uint8Array[] = [];
  private last: Uint8Array;

  constructor(readonly band: Rect) {
    this.last = new Uint8Array(band.w * band.h * 4);
  }

  add(records: Record_[]): void {
    for (const r of records) {
      if (r.kind === "blank") {
        this.last = new Uint8Array(this.band.w * this.band.h * 4);
        for (let i = 0; i < r.count; i++) this.frames.push(this.last);
      } else if (r.kind === "repeat") {
        for (let i = 0; i < r.count; i++) this.frames.push(this.last);
      } else {
        const f = new Uint8Array(this.band.w * this.band.h * 4);
        for (let row = 0; row < r.h; row++) {
          const dst = ((r.y - this.band.y + row) * this.band.w + (r.x - this.band.x)) * 4;
          f.set(r.pixels.subarray(row * r.w * 4, (row + 1) * r.w * 4), dst);
        }
        this.last = f;
        this.frames.push(f);
      }
    }
  }
}
