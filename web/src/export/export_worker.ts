// The export worker: loads the export's fonts, draws caption frames on an offscreen canvas and
// answers each pull with one batch, its bytes transferred.
import { caption_context, type Ctx2D } from "../render";
import { caption_painter, FrameSource } from "./frame_source";
import type { FromWorker, ToWorker } from "./hosts";
import { load_export_fonts } from "./font_faces";

interface WorkerScope {
  onmessage: ((event: MessageEvent<ToWorker>) => void) | null;
  postMessage(message: FromWorker, transfer?: Transferable[]): void;
  fonts: FontFaceSet;
}

const scope = self as unknown as WorkerScope;
let source: FrameSource | null = null;

const post = (m: FromWorker, transfer: Transferable[] = []) => scope.postMessage(m, transfer);

scope.onmessage = async (event) => {
  const m = event.data;
  try {
    if (m.type === "init") {
      const { failed: failedFonts } = await load_export_fonts(m.fonts, scope.fonts);
      const canvas = new OffscreenCanvas(m.job.width, m.job.height);
      const ctx = caption_context(canvas);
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
