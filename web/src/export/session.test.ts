import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { default_caption_style, type CaptionStyle, type Word } from "../captions";
import type { VideoInfo } from "../project/document";
import type { FrameBatch } from "./frame_source";
import { install_fake_page } from "./fake_canvas";
import { frame_host_opener, type FrameHost, type OpenFrameHost } from "./hosts";
import { ExportSession, type ExportOptions } from "./session";

type Handler = (args: unknown, headers?: Record<string, string>) => Promise<unknown>;
const host = vi.hoisted(() => ({
  calls: [] as [string, unknown, Record<string, string>?][],
  handlers: {} as Record<string, Handler>,
  listeners: new Map<string, (e: { event: string; payload: unknown }) => void>(),
}));

vi.mock("../bridge", () => {
  const run = (cmd: string, args: unknown, headers?: Record<string, string>) => {
    host.calls.push(headers ? [cmd, args, headers] : [cmd, args]);
    const h = host.handlers[cmd];
    return h ? h(args, headers) : Promise.reject(`no handler for ${cmd}`);
  };
  return {
    invoke: (cmd: string, args: unknown = {}) => run(cmd, args),
    invokeRaw: (cmd: string, body: Uint8Array, headers: Record<string, string>) => run(cmd, body, headers),
    listen: async (name: string, cb: (e: { event: string; payload: unknown }) => void) => {
      host.listeners.set(name, cb);
      return () => host.listeners.delete(name);
    },
    convertFileSrc: (p: string) => `file:${p}`,
  };
});

const video: VideoInfo = {
  path: "/v/clip.mp4", filename: "clip.mp4", width: 1080, height: 1920, duration: 5, file_size_mb: 3,
  fps: 30, codec: "h264", audio_only: false, has_audio: true,
};
const words: Word[] = [{ text: "hello", start: 1, end: 2, confidence: 1 }];
const BAND = { x: 100, y: 1400, w: 880, h: 200 };

/** A frame host whose batches the test resolves one by one. */
class FakeHost implements FrameHost {
  failedFonts: string[] = [];
  pulls: number[] = [];
  closed = false;
  private waiting: { upTo: number; resolve: (b: FrameBatch) => void; reject: (e: Error) => void }[] = [];
  constructor(public band: typeof BAND | null, private readonly frames: number) {}
  batch(upTo: number): Promise<FrameBatch> {
    if (this.closed) return Promise.reject(new Error("Export cancelled"));
    this.pulls.push(upTo);
    return new Promise((resolve, reject) => this.waiting.push({ upTo, resolve, reject }));
  }
  /** Answers the oldest pull with the frames up to it. */
  give(from: number, deflated = true): boolean {
    const w = this.waiting.shift();
    if (!w) return false;
    w.resolve({ from, to: Math.min(w.upTo, this.frames), bytes: new Uint8Array([1, 0, 0, 0, 0]), deflated });
    return true;
  }
  close(): void {
    this.closed = true;
    for (const w of this.waiting.splice(0)) w.reject(new Error("Export cancelled"));
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const names = () => host.calls.map((c) => c[0]);

function options(over: Partial<ExportOptions> = {}): ExportOptions {
  return { videoInfo: video, words, style: default_caption_style, outputPath: "/out/clip.mp4", onProgress: vi.fn(), ...over };
}

function opener(h: FakeHost): OpenFrameHost {
  return async () => h;
}

afterEach(() => vi.unstubAllGlobals());

beforeEach(() => {
  host.calls = [];
  host.listeners.clear();
  host.handlers = {
    export_stream_start: async () => "job-1",
    export_stream_frames: async () => null,
    export_stream_finish: async () => "/out/clip.mp4",
    export_stream_cancel: async () => null,
  };
});

/** Answers every pull until the export ends. */
async function drive(h: FakeHost, run: Promise<unknown>): Promise<void> {
  let done = false;
  run.then(() => (done = true), () => (done = true));
  let from = 0;
  while (!done) {
    await flush();
    const upTo = h.pulls[h.pulls.length - 1];
    if (h.give(from)) from = upTo;
  }
}

describe("the export_stream_start arguments", () => {
  const blurry = { ...default_caption_style, caption_bg_blur: 0.2, caption_bg_opacity: 0.6 } as CaptionStyle;
  it.each<[string, Partial<ExportOptions>, Record<string, unknown>]>([
    ["source size, mp4, not reframed, with sound", {}, { outWidth: null, outHeight: null, glass: null, background: null, crop: null, keep: null, bleeps: null, audioFile: null, format: "mp4" }],
    ["a smaller quality sends the output size", { quality: "720" }, { outWidth: 720, outHeight: 1280 }],
    ["a frosted style gives glass at the output scale", { quality: "720", style: blurry }, { glass: { sigma: 0.2 * 70 * (720 / 1080), opacity: 0.6 } }],
    ["a transparent format has no glass and always its size", { format: "webm", style: blurry }, { glass: null, outWidth: 1080, outHeight: 1920, format: "webm" }],
    [
      "audio-only media: its background, no glass",
      { videoInfo: { ...video, audio_only: true, background: "#112233" }, style: blurry },
      { background: "#112233", glass: null, outWidth: 1080, outHeight: 1920 },
    ],
    ["a crop is passed with the size", { videoInfo: { ...video, crop: { x: 0, y: 100, w: 1080, h: 1080 } } }, { crop: { x: 0, y: 100, w: 1080, h: 1080 }, outWidth: 1080 }],
    [
      "cuts, bleeps and cleaned audio as pairs and paths",
      { cuts: [{ start: 1, end: 2 }], bleeps: [{ start: 3, end: 3.5 }], audioFile: "/c/clean.wav" },
      { keep: [[0, 1], [2, 5]], bleeps: [[3, 3.5]], audioFile: "/c/clean.wav" },
    ],
    ["no bleep ranges are null", { bleeps: [] }, { bleeps: null }],
  ])("%s", async (_name, over, expected) => {
    const h = new FakeHost(BAND, 150);
    const run = new ExportSession(opener(h)).export(options(over));
    await drive(h, run);
    await run;
    const start = host.calls.find((c) => c[0] === "export_stream_start")![1] as Record<string, unknown>;
    expect(start).toMatchObject({ videoPath: "/v/clip.mp4", outputPath: "/out/clip.mp4", fps: 30, band: BAND, ...expected });
    expect(Object.keys(start).sort()).toEqual(
      ["videoPath", "outputPath", "fps", "outWidth", "outHeight", "band", "background", "glass", "crop", "format", "keep", "audioFile", "bleeps"].sort(),
    );
  });
});

describe("an export", () => {
  it("streams one batch ahead, with the job and encoding headers, then finishes", async () => {
    const h = new FakeHost(BAND, 150);
    const onProgress = vi.fn();
    const run = new ExportSession(opener(h)).export(options({ onProgress }));
    await flush();
    await flush();
    expect(h.pulls).toEqual([60]);
    h.give(0);
    await flush();
    // the next batch is asked for before the first one's send is over
    expect(h.pulls).toEqual([60, 120]);
    h.give(60, false);
    await flush();
    h.give(120);
    expect(await run).toBe("/out/clip.mp4");
    const frames = host.calls.filter((c) => c[0] === "export_stream_frames").map((c) => c[2]);
    expect(frames).toEqual([{ "x-job": "job-1", "x-enc": "deflate" }, { "x-job": "job-1" }, { "x-job": "job-1", "x-enc": "deflate" }]);
    expect(h.pulls).toEqual([60, 120, 180]);
    expect(names().slice(-1)).toEqual(["export_stream_finish"]);
    expect(host.calls.at(-1)![1]).toEqual({ job: "job-1" });
    expect(onProgress).toHaveBeenLastCalledWith({ percent: 100 });
    expect(h.closed).toBe(true);
    expect(host.listeners.size).toBe(0);
  });

  it("tells each step as it begins and moves the percent with the frames sent, FFmpeg's figure once it is ahead", async () => {
    let openHost!: (h: FrameHost) => void;
    const h = new FakeHost(BAND, 150);
    let started!: (id: string) => void;
    host.handlers.export_stream_start = () => new Promise((r) => (started = r));
    const told: (string | number)[] = [];
    const run = new ExportSession(() => new Promise((r) => (openHost = r))).export(
      options({ onStage: (stage) => told.push(stage), onProgress: ({ percent }) => told.push(percent) }),
    );
    await flush();
    // the fonts, renderer and band take their time: the dialog can already say so
    expect(told).toEqual(["captions"]);
    openHost(h);
    await flush();
    await flush();
    expect(told).toEqual(["captions", "encoder"]);
    started("job-1");
    await flush();
    h.give(0);
    await flush();
    await flush();
    expect(told).toEqual(["captions", "encoder", "frames", 40]);
    const emit = host.listeners.get("export-progress")!;
    emit({ event: "export-progress", payload: { percent: 12, job: "job-1", current_time: 0.6, total_duration: 5 } });
    emit({ event: "export-progress", payload: { percent: 55.4, job: "job-1", current_time: 2.8, total_duration: 5 } });
    h.give(60);
    await flush();
    await flush();
    h.give(120);
    await run;
    // a lower figure is never shown; all frames sent is 99 until the file is finished
    expect(told).toEqual(["captions", "encoder", "frames", 40, 55, 80, 99, "finishing", 100]);
  });

  it("holds the page's animations still while it runs, until the last of two exports ends, also in failure", async () => {
    const classes = new Set<string>();
    vi.stubGlobal("document", { documentElement: { classList: { add: (c: string) => classes.add(c), remove: (c: string) => classes.delete(c) } } });
    const running = () => classes.has("export-running");
    const a = new FakeHost(BAND, 150);
    const b = new FakeHost(BAND, 150);
    const first = new ExportSession(opener(a)).export(options());
    const second = new ExportSession(opener(b)).export(options());
    await flush();
    expect(running()).toBe(true);
    await drive(a, first);
    await first;
    expect(running()).toBe(true);
    b.close();
    await expect(second).rejects.toThrow("Export cancelled");
    expect(running()).toBe(false);
  });

  it("draws the first batch while the native job is still starting", async () => {
    const h = new FakeHost(BAND, 150);
    let started: (id: string) => void = () => {};
    host.handlers.export_stream_start = () => new Promise((resolve) => (started = resolve));
    const run = new ExportSession(opener(h)).export(options());
    await flush();
    await flush();
    expect(names()).toEqual(["export_stream_start"]);
    expect(h.pulls).toEqual([60]);
    h.give(0);
    await flush();
    expect(names()).toEqual(["export_stream_start"]);
    started("job-1");
    await drive(h, run);
    expect(await run).toBe("/out/clip.mp4");
    expect(host.calls.find((c) => c[0] === "export_stream_frames")![2]).toEqual({ "x-job": "job-1", "x-enc": "deflate" });
  });

  it("counts progress only of its own job, rounded", async () => {
    const h = new FakeHost(BAND, 150);
    const onProgress = vi.fn();
    const run = new ExportSession(opener(h)).export(options({ onProgress }));
    await flush();
    await flush();
    const emit = host.listeners.get("export-progress")!;
    emit({ event: "export-progress", payload: { percent: 41.6, job: "job-1", current_time: 2, total_duration: 5 } });
    emit({ event: "export-progress", payload: { percent: 90, job: "job-2", current_time: 4, total_duration: 5 } });
    expect(onProgress.mock.calls).toEqual([[{ percent: 42 }]]);
    await drive(h, run);
    await run;
  });

  it("with no band, no frames are sent and the video is still made, FFmpeg's figure the only one", async () => {
    const h = new FakeHost(null, 150);
    const stages: string[] = [];
    expect(await new ExportSession(opener(h)).export(options({ onStage: (s) => stages.push(s) }))).toBe("/out/clip.mp4");
    expect(stages).toEqual(["captions", "encoder", "frames"]);
    expect(names()).toEqual(["export_stream_start", "export_stream_finish"]);
    expect(h.pulls).toEqual([]);
  });

  it("cuts that leave nothing fail before anything starts", async () => {
    const open = vi.fn(opener(new FakeHost(BAND, 150)));
    const run = new ExportSession(open).export(options({ cuts: [{ start: 0, end: 5 }] }));
    await expect(run).rejects.toThrow("The cuts leave nothing to export.");
    expect(open).not.toHaveBeenCalled();
    expect(host.calls).toEqual([]);
  });

  it("a rejection mid-stream cancels the job, ends once the cancel has, and keeps the native text", async () => {
    const h = new FakeHost(BAND, 150);
    let sends = 0;
    host.handlers.export_stream_frames = async () => {
      sends += 1;
      if (sends === 2) throw "The export stopped: FFmpeg exited early.";
      return null;
    };
    let settled = false;
    let settledDuringCancel: boolean | null = null;
    host.handlers.export_stream_cancel = async () => {
      await flush();
      await flush();
      settledDuringCancel = settled;
      return null;
    };
    const run = new ExportSession(opener(h)).export(options());
    run.then(() => (settled = true), () => (settled = true));
    await drive(h, run);
    await expect(run).rejects.toThrow("The export stopped: FFmpeg exited early.");
    expect(settledDuringCancel).toBe(false);
    expect(host.calls.filter((c) => c[0] === "export_stream_cancel").map((c) => c[1])).toEqual([{ job: "job-1" }]);
    expect(names()).not.toContain("export_stream_finish");
    expect(h.closed).toBe(true);
  });

  it("a font that could not be loaded is reported before the job starts", async () => {
    const h = new FakeHost(null, 150);
    h.failedFonts = ["Anton", "Bangers"];
    const seen: string[] = [];
    const onWarning = (m: string) => seen.push(`${m} | calls: ${names().join(",")}`);
    await new ExportSession(opener(h)).export(options({ onWarning }));
    expect(seen).toEqual(["These fonts could not be loaded for the export and would be replaced: Anton, Bangers. | calls: "]);
  });

  it("on the main thread too, a font that could not be loaded is reported before the job starts, and the frames stream", async () => {
    install_fake_page();
    host.handlers.get_fonts = async () => [
      { name: "Anton", path: "/f/Anton.ttf", family_name: "Anton", custom: false },
      { name: "Bangers", path: "/f/missing/Bangers.ttf", family_name: "Bangers", custom: false },
    ];
    const seen: string[] = [];
    const onWarning = (m: string) => seen.push(`${m} | calls: ${names().join(",")}`);
    const style = { ...default_caption_style, font_name: "Anton", hero_font: "Bangers" } as CaptionStyle;
    const no_worker = () => {
      throw new Error("no worker in this web view");
    };
    expect(await new ExportSession(frame_host_opener(no_worker)).export(options({ style, onWarning }))).toBe("/out/clip.mp4");
    expect(seen).toEqual(["These fonts could not be loaded for the export and would be replaced: Bangers. | calls: get_fonts"]);
    expect(names().filter((n) => n === "export_stream_frames")).toHaveLength(3);
  });

  it("the same session runs another export after one ends", async () => {
    const session = new ExportSession(opener(new FakeHost(null, 150)));
    await session.export(options());
    await expect(session.export(options({ cuts: [{ start: 0, end: 5 }] }))).rejects.toThrow("nothing to export");
    expect(await session.export(options())).toBe("/out/clip.mp4");
  });
});

describe("cancel", () => {
  it("while the band is being found: rejects with Export cancelled and starts nothing", async () => {
    let signal: AbortSignal | null = null;
    const open: OpenFrameHost = (_job, s) => {
      signal = s;
      return new Promise((_, reject) => s.addEventListener("abort", () => reject(new Error("Export cancelled"))));
    };
    const session = new ExportSession(open);
    const run = session.export(options());
    await flush();
    session.cancel();
    await expect(run).rejects.toThrow("Export cancelled");
    expect(signal!.aborted).toBe(true);
    expect(host.calls).toEqual([]);
  });

  it("while a renderer that ignores the signal starts: it is closed once it is ready, nothing starts", async () => {
    const h = new FakeHost(BAND, 150);
    let ready: (v: FrameHost) => void = () => {};
    const session = new ExportSession(() => new Promise((r) => (ready = r)));
    const run = session.export(options());
    await flush();
    session.cancel();
    ready(h);
    await expect(run).rejects.toThrow("Export cancelled");
    expect(h.closed).toBe(true);
    expect(host.calls).toEqual([]);
  });

  it("after the job started, before the first batch: cancels the job, and ends only once that cancel has", async () => {
    let release = () => {};
    let cancelCalls = 0;
    host.handlers.export_stream_cancel = () => {
      cancelCalls += 1;
      // the native side takes the job on the first call; a later call finds nothing to wait for
      return cancelCalls === 1 ? new Promise((r) => (release = () => r(null))) : Promise.resolve(null);
    };
    const h = new FakeHost(BAND, 150);
    const session = new ExportSession(opener(h));
    const run = session.export(options());
    let settled = false;
    run.then(() => (settled = true), () => (settled = true));
    await flush();
    await flush();
    expect(h.pulls).toEqual([60]);
    session.cancel();
    await flush();
    await flush();
    expect(settled).toBe(false);
    release();
    await expect(run).rejects.toThrow("Export cancelled");
    const cancels = host.calls.filter((c) => c[0] === "export_stream_cancel").map((c) => c[1]);
    expect(cancels.length).toBeGreaterThanOrEqual(1);
    expect(new Set(cancels.map((c) => JSON.stringify(c)))).toEqual(new Set(['{"job":"job-1"}']));
    expect(names()).not.toContain("export_stream_frames");
    expect(names()).not.toContain("export_stream_finish");
  });

  it("a failing cancel of the native job does not change the error", async () => {
    host.handlers.export_stream_cancel = async () => {
      throw "no such job";
    };
    const h = new FakeHost(BAND, 150);
    const session = new ExportSession(opener(h));
    const run = session.export(options());
    await flush();
    await flush();
    session.cancel();
    await expect(run).rejects.toThrow("Export cancelled");
  });
});
