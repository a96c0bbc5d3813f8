// The preview and the export draw on canvases whose 2D contexts are made alike: the context
// options decide how the web view rasterises (on the processor or accelerated), and so how every
// edge of text, cards and shapes is anti-aliased.
import { afterEach, describe, expect, it, vi } from "vitest";
import { default_caption_style, type CaptionStyle } from "../captions";
import { CaptionCanvas } from "../render";
import { getLayer } from "../render/draw";
import { install_fake_page } from "./fake_canvas";
import type { RenderJob } from "./frame_source";
import type { FromWorker, ToWorker } from "./hosts";
import { MainThreadFrameSource } from "./hosts";

vi.mock("../bridge", () => ({ invoke: vi.fn(), convertFileSrc: (p: string) => `http://files/${p}` }));

const job: RenderJob = {
  words: [{ text: "hello", start: 0, end: 1, confidence: 1 }],
  style: { ...default_caption_style, font_name: "Anton" } as CaptionStyle,
  stageWidth: 200, stageHeight: 100, width: 200, height: 100, scale: 1, fps: 30, frames: 30,
};

afterEach(() => vi.unstubAllGlobals());

describe("drawing contexts", () => {
  it("the preview, its layer, the page's export renderer and the export worker make their contexts with the same options", async () => {
    const page = install_fake_page();
    const made = (from: number) => page.canvases.slice(from).map((c) => c.options);

    const preview = new CaptionCanvas({ width: 200, height: 100 });
    getLayer(preview.painter, 20, 10);
    const previewOptions = made(0);
    expect(previewOptions).toHaveLength(2);

    let at = page.canvases.length;
    const onPage = await MainThreadFrameSource.open(job, []);
    const pageExport = made(at);
    onPage.close();

    // the worker's offscreen canvases come from the same fake page
    vi.stubGlobal("OffscreenCanvas", function (this: unknown, w: number, h: number) {
      const canvas = (document as Document).createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      return canvas;
    });
    const posted: FromWorker[] = [];
    const scope = {
      onmessage: null as ((e: MessageEvent<ToWorker>) => Promise<void>) | null,
      postMessage: (m: FromWorker) => posted.push(m),
      fonts: { add: () => {}, delete: () => true },
    };
    vi.stubGlobal("self", scope);
    await import("./export_worker");
    at = page.canvases.length;
    await scope.onmessage!({ data: { type: "init", job, fonts: [] } } as unknown as MessageEvent<ToWorker>);
    expect(posted.map((m) => m.type)).toEqual(["ready"]);
    const workerExport = made(at);

    const all = [...previewOptions, ...pageExport, ...workerExport];
    expect(pageExport.length + workerExport.length).toBeGreaterThanOrEqual(2);
    expect(all.map((o) => JSON.stringify(o))).toEqual(all.map(() => JSON.stringify(pageExport[0])));
  });
});
