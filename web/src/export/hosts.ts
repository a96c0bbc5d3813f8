// The two homes of the frame source: a module worker drawing on an offscreen canvas, or the main
// thread drawing on a canvas element when offscreen canvases are missing.
import { caption_context, type Ctx2D, type Rect } from "../render";
import { caption_painter, FrameSource, type FrameBatch, type RenderJob } from "./frame_source";
import { load_export_fonts, type FaceSet } from "./font_faces";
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

/** The frame source in a module worker on an offscreen canvas; one pull is outstanding at a time. */
export class WorkerFrameSource implements FrameHost {
  band: Rect | null = null;
  failedFonts: string[] = [];
  private pending: Pending | null = null;
  private started = false;
  private closed = false;
  // A failure while no pull was outstanding is kept for the next pull, so it never reads as a cancel.
  private failure: Error | null = null;
  private readonly onAbort = () => this.close();

  /** Sends "init" with the job and its fonts; resolves once the worker answers "ready". */
  static open(worker: WorkerLike, job: RenderJob, fonts: ExportFont[], signal?: AbortSignal): Promise<WorkerFrameSource> {
    return new Promise((resolve, reject) => new WorkerFrameSource(worker, job, fonts, signal, resolve, reject));
  }

  private constructor(
    private readonly worker: WorkerLike,
    job: RenderJob,
    fonts: ExportFont[],
    private readonly signal: AbortSignal | undefined,
    private readonly resolveStart: (host: WorkerFrameSource) => void,
    private readonly rejectStart: (e: Error) => void,
  ) {
    worker.onmessage = (event) => {
      const m = event.data;
      if (this.closed) return;
      if (m.type === "ready") {
        this.started = true;
        this.band = m.band;
        this.failedFonts = m.failedFonts ?? [];
        resolveStart(this);
      } else if (m.type === "batch") {
        const p = this.pending;
        this.pending = null;
        p?.resolve({ from: m.from, to: m.to, bytes: m.bytes, deflated: m.deflated, timings: m.timings });
      } else if (m.type === "error") this.fail(m.message);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      if (!this.closed) this.fail(event.message || RENDERER_STOPPED);
    };
    if (signal?.aborted) {
      this.close();
      return;
    }
    signal?.addEventListener("abort", this.onAbort);
    worker.postMessage({ type: "init", job, fonts });
  }

  batch(upTo: number): Promise<FrameBatch> {
    if (this.closed) return Promise.reject(this.failure ?? new Error(CANCELLED));
    if (this.pending) return Promise.reject(new Error("A caption batch is already being rendered."));
    return new Promise<FrameBatch>((resolve, reject) => {
      this.pending = { resolve, reject };
      this.worker.postMessage({ type: "pull", upTo });
    });
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.signal?.removeEventListener("abort", this.onAbort);
    this.worker.terminate();
    const p = this.pending;
    this.pending = null;
    p?.reject(new Error(CANCELLED));
    if (!this.started) this.rejectStart(new Error(CANCELLED));
  }

  private fail(message: string): void {
    const error = new Error(message);
    const p = this.pending;
    this.pending = null;
    if (p) p.reject(error);
    else if (!this.started) this.rejectStart(error);
    else this.failure = error;
    this.close();
  }
}

const NO_FONT_SET: FaceSet = {
  add() {
    throw new Error("The page has no font set.");
  },
  delete: () => false,
};

/**
 * The frame source on the page itself, on a canvas element, for web views without offscreen
 * canvases. It loads the export's fonts into the page's font set as the worker does, so a file
 * that fails is reported the same way; the faces leave the set again on close.
 */
export class MainThreadFrameSource implements FrameHost {
  private closed = false;

  /** Loads the fonts, then finds the band at once; an abort rejects at once, even while fonts load. */
  static open(job: RenderJob, fonts: ExportFont[], signal?: AbortSignal): Promise<MainThreadFrameSource> {
    if (signal?.aborted) return Promise.reject(new Error(CANCELLED));
    // without a font set of the page, no face can join it, and every family is reported
    const set: FaceSet = document.fonts ?? NO_FONT_SET;
    const loading = load_export_fonts(fonts, set);
    const drop = (faces: FontFace[]) => {
      for (const face of faces) set.delete(face);
    };
    return new Promise((resolve, reject) => {
      const onAbort = () => {
        reject(new Error(CANCELLED));
        void loading.then((loaded) => drop(loaded.faces));
      };
      signal?.addEventListener("abort", onAbort, { once: true });
      void loading.then((loaded) => {
        if (signal?.aborted) return; // rejected already; the faces go when the abort handler sees them
        signal?.removeEventListener("abort", onAbort);
        try {
          resolve(new MainThreadFrameSource(job, loaded.failed, () => drop(loaded.faces)));
        } catch (e) {
          drop(loaded.faces);
          reject(e);
        }
      });
    });
  }

  readonly band: Rect | null;
  private readonly canvas: HTMLCanvasElement;
  private readonly source: FrameSource;

  private constructor(
    job: RenderJob,
    readonly failedFonts: string[],
    private readonly dropFonts: () => void,
  ) {
    this.canvas = document.createElement("canvas");
    this.canvas.width = job.width;
    this.canvas.height = job.height;
    const ctx = caption_context(this.canvas);
    if (!ctx) throw new Error(RENDERER_STOPPED);
    this.source = new FrameSource(ctx, job, caption_painter(ctx as Ctx2D, job));
    this.band = this.source.findBand();
  }

  async batch(upTo: number): Promise<FrameBatch> {
    await new Promise((r) => setTimeout(r, 0)); // one turn of the event loop per batch
    if (this.closed) throw new Error(CANCELLED);
    return this.source.batch(upTo);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.canvas.width = 0;
    this.canvas.height = 0;
    this.dropFonts();
  }
}

/** Opens renderers in workers made by `make_worker` where offscreen canvases exist, else on the main thread. */
export function frame_host_opener(make_worker: () => WorkerLike): OpenFrameHost {
  return async (job, signal) => {
    const fonts = await export_fonts(job.style, job.words);
    if (signal.aborted) throw new Error(CANCELLED);
    if (typeof OffscreenCanvas !== "undefined" && typeof Worker !== "undefined") {
      return WorkerFrameSource.open(make_worker(), job, fonts, signal);
    }
    return MainThreadFrameSource.open(job, fonts, signal);
  };
}

/** The renderer of an export: the bundled export worker, or the main thread. */
export const open_frame_host: OpenFrameHost = frame_host_opener(
  () => new Worker(new URL("./export_worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike,
);
