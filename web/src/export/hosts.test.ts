import { afterEach, describe, expect, it, vi } from "vitest";
import { default_caption_style, type CaptionStyle, type Word } from "../captions";
import { inflate_batch, read_batch } from "./batch_test_support";
import { install_fake_page } from "./fake_canvas";
import type { RenderJob } from "./frame_source";
import { frame_host_opener, MainThreadFrameSource, WorkerFrameSource, type FromWorker, type ToWorker, type WorkerLike } from "./hosts";
import { export_families, export_fonts, glass_for_export } from "./inputs";

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../bridge", () => ({ invoke: bridge.invoke, convertFileSrc: (p: string) => `http://files/${p}` }));

class FakeWorker implements WorkerLike {
  sent: ToWorker[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent<FromWorker>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  postMessage(m: ToWorker) {
    this.sent.push(m);
  }
  terminate() {
    this.terminated = true;
  }
  reply(m: FromWorker) {
    this.onmessage?.({ data: m } as MessageEvent<FromWorker>);
  }
  crash(message: string) {
    this.onerror?.({ message, preventDefault() {} } as ErrorEvent);
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const job: RenderJob = { words: [], style: default_caption_style, stageWidth: 100, stageHeight: 50, width: 100, height: 50, scale: 1, fps: 30, frames: 90 };
const fonts = [{ family: "Anton", url: "http://files/anton.ttf" }];
const BAND = { x: 0, y: 10, w: 40, h: 20 };

describe("the worker host", () => {
  it("sends init, resolves on ready, and pulls one batch at a time", async () => {
    const w = new FakeWorker();
    const starting = WorkerFrameSource.open(w, job, fonts);
    expect(w.sent).toEqual([{ type: "init", job, fonts }]);
    w.reply({ type: "ready", band: BAND, failedFonts: ["Anton"] });
    const host = await starting;
    expect([host.band, host.failedFonts]).toEqual([BAND, ["Anton"]]);
    const first = host.batch(60);
    expect(w.sent.at(-1)).toEqual({ type: "pull", upTo: 60 });
    await expect(host.batch(120)).rejects.toThrow("already being rendered");
    const bytes = new Uint8Array([0, 60, 0, 0, 0]);
    w.reply({ type: "batch", from: 0, to: 60, bytes, deflated: false });
    expect(await first).toEqual({ from: 0, to: 60, bytes, deflated: false });
  });

  it.each([
    ["an error message", (w: FakeWorker) => w.reply({ type: "error", message: "Canvas lost" }), "Canvas lost"],
    ["a crash with its message", (w: FakeWorker) => w.crash("SyntaxError in module"), "SyntaxError in module"],
    ["a crash without one", (w: FakeWorker) => w.crash(""), "The caption renderer stopped."],
  ])("%s rejects the start when no pull is pending, and closes", async (_n, fault, text) => {
    const w = new FakeWorker();
    const starting = WorkerFrameSource.open(w, job, fonts);
    fault(w);
    await expect(starting).rejects.toThrow(text);
    expect(w.terminated).toBe(true);
  });

  it("an error rejects the pending pull; the closed host refuses later pulls", async () => {
    const w = new FakeWorker();
    const starting = WorkerFrameSource.open(w, job, fonts);
    w.reply({ type: "ready", band: BAND, failedFonts: [] });
    const host = await starting;
    const pull = host.batch(60);
    w.reply({ type: "error", message: "Out of memory" });
    await expect(pull).rejects.toThrow("Out of memory");
    await expect(host.batch(120)).rejects.toThrow("Export cancelled");
    expect(w.terminated).toBe(true);
  });

  it.each([
    ["an error message", (w: FakeWorker) => w.reply({ type: "error", message: "Canvas lost" }), "Canvas lost"],
    ["a crash without a message", (w: FakeWorker) => w.crash(""), "The caption renderer stopped."],
  ])("%s between pulls fails the next pull with it, not as a cancel", async (_n, fault, text) => {
    const w = new FakeWorker();
    const starting = WorkerFrameSource.open(w, job, fonts);
    w.reply({ type: "ready", band: BAND, failedFonts: [] });
    const host = await starting;
    fault(w);
    expect(w.terminated).toBe(true);
    await expect(host.batch(60)).rejects.toThrow(text);
    expect(w.sent.filter((m) => m.type === "pull")).toEqual([]);
  });

  it("close terminates the worker and fails the pending pull as cancelled", async () => {
    const w = new FakeWorker();
    const starting = WorkerFrameSource.open(w, job, fonts);
    w.reply({ type: "ready", band: null, failedFonts: [] });
    const host = await starting;
    const pull = host.batch(60);
    host.close();
    await expect(pull).rejects.toThrow("Export cancelled");
    expect(w.terminated).toBe(true);
  });

  it("an abort while the band is being found rejects the start as cancelled", async () => {
    const w = new FakeWorker();
    const abort = new AbortController();
    const starting = WorkerFrameSource.open(w, job, fonts, abort.signal);
    abort.abort();
    await expect(starting).rejects.toThrow("Export cancelled");
    expect(w.terminated).toBe(true);
    w.reply({ type: "ready", band: BAND, failedFonts: [] }); // too late: ignored
  });
});

describe("the main-thread host", () => {
  afterEach(() => vi.unstubAllGlobals());
  const page_job: RenderJob = {
    ...job,
    words: [{ text: "hello", start: 0, end: 1, confidence: 1 }],
    style: { ...default_caption_style, font_name: "Anton", hero_font: "Bangers" } as CaptionStyle,
    width: 200,
    height: 100,
    stageWidth: 200,
    stageHeight: 100,
    frames: 45,
  };
  const no_worker = () => {
    throw new Error("no worker in this web view");
  };

  it("loads the export's fonts into the page, names the ones that failed, and takes its faces out on close", async () => {
    const page = install_fake_page();
    bridge.invoke.mockResolvedValueOnce([
      { name: "Anton", path: "/f/Anton.ttf", family_name: "Anton", custom: false },
      { name: "Bangers", path: "/f/missing/Bangers.ttf", family_name: "Bangers", custom: false },
      { name: "Lobster", path: "/f/Lobster.ttf", family_name: "Lobster", custom: false },
    ]);
    const host = await frame_host_opener(no_worker)(page_job, new AbortController().signal);
    expect(host).toBeInstanceOf(MainThreadFrameSource);
    expect(host.failedFonts).toEqual(["Bangers"]);
    expect(page.families()).toEqual(["Anton"]);
    const [canvas] = page.canvases;
    expect([canvas.width, canvas.height, canvas.options]).toEqual([200, 100, { willReadFrequently: true }]);
    expect(host.band).not.toBeNull();

    const b = await host.batch(60);
    expect([b.from, b.to]).toEqual([0, 45]);
    const records = read_batch(b.deflated ? await inflate_batch(b.bytes) : b.bytes);
    const covered = records.reduce((n, r) => n + (r.kind === "patch" ? 1 : r.count), 0);
    expect(covered).toBe(45);
    expect(records[0].kind).toBe("patch");
    expect(canvas.ctx.calls.some((c) => c.op === "fillText")).toBe(true);

    host.close();
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
    expect(page.families()).toEqual([]);
    await expect(host.batch(60)).rejects.toThrow("Export cancelled");
  });

  it("a page without a font set reports every family instead of waiting or drawing silently in another", async () => {
    install_fake_page({ fontSet: false });
    const host = await MainThreadFrameSource.open(page_job, [...fonts, { family: "Bangers", url: "http://files/bangers.ttf" }]);
    expect(host.failedFonts.sort()).toEqual(["Anton", "Bangers"]);
    host.close();
  });

  it("an abort while a font file is still on its way rejects at once as cancelled and leaves no face behind", async () => {
    const page = install_fake_page();
    const abort = new AbortController();
    const opening = MainThreadFrameSource.open(page_job, [...fonts, { family: "Bangers", url: "http://files/slow/bangers.ttf" }], abort.signal);
    let outcome = "still opening";
    opening.catch((e: Error) => (outcome = e.message));
    await flush();
    abort.abort();
    await flush();
    expect(outcome).toBe("Export cancelled"); // while the file has not arrived
    page.arrive();
    await flush();
    expect(page.families()).toEqual([]);
    expect(page.canvases).toEqual([]);
  });
});

const style = (over: Partial<CaptionStyle>) => ({ ...default_caption_style, ...over }) as CaptionStyle;
const word = (line_style?: Partial<CaptionStyle>): Word => ({ text: "w", start: 0, end: 1, confidence: 1, ...(line_style ? { line_style } : {}) });

describe("glass for the export", () => {
  it.each<[string, CaptionStyle, Word[], number, ReturnType<typeof glass_for_export>]>([
    ["no blur: none", style({ caption_bg_opacity: 0.8 }), [], 1, null],
    ["blur on an invisible backdrop: none", style({ caption_bg_blur: 0.3, caption_bg_opacity: 0.005 }), [], 1, null],
    ["blur at the output scale", style({ caption_bg_blur: 0.1, caption_bg_opacity: 0.5, font_size: 60 }), [], 2, { sigma: 12, opacity: 0.5 }],
    ["too faint a blur: none", style({ caption_bg_blur: 0.005, caption_bg_opacity: 0.5, font_size: 60 }), [], 1, null],
    [
      "the largest sigma and the smallest opacity over the line styles",
      style({ caption_bg_blur: 0.1, caption_bg_opacity: 0.7, font_size: 50 }),
      [word({ caption_bg_blur: 0.2, caption_bg_opacity: 0.4 }), word()],
      1,
      // a line style lies over the defaults (font size 70), not over the project style
      { sigma: 0.2 * 70, opacity: 0.4 },
    ],
  ])("%s", (_n, s, words, scale, expected) => {
    const g = glass_for_export(s, words, scale);
    if (expected === null) expect(g).toBeNull();
    else {
      expect(g!.sigma).toBeCloseTo(expected.sigma, 9);
      expect(g!.opacity).toBeCloseTo(expected.opacity, 9);
    }
  });
});

describe("fonts of the export", () => {
  const s = style({ font_name: "Anton", hero_font: "Bangers" });
  const words = [word({ accent_font: "Caveat" }), word({ font_name: "Inter" })];

  it("names every family the style and the line styles use", () => {
    expect([...export_families(s, words)].sort()).toEqual(["Anton", "Bangers", "Caveat", "Inter"]);
  });

  it("keeps the installed files of those families, as addresses", async () => {
    bridge.invoke.mockResolvedValueOnce([
      { name: "Anton", path: "/f/Anton.ttf", family_name: "Anton", custom: false },
      { name: "Lobster", path: "/f/Lobster.ttf", family_name: "Lobster", custom: false },
      { name: "Caveat", path: "/u/caveat.otf", family_name: "Caveat", custom: true },
    ]);
    expect(await export_fonts(s, words)).toEqual([
      { family: "Anton", url: "http://files//f/Anton.ttf" },
      { family: "Caveat", url: "http://files//u/caveat.otf" },
    ]);
    expect(bridge.invoke).toHaveBeenCalledWith("get_fonts");
  });

  it("a failing font list gives none", async () => {
    bridge.invoke.mockRejectedValueOnce("Failed to read the fonts folder: denied");
    expect(await export_fonts(s, words)).toEqual([]);
  });
});
