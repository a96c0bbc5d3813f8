// Caption batches as the native frame writer reads them: runs of blank frames, runs of repeated
// frames and RGBA patches, every integer an unsigned 32-bit little-endian number; plus the pixel
// rectangles and the caption band the batches are cut to.
import type { Rect } from "../render";

export const FRAMES_PER_REQUEST = 60;
/** A batch stops taking frames once its uncompressed size reaches this. */
export const BATCH_CAP = 8 * 1024 * 1024;
export const BLANK = 0;
export const REPEAT = 1;
export const PATCH = 2;
const RUN_BYTES = 5;
const PATCH_HEADER_BYTES = 17;

/** Collects the records of one batch; runs of blanks and repeats are merged as they come. */
export class BatchWriter {
  private pieces: Uint8Array[] = [];
  private run: { kind: typeof BLANK | typeof REPEAT; count: number } | null = null;
  /** Bytes written so far, the open run included. */
  size = 0;

  blank(): void {
    this.extend(BLANK);
  }

  repeat(): void {
    this.extend(REPEAT);
  }

  /** One frame drawn into (x, y, w, h); pixels are w × h RGBA, rows top to bottom. */
  patch(x: number, y: number, w: number, h: number, pixels: Uint8Array | Uint8ClampedArray): void {
    const n = w * h * 4;
    if (pixels.length !== n) throw new Error(`a ${w} × ${h} patch needs ${n} pixel bytes, not ${pixels.length}`);
    this.close();
    const head = new Uint8Array(PATCH_HEADER_BYTES);
    const view = new DataView(head.buffer);
    head[0] = PATCH;
    view.setUint32(1, x, true);
    view.setUint32(5, y, true);
    view.setUint32(9, w, true);
    view.setUint32(13, h, true);
    this.pieces.push(head, new Uint8Array(pixels.buffer, pixels.byteOffset, n));
    this.size += PATCH_HEADER_BYTES + n;
  }

  /** The batch's bytes; the writer is empty again afterwards. */
  finish(): Uint8Array {
    this.close();
    const out = new Uint8Array(this.size);
    let at = 0;
    for (const p of this.pieces) {
      out.set(p, at);
      at += p.length;
    }
    this.pieces = [];
    this.size = 0;
    return out;
  }

  private extend(kind: typeof BLANK | typeof REPEAT): void {
    if (this.run && this.run.kind === kind) {
      this.run.count += 1;
      return;
    }
    this.close();
    this.run = { kind, count: 1 };
    this.size += RUN_BYTES;
  }

  private close(): void {
    if (!this.run) return;
    const rec = new Uint8Array(RUN_BYTES);
    rec[0] = this.run.kind;
    new DataView(rec.buffer).setUint32(1, this.run.count, true);
    this.pieces.push(rec);
    this.run = null;
  }
}

/** The whole output pixels an extent covers, kept inside the frame; null when nothing is left. */
export function pixel_rect(e: Rect | null, width: number, height: number): Rect | null {
  if (!e) return null;
  const x = Math.max(0, Math.floor(e.x));
  const y = Math.max(0, Math.floor(e.y));
  const w = Math.min(width, Math.ceil(e.x + e.w)) - x;
  const h = Math.min(height, Math.ceil(e.y + e.h)) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
}

export function intersect_rect(a: Rect, b: Rect): Rect | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const w = Math.min(a.x + a.w, b.x + b.w) - x;
  const h = Math.min(a.y + a.h, b.y + b.h) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
}

/**
 * The band holding every rectangle: its corner rounded down and its size rounded up to even
 * numbers (the encoders want even overlays), kept inside the frame. Null for no rectangle.
 */
export function band_of(rects: Iterable<Rect | null>, width: number, height: number): Rect | null {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const r of rects) {
    if (!r) continue;
    minX = Math.min(minX, r.x);
    minY = Math.min(minY, r.y);
    maxX = Math.max(maxX, r.x + r.w);
    maxY = Math.max(maxY, r.y + r.h);
  }
  if (minX === Infinity) return null;
  const x = Math.floor(minX / 2) * 2;
  const y = Math.floor(minY / 2) * 2;
  const w = Math.min(width - x, Math.ceil((maxX - x) / 2) * 2);
  const h = Math.min(height - y, Math.ceil((maxY - y) / 2) * 2);
  return { x, y, w, h };
}

/**
 * The rectangle of a w × h RGBA patch whose pixels are not fully transparent, relative to the
 * patch; null when every pixel is. A patch cropped to it shows the same frame, since a patch
 * stands for the whole frame with everything around it transparent.
 */
export function ink_rect(px: Uint8Array | Uint8ClampedArray, w: number, h: number): Rect | null {
  const stride = w * 4;
  const inked = (row: number) => {
    for (let i = row * stride + 3, end = i + stride; i < end; i += 4) if (px[i] !== 0) return true;
    return false;
  };
  let top = 0;
  while (top < h && !inked(top)) top++;
  if (top === h) return null;
  let bottom = h - 1;
  while (!inked(bottom)) bottom--;
  let left = w;
  let right = -1;
  for (let row = top; row <= bottom; row++) {
    const alpha = row * stride + 3;
    for (let x = 0; x < left; x++) {
      if (px[alpha + x * 4] !== 0) {
        left = x;
        break;
      }
    }
    for (let x = w - 1; x > right; x--) {
      if (px[alpha + x * 4] !== 0) {
        right = x;
        break;
      }
    }
  }
  return { x: left, y: top, w: right - left + 1, h: bottom - top + 1 };
}

/** The pixels of r (relative to the patch) out of a w-wide RGBA patch. */
export function crop_pixels(px: Uint8Array | Uint8ClampedArray, w: number, r: Rect): Uint8Array {
  const out = new Uint8Array(r.w * r.h * 4);
  const row = r.w * 4;
  for (let y = 0; y < r.h; y++) {
    const at = ((r.y + y) * w + r.x) * 4;
    out.set(px.subarray(at, at + row), y * row);
  }
  return out;
}

/** Raw DEFLATE of a batch when the web view can compress, else the batch as is. */
export async function compress_batch(bytes: Uint8Array): Promise<{ bytes: Uint8Array; deflated: boolean }> {
  if (typeof CompressionStream === "undefined") return { bytes, deflated: false };
  let stream: CompressionStream;
  try {
    stream = new CompressionStream("deflate-raw" as CompressionFormat);
  } catch {
    return { bytes, deflated: false }; // an engine that knows only the wrapped formats
  }
  // Written straight into the stream: a Blob's stream would be read back through the web
  // view's network process, chunk by chunk, and the worker would wait on it.
  const writer = stream.writable.getWriter();
  const written = writer.write(bytes as Uint8Array<ArrayBuffer>).then(() => writer.close());
  const out = new Uint8Array(await new Response(stream.readable).arrayBuffer());
  await written;
  return { bytes: out, deflated: true };
}
