// CaptionCanvas: the caption layer over the editor's video. Redraws on every
// animation frame unless the frame key is unchanged, repaints when fonts load,
// and lets the user drag the caption to a new place.
import type { CaptionStyle, Word } from "../captions/types";
import { caption_context } from "./context";
import { frame_key } from "./frame_key";
import { has_backdrop_blur, type BackdropView } from "./draw";
import { CaptionPainter } from "./painter";
import type { ComposedFrame } from "./painter_types";

export type DragCallback = (xPercent: number, yPercent: number, group: number) => void;

interface DragState {
  pointer: number;
  group: number;
  startX: number;
  startY: number;
  fromX: number;
  fromY: number;
  x: number;
  y: number;
}

export class CaptionCanvas {
  readonly canvas: HTMLCanvasElement;
  readonly ctx: CanvasRenderingContext2D;
  readonly painter: CaptionPainter;
  private stageW: number;
  private stageH: number;
  readonly resolution: number;
  private styleSet = false;
  private idleCursor = "default";
  private backdropSet = false;
  private destroyed = false;
  private lastKey: string | null = null;
  private lastTime = -1;
  composed: ComposedFrame | null = null;
  private onDrag: DragCallback | null = null;
  private drag: DragState | null = null;
  private dragEnabled = false;
  private readonly onFontsLoaded = () => {
    this.painter.invalidate();
    this.redraw();
  };

  constructor({ width, height, resolution }: { width: number; height: number; resolution?: number }) {
    this.stageW = width;
    this.stageH = height;
    this.resolution = resolution !== undefined && resolution > 0 ? resolution : 1;
    this.canvas = document.createElement("canvas");
    // pointer events reach the canvas only while dragging is enabled
    this.canvas.style.pointerEvents = "none";
    // made as the export makes its canvases, so the preview is drawn as the export is
    this.ctx = caption_context(this.canvas) as CanvasRenderingContext2D;
    this.painter = new CaptionPainter(this.ctx);
    this.sizeCanvas();
  }

  private sizeCanvas(): void {
    this.canvas.width = Math.max(1, Math.round(this.stageW * this.resolution));
    this.canvas.height = Math.max(1, Math.round(this.stageH * this.resolution));
    this.lastKey = null;
  }

  init(): HTMLCanvasElement {
    document.fonts?.addEventListener?.("loadingdone", this.onFontsLoaded);
    return this.canvas;
  }

  setWords(words: Word[]): void {
    this.painter.setWords(words);
    this.redraw();
  }

  setStyle(style: CaptionStyle): void {
    this.styleSet = true;
    this.painter.setStyle(style);
    this.redraw();
  }

  setBackdrop(source: CanvasImageSource | null, view: BackdropView | null = null): void {
    this.backdropSet = source !== null && source !== undefined;
    this.painter.setBackdrop(source, view);
    this.redraw();
  }

  update(t: number): void {
    if (this.destroyed) return;
    this.lastTime = t;
    const stage = { w: this.stageW, h: this.stageH };
    const anchor = this.drag ? { x: this.drag.x, y: this.drag.y } : null;
    const composed = this.styleSet && t >= 0 ? this.painter.compose(t, stage, anchor) : null;
    this.composed = composed;
    const key = this.backdropSet && has_backdrop_blur(composed) ? null : frame_key(composed);
    if (key !== null && key === this.lastKey) return;
    this.lastKey = key;
    this.ctx.setTransform(1, 0, 0, 1, 0, 0);
    this.ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (composed) this.painter.paint(this.ctx, composed, this.resolution);
  }

  redraw(): void {
    this.lastKey = null;
    if (this.lastTime !== -1 || this.drag) this.update(this.lastTime);
  }

  resize(width: number, height: number): void {
    this.stageW = width;
    this.stageH = height;
    this.sizeCanvas();
    this.redraw();
  }

  setIdleCursor(cursor: string): void {
    this.idleCursor = cursor;
    if (!this.drag) this.canvas.style.cursor = cursor;
  }

  enableDrag(callback: DragCallback): void {
    this.onDrag = callback;
    if (this.dragEnabled) return;
    this.dragEnabled = true;
    this.canvas.style.pointerEvents = "auto";
    this.canvas.addEventListener("pointerdown", this.onDown);
    this.canvas.addEventListener("pointermove", this.onMove);
    this.canvas.addEventListener("pointerup", this.onUp);
    this.canvas.addEventListener("pointercancel", this.onCancel);
  }

  disableDrag(): void {
    this.canvas.removeEventListener("pointerdown", this.onDown);
    this.canvas.removeEventListener("pointermove", this.onMove);
    this.canvas.removeEventListener("pointerup", this.onUp);
    this.canvas.removeEventListener("pointercancel", this.onCancel);
    this.dragEnabled = false;
    this.onDrag = null;
    this.drag = null;
    this.canvas.style.pointerEvents = "none";
    this.canvas.style.cursor = "default";
  }

  isDestroyed(): boolean {
    return this.destroyed;
  }

  destroy(): void {
    document.fonts?.removeEventListener?.("loadingdone", this.onFontsLoaded);
    this.disableDrag();
    this.canvas.remove();
    this.destroyed = true;
  }

  private stagePoint(e: PointerEvent): { x: number; y: number } {
    const r = this.canvas.getBoundingClientRect();
    return {
      x: ((e.clientX - r.left) * this.stageW) / (r.width || 1),
      y: ((e.clientY - r.top) * this.stageH) / (r.height || 1),
    };
  }

  private hit(p: { x: number; y: number }): boolean {
    const b = this.composed?.bounds;
    return !!b && p.x >= b.x && p.x <= b.x + b.w && p.y >= b.y && p.y <= b.y + b.h;
  }

  private readonly onDown = (e: PointerEvent) => {
    const p = this.stagePoint(e);
    if (!this.composed || !this.hit(p)) return;
    const group = this.composed.group;
    // from where the caption is drawn, so the drag has no dead stretch while the fit would hold it in
    const from = this.painter.placedAnchor({ w: this.stageW, h: this.stageH }, group);
    this.drag = { pointer: e.pointerId, group, startX: p.x, startY: p.y, fromX: from.x, fromY: from.y, x: from.x, y: from.y };
    e.preventDefault();
    this.canvas.setPointerCapture?.(e.pointerId);
    this.canvas.style.cursor = "grabbing";
    this.redraw();
  };

  private readonly onMove = (e: PointerEvent) => {
    const p = this.stagePoint(e);
    if (!this.drag) {
      this.canvas.style.cursor = this.hit(p) ? "grab" : this.idleCursor;
      return;
    }
    if (e.pointerId !== this.drag.pointer) return;
    this.drag.x = this.drag.fromX + (p.x - this.drag.startX);
    this.drag.y = this.drag.fromY + (p.y - this.drag.startY);
    this.redraw();
  };

  private end(e: PointerEvent, cancelled: boolean): void {
    const d = this.drag;
    if (!d || e.pointerId !== d.pointer) return;
    this.drag = null;
    this.canvas.style.cursor = "grab";
    this.canvas.releasePointerCapture?.(e.pointerId);
    if (!cancelled && this.onDrag) {
      this.onDrag((d.x / this.stageW) * 100, (d.y / this.stageH) * 100, d.group);
      return;
    }
    this.redraw();
  }

  private readonly onUp = (e: PointerEvent) => this.end(e, false);
  private readonly onCancel = (e: PointerEvent) => this.end(e, true);
}
