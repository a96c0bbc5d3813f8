// FrameSource: draws the caption frames of one export in order and packs them into batches.
// Only a frame whose key changed is drawn and read back, and only inside its own rectangle.
import type { CaptionStyle, Word } from "../captions";
import { CaptionPainter, frame_key, type ComposedFrame, type Ctx2D, type Rect, type StageSize } from "../render";
import { BATCH_CAP, BatchWriter, band_of, compress_batch, intersect_rect, pixel_rect } from "./batch";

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
}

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
    this.band = band_of(rects(), width, height);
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
      out.patch(r.x, r.y, r.w, r.h, this.draw(frame, r));
    }
    return { from, to: this.next, bytes: out.finish() };
  }

  async batch(upTo: number): Promise<FrameBatch> {
    const raw = this.encode(upTo);
    const packed = await this.compress(raw.bytes);
    return { from: raw.from, to: raw.to, bytes: packed.bytes, deflated: packed.deflated };
  }

  private draw(frame: ComposedFrame, r: Rect): Uint8ClampedArray {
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
    return ctx.getImageData(r.x, r.y, r.w, r.h).data;
  }
}
