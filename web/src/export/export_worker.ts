// The export worker: loads the export's fonts, draws caption frames on an offscreen canvas and
// answers each pull with one batch, its bytes transferred.
import type { Ctx2D } from "../render";
import { caption_painter, FrameSource } from "./frame_source";
import type { FromWorker, ToWorker } from "./hosts";
import type { ExportFont } from "./inputs";

interface WorkerScope {
  onmessage: ((event: MessageEvent<ToWorker>) => void) | null;
  postMessage(message: FromWorker, transfer?: Transferable[]): void;
  fonts: FontFaceSet;
}

const scope = self as unknown as WorkerScope;
let source: FrameSource | null = null;

// A font file that never arrives must not hold the export at the start.
const FONT_LOAD_LIMIT_MS = 15000;

function within<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("font load timed out")), ms);
    p.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

/** Loads every font; the families that fail are returned so the user is told, not misled. */
async function load_fonts(fonts: ExportFont[]): Promise<string[]> {
  const failed = new Set<string>();
  const loaded = new Set<string>();
  await Promise.all(
    fonts.map(async (f) => {
      try {
        const face = new FontFace(f.family, `url(${JSON.stringify(f.url)})`);
        await within(face.load(), FONT_LOAD_LIMIT_MS);
        scope.fonts.add(face);
        loaded.add(f.family);
      } catch {
        failed.add(f.family);
      }
    }),
  );
  // a family with one good file of several still draws in its own face
  return [...failed].filter((family) => !loaded.has(family));
}

const post = (m: FromWorker, transfer: Transferable[] = []) => scope.postMessage(m, transfer);

scope.onmessage = async (event) => {
  const m = event.data;
  try {
    if (m.type === "init") {
      const failedFonts = await load_fonts(m.fonts);
      const canvas = new OffscreenCanvas(m.job.width, m.job.height);
      const ctx = canvas.getContext("2d", { willReadFrequently: true });
      if (!ctx) throw new Error("The caption renderer has no 2D canvas.");
      source = new FrameSource(ctx as unknown as CanvasRenderingContext2D, m.job, caption_painter(ctx as Ctx2D, m.job));
      post({ type: "ready", band: source.findBand(), failedFonts });
    } else if (m.type === "pull" && source) {
      const b = await source.batch(m.upTo);
      post({ type: "batch", ...b }, [b.bytes.buffer as ArrayBuffer]);
    }
  } catch (e) {
    post({ type: "error", message: e instanceof Error ? e.message : String(e) });
  }
};
