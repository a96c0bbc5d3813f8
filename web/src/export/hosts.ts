// The two homes of the frame source: a module worker drawing on an offscreen canvas, or the main
// thread drawing on a canvas element when offscreen canvases are missing.
import type { Ctx2D, Rect } from "../render";
import { caption_painter, FrameSource, type FrameBatch, type RenderJob } from "./frame_source";
import { export_fonts, type ExportFont } from "./inputs";

export const CANCELLED = "Export cancelled";
export const RENDERER_STOPPED = "The caption renderer stopped.";

/** A renderer of caption frames, in a worker or on the main thread. */
export interface FrameHost {
  band: Rect | null;
  /** Families the renderer could not load; their captions would fall back to another font. */
  failedFonts: string[];
  batch(upTo: number): Promise<FrameBatch>;
  close(): void;
}

/** Starts a renderer for a job; rejects with "Export cancelled" once the signal aborts. */
export type OpenFrameHost = (job: RenderJob, signal: AbortSignal) => Promise<FrameHost>;


export type ToWorker = { type: "init"; job: RenderJob; fonts: ExportFont[] } | { type: "pull"; upTo: number };
export type FromWorker =
  | { type: "ready"; band: Rect | null; failedFonts: string[] }
  | ({ type: "batch" } & FrameBatch)
  | { type: "error"; message: string };

/** What the host needs of a worker; a real Worker fits. */
export interface WorkerLike {
  postMessage(message: ToWorker): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<FromWorker>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

interface Pending {
  resolve: (b: FrameBatch) => void;
  reject: (e: Error) => void;
}

/** Runs the frame source in a worker; one pull is outstanding at a time. */
export function worker_frame_source(
  worker: WorkerLike,
  job: RenderJob,
  fonts: ExportFont[],
  signal?: AbortSignal,
): Promise<FrameHost> {
  return new Promise<FrameHost>((resolveStart, rejectStart) => {
    let pending: Pending | null = null;
    let started = false;
    let closed = false;
    // A failure while no pull was outstanding is kept for the next pull, so it never reads as a cancel.
    let failure: Error | null = null;

    const fail = (message: string) => {
      const error = new Error(message);
      const p = pending;
      pending = null;
      if (p) p.reject(error);
      else if (!started) rejectStart(error);
      else failure = error;
      close();
    };

    const close = () => {
      if (closed) return;
      closed = true;
      signal?.removeEventListener("abort", onAbort);
      worker.terminate();
      const p = pending;
      pending = null;
      p?.reject(new Error(CANCELLED));
      if (!started) rejectStart(new Error(CANCELLED));
    };

    const onAbort = () => close();

    const host = (band: Rect | null, failedFonts: string[]): FrameHost => ({
      band,
      failedFonts,
      batch(upTo: number) {
        if (closed) return Promise.reject(failure ?? new Error(CANCELLED));
        if (pending) return Promise.reject(new Error("A caption batch is already being rendered."));
        return new Promise<FrameBatch>((resolve, reject) => {
          pending = { resolve, reject };
          worker.postMessage({ type: "pull", upTo });
        });
      },
      close,
    });

    worker.onmessage = (event) => {
      const m = event.data;
      if (closed) return;
      if (m.type === "ready") {
        started = true;
        resolveStart(host(m.band, m.failedFonts ?? []));
      } else if (m.type === "batch") {
        const p = pending;
        pending = null;
        p?.resolve({ from: m.from, to: m.to, bytes: m.bytes, deflated: m.deflated });
      } else if (m.type === "error") fail(m.message);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      if (!closed) fail(event.message || RENDERER_STOPPED);
    };
    if (signal?.aborted) return close();
    signal?.addEventListener("abort", onAbort);
    worker.postMessage({ type: "init", job, fonts });
  });
}

/** Draws on the page itself; the page's own font faces serve. */
export function main_thread_frame_source(job: RenderJob): FrameHost {
  const canvas = document.createElement("canvas");
  canvas.width = job.width;
  canvas.height = job.height;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error(RENDERER_STOPPED);
  const source = new FrameSource(ctx, job, caption_painter(ctx as Ctx2D, job));
  const band = source.findBand();
  let closed = false;
  return {
    band,
    failedFonts: [],
    async batch(upTo: number) {
      await new Promise((r) => setTimeout(r, 0)); // one turn of the event loop per batch
      if (closed) throw new Error(CANCELLED);
      return source.batch(upTo);
    },
    close() {
      closed = true;
      canvas.width = 0;
      canvas.height = 0;
    },
  };
}

/** Opens renderers in workers made by `make_worker` where offscreen canvases exist, else on the main thread. */
export function frame_host_opener(make_worker: () => WorkerLike): OpenFrameHost {
  return async (job, signal) => {
    if (typeof OffscreenCanvas !== "undefined" && typeof Worker !== "undefined") {
      const fonts = await export_fonts(job.style, job.words);
      if (signal.aborted) throw new Error(CANCELLED);
      return worker_frame_source(make_worker(), job, fonts, signal);
    }
    if (signal.aborted) throw new Error(CANCELLED);
    return main_thread_frame_source(job);
  };
}

/** The renderer of an export: the bundled export worker, or the main thread. */
export const open_frame_host: OpenFrameHost = frame_host_opener(
  () => new Worker(new URL("./export_worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
);
