// Test-only page script: the export worker driven through its host, the round trip of caption
// batches, and whole exports run by ExportSession against the running app. Worker sources are
// passed in as text and started from blob addresses.
import { invoke } from "../../bridge";
import { default_caption_style, template_style, type CaptionStyle, type Cut, type Word } from "../../captions";
import { build_subtitles } from "../../captions/subtitles";
import type { VideoInfo } from "../../project/document";
import { refresh_fonts } from "../../fonts/fonts";
import { CAPTION_TEMPLATES, CaptionCanvas, type Rect } from "../../render";
import { FrameRebuilder, inflate_batch, read_batch } from "../batch_test_support";
import type { RenderJob } from "../frame_source";
import { frame_host_opener, MainThreadFrameSource, WorkerFrameSource, type FrameHost, type WorkerLike } from "../hosts";
import { export_fonts } from "../inputs";
import type { OutputFormat } from "../options";
import { ExportSession } from "../session";

type JobSpec = Omit<RenderJob, "style"> & { style: Partial<CaptionStyle>; fonts?: { family: string; url: string }[] };

const full_job = (spec: JobSpec): RenderJob => ({ ...spec, style: { ...default_caption_style, ...spec.style } as CaptionStyle });

function worker_of(source: string): Worker {
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  const worker = new Worker(url, { type: "module" });
  URL.revokeObjectURL(url);
  return worker;
}

/** Every batch of a host, as its frame ranges; the host is closed at the end. */
async function pullAll(host: FrameHost, frames: number) {
  try {
    const ranges: [number, number, boolean][] = [];
    if (host.band) {
      let upTo = 60;
      for (;;) {
        const b = await host.batch(upTo);
        ranges.push([b.from, b.to, b.deflated]);
        if (b.to >= frames) break;
        upTo = b.to + 60;
      }
    }
    return { band: host.band, failedFonts: host.failedFonts, ranges };
  } finally {
    host.close();
  }
}

/** The style's installed fonts as the export finds them, and the extra ones the probe's job lists. */
async function fontsOf(job: RenderJob, spec: JobSpec) {
  return [...(await export_fonts(job.style, job.words)), ...(spec.fonts ?? [])];
}

/** The export worker through its host: the band and the frame ranges of every batch. */
async function hostRun(workerSource: string, spec: JobSpec) {
  const job = full_job(spec);
  const host = await WorkerFrameSource.open(worker_of(workerSource) as unknown as WorkerLike, job, await fontsOf(job, spec));
  return pullAll(host, job.frames);
}

/** The same on the page's main thread, with how many faces the page's font set gained and kept. */
async function mainThreadRun(spec: JobSpec) {
  const job = full_job(spec);
  const fonts = await fontsOf(job, spec);
  const before = document.fonts.size;
  const host = await MainThreadFrameSource.open(job, fonts);
  const gained = document.fonts.size - before;
  const run = await pullAll(host, job.frames);
  return { ...run, fontCount: fonts.length, gained, kept: document.fonts.size - before };
}

interface PreviewSpec {
  words: Word[];
  /** A template's look, as applying it gives it; the style's fields go over it. */
  template?: string;
  style: Partial<CaptionStyle>;
  stageWidth: number;
  stageHeight: number;
  scale: number;
  fps: number;
  /** The frame compared. */
  frame: number;
}

/** Box of the pixels with any alpha in an RGBA image, or null. */
function ink_box(data: Uint8ClampedArray | Uint8Array, w: number, h: number) {
  let x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (data[(y * w + x) * 4 + 3] === 0) continue;
      x0 = Math.min(x0, x);
      x1 = Math.max(x1, x);
      y0 = Math.min(y0, y);
      y1 = Math.max(y1, y);
    }
  }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

/**
 * One caption frame as the editor's preview shows it (its caption canvas, with the faces the
 * page's font registry and style sheets hold) and as the export worker draws it (with the
 * export's fonts), compared pixel by pixel.
 */
async function previewVsExport(workerSource: string, spec: PreviewSpec) {
  await refresh_fonts();
  const look = spec.template ? CAPTION_TEMPLATES.find((t) => t.name === spec.template) : null;
  if (spec.template && !look) throw new Error(`no template ${spec.template}`);
  const style = { ...(look ? template_style(look.style) : default_caption_style), ...spec.style } as CaptionStyle;
  const preview = new CaptionCanvas({ width: spec.stageWidth, height: spec.stageHeight, resolution: spec.scale });
  preview.init();
  const W = preview.canvas.width;
  const H = preview.canvas.height;
  let shown: Uint8ClampedArray;
  try {
    preview.setStyle(style);
    preview.setWords(spec.words);
    preview.update(spec.frame / spec.fps);
    shown = preview.ctx.getImageData(0, 0, W, H).data;
  } finally {
    preview.destroy();
  }
  const job: RenderJob = {
    words: spec.words, style, stageWidth: spec.stageWidth, stageHeight: spec.stageHeight, width: W, height: H,
    scale: spec.scale, fps: spec.fps, frames: spec.frame + 1,
  };
  const host = await WorkerFrameSource.open(worker_of(workerSource) as unknown as WorkerLike, job, await export_fonts(style, spec.words));
  const exported = new Uint8Array(W * H * 4);
  try {
    const band = host.band;
    if (band) {
      const rebuilt = new FrameRebuilder(band);
      for (;;) {
        const b = await host.batch(job.frames);
        rebuilt.add(read_batch(b.deflated ? await inflate_batch(b.bytes) : b.bytes));
        if (b.to >= job.frames) break;
      }
      const f = rebuilt.frames[spec.frame];
      for (let row = 0; row < band.h; row++) exported.set(f.subarray(row * band.w * 4, (row + 1) * band.w * 4), ((band.y + row) * W + band.x) * 4);
    }
  } finally {
    host.close();
  }
  let differing = 0;
  let largest = 0;
  for (let i = 0; i < shown.length; i++) {
    const d = Math.abs(shown[i] - exported[i]);
    if (d === 0) continue;
    differing += 1;
    largest = Math.max(largest, d);
  }
  return { differing, largest, preview: ink_box(shown, W, H), exported: ink_box(exported, W, H), failedFonts: host.failedFonts };
}

/** Runs a probe worker on one message and answers its first reply. */
function runWorker(source: string, spec: unknown): Promise<unknown> {
  return new Promise((resolve) => {
    const w = worker_of(source);
    w.onmessage = (e) => {
      resolve(e.data);
      w.terminate();
    };
    w.onerror = (e) => resolve({ probeError: e.message || "the probe worker stopped" });
    w.postMessage(spec);
  });
}

interface ClipExport {
  videoPath: string;
  outputPath: string;
  words: Word[];
  style: Partial<CaptionStyle>;
  format?: OutputFormat;
  cuts?: Cut[];
  /** Cancels the export as soon as this many batches have been asked for. */
  cancelAtPull?: number;
  /** The picture colour of an audio-only source. */
  background?: string;
  /** The source as already probed (the editor has it before an export); probed here without it. */
  videoInfo?: VideoInfo;
}

const probe_video = (path: string) => invoke<VideoInfo>("get_video_info", { path });

/** One export through ExportSession, the bridge and the export worker; the band it drew in. */
async function exportClip(workerSource: string, req: ClipExport) {
  const probed = req.videoInfo ?? (await probe_video(req.videoPath));
  const videoInfo: VideoInfo = req.background ? { ...probed, background: req.background } : probed;
  let band: Rect | null = null;
  const started = performance.now();
  const opener = frame_host_opener(() => worker_of(workerSource) as unknown as WorkerLike);
  let pulls = 0;
  const session: ExportSession = new ExportSession(async (job, signal) => {
    const host = await opener(job, signal);
    band = host.band;
    return {
      band: host.band,
      failedFonts: host.failedFonts,
      batch(upTo: number) {
        const next = host.batch(upTo);
        pulls += 1;
        if (pulls === req.cancelAtPull) session.cancel();
        return next;
      },
      close: () => host.close(),
    };
  });
  const progress: number[] = [];
  const warnings: string[] = [];
  try {
    const path = await session.export({
      videoInfo,
      words: req.words,
      style: { ...default_caption_style, ...req.style } as CaptionStyle,
      outputPath: req.outputPath,
      format: req.format,
      cuts: req.cuts,
      onProgress: (p) => progress.push(p.percent),
      onWarning: (m) => warnings.push(m),
    });
    return { path, band, progress, warnings, videoInfo, ms: performance.now() - started, timings: session.timings };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e), band, videoInfo, pulls };
  }
}

/** The words as the app's own ASS subtitle file of the style, for a frame of this size. */
function writeAss(words: Word[], style: Partial<CaptionStyle>, frame: { width: number; height: number }) {
  return Promise.resolve(build_subtitles("ass", words, { ...default_caption_style, ...style }, frame));
}

(window as unknown as { __exportProbe: unknown }).__exportProbe = { hostRun, previewVsExport, mainThreadRun, runWorker, exportClip, writeAss, probeVideo: probe_video };
