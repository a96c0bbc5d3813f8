// Test-only probe bundled into the web view by the window tests (never part of the
// application build): paints frames with the engine and reports pixels.
import { default_caption_style, template_style } from "../../captions/style";
import { build_subtitles } from "../../captions/subtitles";
import { export_caption_fits } from "../caption_fits";
import type { CaptionStyle, Word } from "../../captions/types";
import { CaptionPainter } from "../painter";
import { CAPTION_TEMPLATES } from "../templates/templates";
import { TEMPLATE_FONT_FAMILIES } from "../templates/templates";

interface FrameRequest {
  fonts?: { family: string; data: ArrayBuffer }[];
  words: Word[];
  style: Partial<CaptionStyle>;
  stage: { w: number; h: number };
  t: number;
  scale: number;
}

function full_style(partial: Partial<CaptionStyle>): CaptionStyle {
  return { ...default_caption_style, ...partial } as CaptionStyle;
}

function paint_on(ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D, painter: CaptionPainter, req: FrameRequest) {
  const frame = painter.compose(req.t, req.stage);
  const W = Math.round(req.stage.w * req.scale);
  const H = Math.round(req.stage.h * req.scale);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, W, H);
  if (frame) painter.paint(ctx, frame, req.scale);
  return { frame, extent: frame ? painter.extent(frame, req.scale) : null, W, H };
}

/** Bounding box of the pixels with any alpha, or null. */
function painted_box(data: Uint8ClampedArray, W: number, H: number) {
  let x0 = W, y0 = H, x1 = -1, y1 = -1, count = 0;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (data[(y * W + x) * 4 + 3] !== 0) {
        count++;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  }
  return count ? { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1, count } : null;
}

function canvas_of(W: number, H: number) {
  const c = document.createElement("canvas");
  c.width = W;
  c.height = H;
  return { c, ctx: c.getContext("2d", { willReadFrequently: true }) as CanvasRenderingContext2D };
}

async function paint_in_worker(workerSource: string, req: FrameRequest): Promise<Uint8ClampedArray> {
  const url = URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" }));
  const worker = new Worker(url, { type: "module" });
  try {
    return await new Promise((resolve, reject) => {
      worker.onmessage = (e) => (e.data.error ? reject(new Error(e.data.error)) : resolve(new Uint8ClampedArray(e.data.pixels)));
      worker.onerror = (e) => reject(new Error(e.message));
      worker.postMessage(req);
    });
  } finally {
    worker.terminate();
    URL.revokeObjectURL(url);
  }
}

const loaded = new Map<string, ArrayBuffer>();

/** Registers fonts given as Base64 text; the bytes are kept for workers. */
async function load_fonts(fonts: { family: string; base64: string }[]) {
  for (const f of fonts) {
    const bin = Uint8Array.from(atob(f.base64), (ch) => ch.charCodeAt(0));
    const face = new FontFace(f.family, bin.buffer.slice(0));
    await face.load();
    document.fonts.add(face);
    loaded.set(f.family, bin.buffer);
  }
  return loaded.size;
}

const probe = {
  /** Paints one frame and returns its extent and the box of the painted pixels. */
  extentCheck(req: FrameRequest) {
    const { c, ctx } = canvas_of(Math.round(req.stage.w * req.scale), Math.round(req.stage.h * req.scale));
    const painter = new CaptionPainter(ctx);
    painter.setStyle(full_style(req.style));
    painter.setWords(req.words);
    const { extent, W, H } = paint_on(ctx, painter, req);
    const box = painted_box(ctx.getImageData(0, 0, W, H).data, W, H);
    c.remove();
    return { extent, box };
  },

  /**
   * Paints one frame at scale 1 and returns the box of its painted pixels with the ASS file the
   * app writes for the same words, style and frame (captions placed as the export fits them).
   */
  assCheck(req: FrameRequest) {
    const { c, ctx } = canvas_of(req.stage.w, req.stage.h);
    const style = full_style(req.style);
    const painter = new CaptionPainter(ctx);
    painter.setStyle(style);
    painter.setWords(req.words);
    const { W, H } = paint_on(ctx, painter, { ...req, scale: 1 });
    const box = painted_box(ctx.getImageData(0, 0, W, H).data, W, H);
    const ass = build_subtitles("ass", req.words, style, { width: req.stage.w, height: req.stage.h }, export_caption_fits(ctx));
    c.remove();
    return { box, ass };
  },

  /** Paints the same frame on the page and in a worker; counts differing bytes. */
  async pageVsWorker(workerSource: string, req: FrameRequest) {
    const { ctx } = canvas_of(Math.round(req.stage.w * req.scale), Math.round(req.stage.h * req.scale));
    const painter = new CaptionPainter(ctx);
    painter.setStyle(full_style(req.style));
    painter.setWords(req.words);
    const { W, H } = paint_on(ctx, painter, req);
    const page = ctx.getImageData(0, 0, W, H).data;
    const fonts = [...loaded].map(([family, data]) => ({ family, data }));
    const worker = await paint_in_worker(workerSource, { ...req, fonts });
    let differing = 0;
    let painted = 0;
    for (let i = 0; i < page.length; i++) {
      if (page[i] !== worker[i]) differing++;
      if (i % 4 === 3 && page[i] !== 0) painted++;
    }
    return { differing, painted, length: page.length, workerLength: worker.length };
  },

  /** Paints a frosted card over a striped backdrop; compares the stripes' contrast inside and outside the card. */
  frostedCheck(req: FrameRequest) {
    const W = Math.round(req.stage.w * req.scale);
    const H = Math.round(req.stage.h * req.scale);
    const back = canvas_of(req.stage.w, req.stage.h);
    for (let x = 0; x < req.stage.w; x += 8) {
      back.ctx.fillStyle = (x / 8) % 2 ? "#000000" : "#FFFFFF";
      back.ctx.fillRect(x, 0, 8, req.stage.h);
    }
    const { ctx } = canvas_of(W, H);
    const painter = new CaptionPainter(ctx);
    painter.setStyle(full_style(req.style));
    painter.setWords(req.words);
    painter.setBackdrop(back.c);
    const frame = painter.compose(req.t, req.stage)!;
    ctx.clearRect(0, 0, W, H);
    painter.paint(ctx, frame, req.scale);
    const card = frame.shapes[0];
    // a band inside the card, below the text, and the same band of the backdrop itself
    const y = Math.round((card.y + card.h - 0.15 * card.h) * req.scale);
    const x = Math.round((card.x + card.radius) * req.scale);
    const w = Math.round((card.w - 2 * card.radius) * req.scale);
    const spread = (d: Uint8ClampedArray) => {
      let lo = 255, hi = 0;
      for (let i = 0; i < d.length; i += 4) { lo = Math.min(lo, d[i]); hi = Math.max(hi, d[i]); }
      return hi - lo;
    };
    const inside = spread(ctx.getImageData(x, y, w, 1).data);
    const sctx = canvas_of(W, H);
    sctx.ctx.drawImage(back.c, 0, 0, W, H);
    const source = spread(sctx.ctx.getImageData(x, y, w, 1).data);
    return { inside, source, hasFilter: "filter" in ctx, backdropBlur: card.backdropBlur ?? 0, band: { x, y, w }, card };
  },

  /**
   * Paints the frame at t on a new painter, and on another painter after the frames at `before`;
   * how many bytes of the two differ, and by how much at most.
   */
  orderCheck(req: FrameRequest & { before: number[] }) {
    const W = Math.round(req.stage.w * req.scale);
    const H = Math.round(req.stage.h * req.scale);
    const paint_after = (times: number[]) => {
      const { c, ctx } = canvas_of(W, H);
      const painter = new CaptionPainter(ctx);
      painter.setStyle(full_style(req.style));
      painter.setWords(req.words);
      for (const t of times) paint_on(ctx, painter, { ...req, t });
      paint_on(ctx, painter, req);
      const data = ctx.getImageData(0, 0, W, H).data;
      c.remove();
      return data;
    };
    const alone = paint_after([]);
    const after = paint_after(req.before);
    let differing = 0;
    let largest = 0;
    let painted = 0;
    for (let i = 0; i < alone.length; i++) {
      const d = Math.abs(alone[i] - after[i]);
      if (i % 4 === 3 && alone[i] !== 0) painted++;
      if (d === 0) continue;
      differing++;
      largest = Math.max(largest, d);
    }
    return { differing, largest, painted };
  },

  /** The template names. */
  templates: () => CAPTION_TEMPLATES.map((t) => t.name),

  loadFonts: load_fonts,

  families: () => [...TEMPLATE_FONT_FAMILIES],

  /** A template's style as applying it gives it, by name. */
  templateStyle: (name: string) => template_style(CAPTION_TEMPLATES.find((t) => t.name === name)!.style),

  /** Draws every template at t on a grid and returns a PNG data URL. */
  contactSheet(words: Word[], t: number) {
    const stage = { w: 1080, h: 1080 };
    const scale = 0.3;
    const tile = Math.round(stage.w * scale);
    const cols = 12;
    const rows = Math.ceil(CAPTION_TEMPLATES.length / cols);
    const label = 22;
    const { c, ctx } = canvas_of(cols * tile, rows * (tile + label));
    ctx.fillStyle = "#1b1f24";
    ctx.fillRect(0, 0, c.width, c.height);
    const measure = canvas_of(1, 1).ctx;
    const drawn: string[] = [];
    const blank: string[] = [];
    CAPTION_TEMPLATES.forEach((tpl, i) => {
      const x = (i % cols) * tile;
      const y = Math.floor(i / cols) * (tile + label);
      ctx.fillStyle = i % 2 ? "#3a4350" : "#46505e";
      ctx.fillRect(x, y, tile, tile);
      const painter = new CaptionPainter(measure);
      painter.setStyle({ ...template_style(tpl.style), position: "center" } as CaptionStyle);
      painter.setWords(words);
      const frame = painter.compose(t, stage);
      if (frame) {
        // paint sets absolute transforms, so each tile is drawn on its own canvas first
        const { c: tc, ctx: tctx } = canvas_of(tile, tile);
        painter.paint(tctx, frame, scale);
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.drawImage(tc, x, y);
        drawn.push(tpl.name);
        if (!painted_box(tctx.getImageData(0, 0, tile, tile).data, tile, tile)) blank.push(tpl.name);
      } else blank.push(tpl.name);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = "#e6e6e6";
      ctx.font = "14px sans-serif";
      ctx.fillText(`${i + 1}. ${tpl.name}`, x + 4, y + tile + 16, tile - 8);
    });
    return { png: c.toDataURL("image/png"), drawn, blank, width: c.width, height: c.height };
  },
};

(window as unknown as { __renderProbe: typeof probe }).__renderProbe = probe;
