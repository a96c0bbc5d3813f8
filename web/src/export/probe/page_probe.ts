// Test-only page script: the export worker driven through its host, the round trip of caption
// batches, and whole exports run by ExportSession against the running app. Worker sources are
// passed in as text and started from blob addresses.
import { invoke } from "../../bridge";
import { default_caption_style, type CaptionStyle, type Cut, type Word } from "../../captions";
import { build_subtitles } from "../../captions/subtitles";
import type { VideoInfo } from "../../project/document";
import type { Rect } from "../../render";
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

(window as unknown as { __exportProbe: unknown }).__exportProbe = { hostRun, mainThreadRun, runWorker, exportClip, writeAss, probeVideo: probe_video };
