// FrameSource: draws the caption frames of one export in order and packs them into batches.
// Only a frame whose key changed is drawn and read back, and only inside its own rectangle.
import type { CaptionStyle, Word } from "../captions";
import { CaptionPainter, frame_key, type ComposedFrame, type Ctx2D, type Rect, type StageSize } from "../render";
import { BATCH_CAP, BatchWriter, band_of, compress_batch, crop_pixels, ink_rect, intersect_rect, pixel_rect } from "./batch";

/** One caption render; sent whole to the worker. */
export interface RenderJob {
  /** In output time. */
  words: Word[];
  style: CaptionStyle;
  stageWidth: number;
  stageHeight: number;
  width: number;
  height: number;
  /** Output ÷ stage. */
  scale: number;
  fps: number;
  frames: number;
}

export interface FrameBatch {
  from: number;
  to: number;
  bytes: Uint8Array;
  deflated: boolean;
  /** Where the source's time went so far, over every batch up to this one. */
  timings?: RenderTimings;
}

/** Milliseconds spent per stage of the frame source, and what it produced. */
export interface RenderTimings {
  /** Composing frames, their keys and rectangles (the band search included). */
  search: number;
  paint: number;
  readBack: number;
  /** Cropping patches to their visible pixels. */
  crop: number;
  /** Packing records into batch bytes. */
  pack: number;
  deflate: number;
  patches: number;
  rawBytes: number;
  sentBytes: number;
}

export const no_render_timings = (): RenderTimings => ({
  search: 0, paint: 0, readBack: 0, crop: 0, pack: 0, deflate: 0, patches: 0, rawBytes: 0, sentBytes: 0,
});

/** What the frame source needs of the painter. */
export interface FramePainter {
  compose(t: number, stage: StageSize): ComposedFrame | null;
  extent(frame: ComposedFrame, scale: number): Rect | null;
  paint(ctx: Ctx2D, frame: ComposedFrame, scale: number): void;
}

/** The drawing context of the export canvas. */
export type FrameContext = Pick<
  CanvasRenderingContext2D,
  "setTransform" | "clearRect" | "save" | "restore" | "beginPath" | "rect" | "clip" | "getImageData"
>;

export function caption_painter(ctx: Ctx2D, job: RenderJob): CaptionPainter {
  const painter = new CaptionPainter(ctx);
  painter.setStyle(job.style);
  painter.setWords(job.words);
  return painter;
}

export class FrameSource {
  band: Rect | null = null;
  lastKey = "";
  dirty: Rect | null = null;
  next = 0;
  readonly timings: RenderTimings = no_render_timings();
  private readonly stage: StageSize;

  constructor(
    readonly ctx: FrameContext,
    readonly job: RenderJob,
    readonly painter: FramePainter,
    private readonly compress: (bytes: Uint8Array) => Promise<{ bytes: Uint8Array; deflated: boolean }> = compress_batch,
    private readonly cap = BATCH_CAP,
  ) {
    this.stage = { w: job.stageWidth, h: job.stageHeight };
  }

  private rectOf(frame: ComposedFrame | null): Rect | null {
    if (!frame) return null;
    return pixel_rect(this.painter.extent(frame, this.job.scale), this.job.width, this.job.height);
  }

  /** Composes every frame once; the union of their rectangles, rounded to even. */
  findBand(): Rect | null {
    const { frames, fps, width, height } = this.job;
    const self = this;
    function* rects() {
      for (let i = 0; i < frames; i++) yield self.rectOf(self.painter.compose(i / fps, self.stage));
    }
    const started = performance.now();
    this.band = band_of(rects(), width, height);
    this.timings.search += performance.now() - started;
    return this.band;
  }

  done(): boolean {
    return this.next >= this.job.frames;
  }

  /** The records of the frames from `next` up to upTo (and the frame count), before compression. */
  encode(upTo: number): { from: number; to: number; bytes: Uint8Array } {
    const last = Math.min(upTo, this.job.frames);
    const from = this.next;
    const out = new BatchWriter();
    const times = this.timings;
    let clock = performance.now();
    // Adds the time since the last mark to a stage.
    const mark = (stage: "search" | "paint" | "readBack" | "crop" | "pack") => {
      const now = performance.now();
      times[stage] += now - clock;
      clock = now;
    };
    while (this.next < last && out.size < this.cap) {
      const t = this.next / this.job.fps;
      this.next += 1;
      const frame = this.painter.compose(t, this.stage);
      if (!frame) {
        this.lastKey = "";
        out.blank();
        continue;
      }
      const key = frame_key(frame);
      if (key === this.lastKey) {
        out.repeat();
        continue;
      }
      const own = this.rectOf(frame);
      const r = own && this.band ? intersect_rect(own, this.band) : null;
      if (!r) {
        this.lastKey = "";
        out.blank();
        continue;
      }
      this.lastKey = key;
      mark("search");
      this.paintInto(frame, r);
      mark("paint");
      const pixels = this.ctx.getImageData(r.x, r.y, r.w, r.h).data;
      mark("readBack");
      // Only the visible pixels are sent: the rectangle allows for shadows, strokes and motion
      // that most frames do not fill.
      const ink = ink_rect(pixels, r.w, r.h);
      const whole = ink !== null && ink.w === r.w && ink.h === r.h;
      const visible = ink && !whole ? crop_pixels(pixels, r.w, ink) : pixels;
      mark("crop");
      if (!ink) {
        out.blank(); // nothing visible; a repeat of this frame repeats the blank
        continue;
      }
      out.patch(r.x + ink.x, r.y + ink.y, ink.w, ink.h, visible);
      times.patches += 1;
      mark("pack");
    }
    mark("search");
    const bytes = out.finish();
    mark("pack");
    times.rawBytes += bytes.length;
    return { from, to: this.next, bytes };
  }

  async batch(upTo: number): Promise<FrameBatch> {
    const raw = this.encode(upTo);
    const started = performance.now();
    const packed = await this.compress(raw.bytes);
    this.timings.deflate += performance.now() - started;
    this.timings.sentBytes += packed.bytes.length;
    return { from: raw.from, to: raw.to, bytes: packed.bytes, deflated: packed.deflated, timings: { ...this.timings } };
  }

  private paintInto(frame: ComposedFrame, r: Rect): void {
    const ctx = this.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (this.dirty) ctx.clearRect(this.dirty.x, this.dirty.y, this.dirty.w, this.dirty.h);
    ctx.clearRect(r.x, r.y, r.w, r.h);
    // The clip lives between save and restore, so clips never pile up from frame to frame.
    ctx.save();
    ctx.beginPath();
    ctx.rect(r.x, r.y, r.w, r.h);
    ctx.clip();
    this.painter.paint(ctx as unknown as Ctx2D, frame, this.job.scale);
    ctx.restore();
    this.dirty = r;
  }
}
