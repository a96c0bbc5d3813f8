// Drawing of a composed frame: shapes, glyph layers (shadow-only passes, glow,
// ghosts, stroke, gradient fill), the translucent-unit layer, and the extent.
import type { Gradient } from "../captions/types";
import { clamp } from "./motion/easing";
import { apply_linear, inflate_rect, mat_multiply, scale_matrix, transformed_bounds, union_rect, type Matrix, type Rect } from "./geometry";
import type { ComposedFrame, Ctx2D, Layer, PaintSource, PlacedUnit, RoleMetrics, Shape } from "./painter_types";
import { blur_backdrop_region } from "./blur";
import { caption_context } from "./context";

export type { BackdropView, Ctx2D, Layer } from "./painter_types";

/** Sets the context's letter spacing in px; false when the context has no letter spacing. */
export function set_letter_spacing(ctx: { letterSpacing?: string }, px: number): boolean {
  if (!("letterSpacing" in ctx)) return false;
  ctx.letterSpacing = `${px}px`;
  return true;
}

const OFF_CANVAS = 100000;

export function supports_filter(ctx: Ctx2D): boolean {
  return "filter" in ctx && typeof (ctx as { filter?: unknown }).filter === "string";
}

export function withAlpha(painter: PaintSource, color: string, alpha: number): string {
  let norm = painter.colorCache.get(color);
  if (norm === undefined) {
    const ctx = painter.measureCtx;
    ctx.fillStyle = "#000000";
    ctx.fillStyle = color;
    norm = String(ctx.fillStyle);
    painter.colorCache.set(color, norm);
  }
  const a = clamp(alpha, 0, 1);
  const hex = /^#([0-9a-f]{6})$/i.exec(norm);
  if (hex) {
    const v = parseInt(hex[1], 16);
    return `rgba(${(v >> 16) & 255},${(v >> 8) & 255},${v & 255},${a})`;
  }
  const fn = /^rgba?\(([^)]*)\)$/i.exec(norm.replace(/\s+/g, ""));
  if (fn) {
    const parts = fn[1].split(/[,/]/);
    const own = parts.length > 3 ? Number(parts[3]) : 1;
    return `rgba(${parts[0]},${parts[1]},${parts[2]},${a * (Number.isFinite(own) ? own : 1)})`;
  }
  return norm;
}

export function arc_rect_path(ctx: Ctx2D, x: number, y: number, w: number, h: number, r: number): void {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

export function shape_bounds(shape: Shape, scale: number): Rect {
  const { x, y, w, h } = shape;
  if (!shape.rotation) return { x: x * scale, y: y * scale, w: w * scale, h: h * scale };
  const px = shape.pivotX ?? x + w / 2;
  const py = shape.pivotY ?? y + h / 2;
  const cos = Math.cos(shape.rotation);
  const sin = Math.sin(shape.rotation);
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const [cx, cy] of [[x, y], [x + w, y], [x + w, y + h], [x, y + h]]) {
    const dx = cx - px;
    const dy = cy - py;
    const rx = (px + dx * cos - dy * sin) * scale;
    const ry = (py + dx * sin + dy * cos) * scale;
    minX = Math.min(minX, rx); maxX = Math.max(maxX, rx);
    minY = Math.min(minY, ry); maxY = Math.max(maxY, ry);
  }
  return { x: minX, y: minY, w: maxX - minX, h: maxY - minY };
}

export function backdrop_size(source: CanvasImageSource, w: number, h: number): { w: number; h: number } {
  const s = source as { videoWidth?: number; videoHeight?: number; naturalWidth?: number; naturalHeight?: number; width?: unknown; height?: unknown };
  let iw = s.videoWidth ?? s.naturalWidth ?? (typeof s.width === "number" ? s.width : 0);
  let ih = s.videoHeight ?? s.naturalHeight ?? (typeof s.height === "number" ? s.height : 0);
  if (!iw) iw = w;
  if (!ih) ih = h;
  return { w: iw, h: ih };
}

export function paintShape(painter: PaintSource, ctx: Ctx2D, shape: Shape, scale: number): void {
  if (!(shape.alpha > 0)) return;
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  if (shape.rotation) {
    const px = shape.pivotX ?? shape.x + shape.w / 2;
    const py = shape.pivotY ?? shape.y + shape.h / 2;
    ctx.translate(px, py);
    ctx.rotate(shape.rotation);
    ctx.translate(-px, -py);
  }
  arc_rect_path(ctx, shape.x, shape.y, shape.w, shape.h, shape.radius);
  if (shape.backdropBlur && painter.backdrop) paintBackdrop(painter, ctx, shape, scale);
  ctx.globalAlpha = clamp(shape.alpha, 0, 1);
  ctx.fillStyle = shape.color;
  ctx.fill();
}

/** The frosted card: the backdrop under the card, blurred, clipped to the card's path. */
function paintBackdrop(painter: PaintSource, ctx: Ctx2D, shape: Shape, scale: number): void {
  const source = painter.backdrop as CanvasImageSource;
  const blur = shape.backdropBlur as number;
  const stageW = ctx.canvas.width / scale;
  const stageH = ctx.canvas.height / scale;
  const view = painter.backdropView;
  const srcW = view ? view.sourceW : stageW;
  const srcH = view ? view.sourceH : stageH;
  const img = backdrop_size(source, srcW, srcH);
  const m = 3 * blur;
  const rx0 = Math.max(0, shape.x - m);
  const ry0 = Math.max(0, shape.y - m);
  const rx1 = Math.min(stageW, shape.x + shape.w + m);
  const ry1 = Math.min(stageH, shape.y + shape.h + m);
  if (rx1 <= rx0 || ry1 <= ry0) return;
  const kx = img.w / srcW;
  const ky = img.h / srcH;
  const sx = ((view ? view.x : 0) + rx0) * kx;
  const sy = ((view ? view.y : 0) + ry0) * ky;
  const sw = (rx1 - rx0) * kx;
  const sh = (ry1 - ry0) * ky;
  const dx = rx0 * scale, dy = ry0 * scale, dw = (rx1 - rx0) * scale, dh = (ry1 - ry0) * scale;
  ctx.save();
  ctx.clip();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  if (supports_filter(ctx)) {
    ctx.filter = `blur(${blur * scale}px)`;
    ctx.drawImage(source, sx, sy, sw, sh, dx, dy, dw, dh);
    ctx.filter = "none";
  } else {
    blur_backdrop_region(ctx, source, { x: sx, y: sy, w: sw, h: sh }, { x: dx, y: dy, w: dw, h: dh }, blur * scale);
  }
  ctx.restore();
}

export function unitSigma(frame: ComposedFrame, unit: PlacedUnit, scale: number): number {
  return Math.hypot(unit.blur, frame.block.blur) * scale;
}

function roleOf(painter: PaintSource, frame: ComposedFrame, pu: PlacedUnit): RoleMetrics {
  return painter.getRoles(painter.styleOf(frame.group))[pu.unit.role];
}

export function getLayer(painter: PaintSource, w: number, h: number): Layer {
  const cur = painter.layer;
  if (cur && cur.canvas.width >= w && cur.canvas.height >= h) return cur;
  const W = Math.max(w, cur?.canvas.width ?? 0);
  const H = Math.max(h, cur?.canvas.height ?? 0);
  let canvas: OffscreenCanvas | HTMLCanvasElement;
  if (typeof OffscreenCanvas !== "undefined") canvas = new OffscreenCanvas(W, H);
  else {
    canvas = document.createElement("canvas");
    canvas.width = W;
    canvas.height = H;
  }
  const ctx = caption_context(canvas) as Ctx2D;
  painter.layer = { canvas, ctx };
  return painter.layer;
}

export function paintUnit(painter: PaintSource, ctx: Ctx2D, frame: ComposedFrame, pu: PlacedUnit, scale: number): void {
  const alpha = clamp(pu.state.alpha, 0, 1) * clamp(frame.block.alpha, 0, 1);
  if (alpha <= 0.001) return;
  const M = mat_multiply(scale_matrix(scale), pu.world);
  if (Math.abs(M[0] * M[3] - M[1] * M[2]) < 1e-6) return;
  const role = roleOf(painter, frame, pu);
  const sigma = unitSigma(frame, pu, scale);
  const k = Math.max(0, pu.state.stroke.width);
  if (alpha < 0.999 && (k > 0 || pu.state.shadow || pu.state.ghosts || sigma > 0.3)) {
    const e = unitExtent(painter, frame, pu, scale, role);
    const x0 = Math.floor(e.x);
    const y0 = Math.floor(e.y);
    const w = Math.ceil(e.x + e.w) - x0;
    const h = Math.ceil(e.y + e.h) - y0;
    if (w <= 0 || h <= 0) return;
    const layer = getLayer(painter, w, h);
    const lctx = layer.ctx;
    lctx.setTransform(1, 0, 0, 1, 0, 0);
    lctx.globalAlpha = 1;
    // The whole layer, not only the corner this unit uses: the layer is shared by every unit and
    // frame, and nothing a unit drew before may show through in the pixels copied out of it.
    lctx.clearRect(0, 0, layer.canvas.width, layer.canvas.height);
    // Drawn clipped to that corner, so the unit draws as on a layer of its own size: blurred
    // shadows are worked out within the clip, and a layer grown by an earlier, larger unit would
    // otherwise round them differently.
    lctx.save();
    lctx.beginPath();
    lctx.rect(0, 0, w, h);
    lctx.clip();
    const LM: Matrix = [M[0], M[1], M[2], M[3], M[4] - x0, M[5] - y0];
    drawGlyphs(painter, lctx, LM, pu, role, sigma, 1);
    lctx.restore();
    textState.delete(lctx); // restore took back the font the text state remembers
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = alpha;
    ctx.drawImage(layer.canvas as CanvasImageSource, 0, 0, w, h, x0, y0, w, h);
    return;
  }
  drawGlyphs(painter, ctx, M, pu, role, sigma, alpha);
}

function reset_shadow(ctx: Ctx2D): void {
  ctx.shadowColor = "rgba(0,0,0,0)";
  ctx.shadowBlur = 0;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 0;
}

/** Draws only the shadow of draw(dx) by drawing far off the canvas and shifting the shadow back. */
export function shadow_pass(ctx: Ctx2D, M: Matrix, color: string, blur: number, dx: number, dy: number, draw: (offset: number) => void): void {
  ctx.fillStyle = "#000000";
  ctx.strokeStyle = "#000000";
  ctx.shadowColor = color;
  ctx.shadowBlur = Math.max(0, blur);
  const [ox, oy] = apply_linear(M, OFF_CANVAS, 0);
  ctx.shadowOffsetX = dx - ox;
  ctx.shadowOffsetY = dy - oy;
  draw(OFF_CANVAS);
  reset_shadow(ctx);
}

export function text_gradient_fill(ctx: Ctx2D, gradient: Gradient | undefined, x: number, y: number, w: number, h: number): CanvasGradient | null {
  if (!gradient || !gradient.stops || gradient.stops.length === 0 || !(w > 0) || !(h > 0)) return null;
  const th = ((gradient.angle ?? 180) * Math.PI) / 180;
  const dx = Math.sin(th);
  const dy = -Math.cos(th);
  const L = (Math.abs(w * dx) + Math.abs(h * Math.cos(th))) / 2;
  const cx = x + w / 2;
  const cy = y + h / 2;
  const g = ctx.createLinearGradient(cx - L * dx, cy - L * dy, cx + L * dx, cy + L * dy);
  for (const s of gradient.stops) {
    try {
      g.addColorStop(clamp(s.at, 0, 1), s.color);
    } catch {
      // a colour the context rejects is skipped
    }
  }
  return g;
}

// Text state last set on a context during a paint: setting a font re-parses it, so an
// unchanged font and spacing are not set again. Forgotten at the start of every paint
// (the caller's save/restore may change them in between).
const textState = new WeakMap<object, { font: string; spacing: number }>();

function set_text_state(ctx: Ctx2D, font: string, spacing: number): void {
  const last = textState.get(ctx);
  if (last && last.font === font && last.spacing === spacing) return;
  ctx.font = font;
  set_letter_spacing(ctx as { letterSpacing?: string }, spacing);
  textState.set(ctx, { font, spacing });
}

export function drawGlyphs(painter: PaintSource, ctx: Ctx2D, M: Matrix, pu: PlacedUnit, role: RoleMetrics, sigma: number, alpha: number): void {
  const st = pu.state;
  const rs = role.style;
  const k = Math.max(0, st.stroke.width);
  ctx.setTransform(M[0], M[1], M[2], M[3], M[4], M[5]);
  ctx.globalAlpha = alpha;
  set_text_state(ctx, role.font, role.spacing);
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
  ctx.direction = "ltr";
  ctx.lineJoin = "miter";
  ctx.miterLimit = 10;
  ctx.lineCap = "butt";
  ctx.lineWidth = k;

  const text = pu.unit.text;
  const x0 = -pu.w / 2 + k / 2;
  const lineBox = 1.2 * role.size;
  const y0 = -pu.h / 2 + k / 2 + role.ascent + Math.max(0, (lineBox - role.glyphHeight) / 2);
  const s = Math.sqrt(Math.abs(M[0] * M[3] - M[1] * M[2]));
  const blurred = sigma > 0.3;
  const blurSum = (b: number) => (blurred ? 2 * Math.hypot(b / 2, sigma) : b);
  const both = (off: number) => {
    if (k > 0) ctx.strokeText(text, x0 + off, y0);
    ctx.fillText(text, x0 + off, y0);
  };
  const size = role.size;

  if (rs.shadow_color) {
    const [dx, dy] = apply_linear(M, (rs.shadow_x ?? 0) * size, (rs.shadow_y ?? 0.08) * size);
    shadow_pass(ctx, M, withAlpha(painter, rs.shadow_color, rs.shadow_opacity ?? 0.5), blurSum((rs.shadow_blur ?? 0.15) * size * s), dx, dy, both);
  }
  if (rs.glow_color) {
    const color = withAlpha(painter, rs.glow_color, rs.glow_opacity ?? 0.6);
    const g = (rs.glow_size ?? 0.4) * size * s;
    shadow_pass(ctx, M, color, blurSum(g), 0, 0, both);
    shadow_pass(ctx, M, color, blurSum(0.4 * g), 0, 0, both);
  }
  if (st.shadow) {
    const sh = st.shadow;
    const [dx, dy] = apply_linear(M, Math.cos(sh.angle) * sh.distance, Math.sin(sh.angle) * sh.distance);
    shadow_pass(ctx, M, withAlpha(painter, sh.color, sh.alpha), blurSum(sh.blur * s), dx, dy, both);
  }
  if (blurred) {
    if (k > 0) shadow_pass(ctx, M, st.stroke.color, 2 * sigma, 0, 0, (off) => ctx.strokeText(text, x0 + off, y0));
    shadow_pass(ctx, M, st.fill, 2 * sigma, 0, 0, (off) => ctx.fillText(text, x0 + off, y0));
    return;
  }
  if (st.ghosts) {
    for (const g of st.ghosts) {
      ctx.globalAlpha = alpha * clamp(g.alpha, 0, 1);
      ctx.fillStyle = g.color;
      ctx.fillText(text, x0 + g.dx, y0 + g.dy);
    }
    ctx.globalAlpha = alpha;
  }
  if (k > 0) {
    ctx.strokeStyle = st.stroke.color;
    ctx.strokeText(text, x0, y0);
  }
  const grad = rs.text_gradient && st.fill === rs.font_color
    ? text_gradient_fill(ctx, rs.text_gradient, x0, y0 - role.ascent, pu.unit.textWidth, role.glyphHeight)
    : null;
  ctx.fillStyle = grad ?? st.fill;
  ctx.fillText(text, x0, y0);
}

export function paint(painter: PaintSource, ctx: Ctx2D, frame: ComposedFrame, scale: number): void {
  textState.delete(ctx);
  if (painter.layer) textState.delete(painter.layer.ctx);
  ctx.save();
  for (const shape of frame.shapes) paintShape(painter, ctx, shape, scale);
  for (const unit of frame.units) paintUnit(painter, ctx, frame, unit, scale);
  ctx.restore();
}

export function unitExtent(painter: PaintSource, frame: ComposedFrame, pu: PlacedUnit, scale: number, role: RoleMetrics): Rect {
  const D = mat_multiply(scale_matrix(scale), pu.world);
  const s = Math.sqrt(Math.abs(D[0] * D[3] - D[1] * D[2]));
  const sigma = unitSigma(frame, pu, scale);
  const k = Math.max(0, pu.state.stroke.width);
  const rs = role.style;
  const size = role.size;
  let margin = (0.3 * size + 2 * k) * s + 3 * sigma + 2;
  const sh = pu.state.shadow;
  if (sh) margin += (Math.abs(sh.distance) + 1.5 * sh.blur) * s + 3 * sigma;
  if (rs.glow_color) margin += (rs.glow_size ?? 0.4) * size * 1.5 * s;
  if (rs.shadow_color) {
    margin += (Math.max(Math.abs(rs.shadow_x ?? 0), Math.abs(rs.shadow_y ?? 0.08)) + 1.5 * (rs.shadow_blur ?? 0.15)) * size * s;
  }
  for (const g of pu.state.ghosts ?? []) margin += Math.max(Math.abs(g.dx), Math.abs(g.dy)) * s;
  return inflate_rect(transformed_bounds(D, pu.w, pu.h), margin);
}

export function extent(painter: PaintSource, frame: ComposedFrame, scale: number): Rect | null {
  let out: Rect | null = null;
  for (const shape of frame.shapes) {
    if (shape.alpha > 0) out = union_rect(out, inflate_rect(shape_bounds(shape, scale), 2));
  }
  const blockAlpha = clamp(frame.block.alpha, 0, 1);
  for (const pu of frame.units) {
    if (clamp(pu.state.alpha, 0, 1) * blockAlpha > 0.001) {
      out = union_rect(out, unitExtent(painter, frame, pu, scale, roleOf(painter, frame, pu)));
    }
  }
  return out;
}

export function has_backdrop_blur(frame: ComposedFrame | null): boolean {
  return !!frame && frame.shapes.some((s) => !!s.backdropBlur && s.alpha > 0);
}
