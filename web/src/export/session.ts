// ExportSession: runs one export against the native job. It finds the caption band, starts the
// job, streams caption batches one batch ahead of the send, finishes, and cancels on any failure.
import { invoke, invokeRaw, listen, type UnlistenFn } from "../bridge";
import { keep_ranges, kept_length, remap_words, type CaptionStyle, type Cut, type Word } from "../captions";
import type { VideoInfo } from "../project/document";
import type { Rect } from "../render";
import { FRAMES_PER_REQUEST } from "./batch";
import type { FrameBatch, RenderJob, RenderTimings } from "./frame_source";
import { CANCELLED, open_frame_host, type FrameHost, type OpenFrameHost } from "./hosts";
import { glass_for_export } from "./inputs";
import { hold_page_still } from "./still_page";
import { is_transparent_format, output_size, type OutputFormat } from "./options";

export const NOTHING_KEPT = "The cuts leave nothing to export.";

export interface TimeRange {
  start: number;
  end: number;
}

export interface ExportOptions {
  videoInfo: VideoInfo;
  /** In source time, with their marks. */
  words: Word[];
  style: CaptionStyle;
  /** A file, or a folder for a PNG sequence. */
  outputPath: string;
  /** The share done, never lower than the last one told: frames sent, or FFmpeg's own figure once ahead. */
  onProgress: (progress: { percent: number }) => void;
  /** Told as each step begins, so the dialog can say what runs before the first percent. */
  onStage?: (stage: ExportStage) => void;
  /** Told before any frame is sent, for instance of fonts that could not be loaded. */
  onWarning?: (message: string) => void;
  quality?: string;
  format?: OutputFormat;
  cuts?: Cut[];
  audioFile?: string | null;
  /** In source seconds. */
  bleeps?: TimeRange[];
}

/**
 * The steps of an export: the captions' fonts, renderer and band; FFmpeg starting; the frames
 * streaming (the percent moves); the encoder finishing the file after the last frame.
 */
export type ExportStage = "captions" | "encoder" | "frames" | "finishing";

interface ExportProgressPayload {
  percent: number;
  job?: string;
}

/** An error as the user reads it; the bridge rejects with plain texts. */
export function as_error(e: unknown): Error {
  if (e instanceof Error) return e;
  return new Error(typeof e === "string" ? e : String(e));
}

export function font_warning(families: readonly string[]): string {
  return `These fonts could not be loaded for the export and would be replaced: ${families.join(", ")}.`;
}

const pairs = (ranges: readonly TimeRange[]) => ranges.map((r) => [r.start, r.end]);

/** The arguments of `export_stream_start`. */
export function start_arguments(
  options: ExportOptions,
  size: { width: number; height: number; scale: number },
  band: Rect | null,
  words: Word[],
  keep: TimeRange[] | null,
): Record<string, unknown> {
  const info = options.videoInfo;
  const format = options.format ?? "mp4";
  const plain = size.scale === 1 && !info.audio_only && !info.crop && format === "mp4";
  const bleeps = options.bleeps ?? [];
  return {
    videoPath: info.path,
    outputPath: options.outputPath,
    fps: info.fps,
    outWidth: plain ? null : size.width,
    outHeight: plain ? null : size.height,
    band,
    background: info.audio_only ? (info.background ?? null) : null,
    glass: info.audio_only || is_transparent_format(format) ? null : glass_for_export(options.style, words, size.scale),
    crop: info.crop ?? null,
    format,
    keep: keep ? pairs(keep) : null,
    audioFile: options.audioFile ?? null,
    bleeps: bleeps.length > 0 ? pairs(bleeps) : null,
  };
}

/** Milliseconds per step of the last export, on the page, with the renderer's own stages. */
export interface ExportTimings {
  /** Fonts, the renderer and the band search. */
  open: number;
  start: number;
  /** Waiting for the renderer's next batch. */
  renderWait: number;
  /** Sending batches until the native side has queued them. */
  send: number;
  finish: number;
  total: number;
  render: RenderTimings | null;
}

const no_timings = (): ExportTimings => ({ open: 0, start: 0, renderWait: 0, send: 0, finish: 0, total: 0, render: null });

export class ExportSession {
  /** Where the last export's time went. */
  timings: ExportTimings = no_timings();
  private cancelled = false;
  private job: string | null = null;
  private source: FrameHost | null = null;
  private abort: AbortController | null = null;
  /** The native cancel that `cancel` sent, which the ending export waits for. */
  private cancelling: Promise<unknown> | null = null;

  constructor(private readonly open: OpenFrameHost = open_frame_host) {}

  async export(options: ExportOptions): Promise<string> {
    this.cancelled = false;
    this.abort = new AbortController();
    const info = options.videoInfo;
    const format = options.format ?? "mp4";
    const fpsForCuts = info.fps > 0 ? info.fps : 30;
    const cuts = options.cuts ?? [];
    const keep = cuts.length > 0 ? keep_ranges(cuts, info.duration, fpsForCuts) : null;
    if (keep && keep.length === 0) throw new Error(NOTHING_KEPT);
    const words = keep ? remap_words(options.words, keep) : options.words;
    const length = keep ? kept_length(keep) : info.duration;
    const size = output_size(info, options.quality ?? "source", format);
    const job: RenderJob = {
      words,
      style: options.style,
      stageWidth: info.width,
      stageHeight: info.height,
      width: size.width,
      height: size.height,
      scale: size.scale,
      fps: info.fps,
      frames: Math.max(0, Math.ceil(length * info.fps)),
    };
    let unlisten: UnlistenFn | null = null;
    const release = hold_page_still();
    const timings = (this.timings = no_timings());
    const began = performance.now();
    let clock = began;
    const lap = () => {
      const now = performance.now();
      const ms = now - clock;
      clock = now;
      return ms;
    };
    let shown = 0;
    const progress = (percent: number) => {
      if (percent <= shown) return;
      shown = percent;
      options.onProgress({ percent });
    };
    try {
      options.onStage?.("captions");
      const opening = this.open(job, this.abort.signal);
      const source = await opening;
      timings.open = lap();
      if (this.cancelled) source.close();
      else this.source = source;
      this.check();
      if (source.failedFonts.length > 0) options.onWarning?.(font_warning(source.failedFonts));
      unlisten = await listen<ExportProgressPayload>("export-progress", ({ payload }) => {
        if (this.job !== null && payload.job === this.job) progress(Math.round(payload.percent));
      });
      this.check();
      lap();
      options.onStage?.("encoder");
      // The first batch is drawn while the native job starts: its probes take a moment.
      const first = source.band ? source.batch(FRAMES_PER_REQUEST) : null;
      first?.catch(() => {}); // a start that fails ends the export; this batch is then dropped
      const id = await invoke<string>("export_stream_start", start_arguments(options, size, source.band, words, keep));
      timings.start = lap();
      this.job = id;
      this.check();
      options.onStage?.("frames");
      if (first) {
        await this.stream(source, id, job.frames, first, progress);
        // Every frame is with FFmpeg; without a band the whole encode still lies ahead.
        options.onStage?.("finishing");
      }
      lap();
      this.closeSource();
      this.check();
      const path = await invoke<string>("export_stream_finish", { job: id });
      timings.finish = lap();
      timings.total = performance.now() - began;
      this.job = null;
      options.onProgress({ percent: 100 });
      return path;
    } catch (e) {
      this.closeSource();
      const id = this.job;
      if (id !== null) {
        this.job = null;
        // Awaited, with any cancel already on its way (the native side takes the job on the first
        // call), so that when the export reports its end the job is gone and its partial output removed.
        await Promise.all([this.cancelling, invoke("export_stream_cancel", { job: id }).catch(() => {})]);
      }
      throw this.cancelled ? new Error(CANCELLED) : as_error(e);
    } finally {
      release();
      unlisten?.();
      this.abort = null;
      this.cancelling = null;
    }
  }

  /** Stops the running export; it then rejects with "Export cancelled". */
  cancel(): void {
    this.cancelled = true;
    this.abort?.abort();
    this.closeSource();
    if (this.job !== null) this.cancelling = invoke("export_stream_cancel", { job: this.job }).catch(() => {});
  }

  private check(): void {
    if (this.cancelled) throw new Error(CANCELLED);
  }

  private closeSource(): void {
    const s = this.source;
    this.source = null;
    s?.close();
  }

  /** Sends every batch, the first already asked for; `sent` hears the share of frames handed to FFmpeg (99 at most: it still encodes them). */
  private async stream(
    source: FrameHost,
    id: string,
    frames: number,
    first: Promise<FrameBatch>,
    sent: (percent: number) => void,
  ): Promise<void> {
    const timings = this.timings;
    let pending = first;
    for (;;) {
      let clock = performance.now();
      const batch = await pending;
      timings.renderWait += performance.now() - clock;
      timings.render = batch.timings ?? timings.render;
      this.check();
      const more = batch.to < frames;
      // The next batch renders while this one is sent.
      if (more) pending = source.batch(batch.to + FRAMES_PER_REQUEST);
      const headers: Record<string, string> = { "x-job": id };
      if (batch.deflated) headers["x-enc"] = "deflate";
      try {
        clock = performance.now();
        await invokeRaw("export_stream_frames", batch.bytes, headers);
        timings.send += performance.now() - clock;
      } catch (e) {
        if (more) pending.catch(() => {});
        throw e;
      }
      sent(Math.min(99, Math.floor((batch.to / Math.max(1, frames)) * 100)));
      if (!more) return;
    }
  }
}
