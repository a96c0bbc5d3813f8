import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ExportOptions } from "../export";
import type { ProjectData, ProjectMeta } from "../project/document";
import type { CaptionTemplate } from "../render/templates/templates";
import type { ToastType } from "../shell/toast";
import { clip, scripted_bridge, spoken } from "./test_support";

const bridge = vi.hoisted(() => ({
  current: null as ReturnType<typeof import("./test_support").scripted_bridge> | null,
  listeners: new Map<string, (e: { event: string; payload: unknown }) => void>(),
}));
vi.mock("../bridge", () => ({
  invoke: (command: string, args: Record<string, unknown>) => bridge.current!.invoke(command, args),
  listen: async (event: string, callback: (e: { event: string; payload: unknown }) => void) => {
    bridge.listeners.set(event, callback);
    return () => bridge.listeners.delete(event);
  },
}));

import type { TranscriptionEngine } from "./pipeline";
import { batch_end_toast, create_batch_runner, new_batch_file, type BatchFile, type BatchRunner, type BatchRunnerDeps } from "./runner";
import { default_batch_settings, type BatchSettings } from "./settings";

const local: TranscriptionEngine = { source: "whisper", model: "base", apiKey: "" };
const templates: CaptionTemplate[] = [
  { name: "Big", emoji: "", category: "Test", description: "", style: { font_size: 140 } },
];

function ready(path: string, extra: Parameters<typeof clip>[1] = {}): BatchFile {
  return { ...new_batch_file(path), info: clip(path, extra), status: "ready" };
}

/** A runner over fakes: exports finish at once unless `exportFails` or `onExport` say otherwise. */
function harness(files: BatchFile[], patch: Partial<BatchSettings> = {}) {
  const b = scripted_bridge();
  bridge.current = b;
  bridge.listeners.clear();
  b.handlers.set("transcribe_whisper", (args) => spoken("hello", String(args.videoPath)));
  b.handlers.set("transcribe_cloud", () => spoken("hi"));
  b.handlers.set("enhance_audio", (args) => `/cache/${String(args.path).split("/").pop()}.flac`);
  b.handlers.set("record_export", () => null);
  b.handlers.set("cancel_enhance", () => null);

  const h = {
    bridge: b,
    settings: { ...default_batch_settings("en", ""), folder: "/out", ...patch } as BatchSettings,
    engine: local,
    toasts: [] as { type: ToastType; message: string }[],
    saves: [] as { data: ProjectData; meta: ProjectMeta }[],
    thumbnails: [] as [string, string, number][],
    exports: [] as ExportOptions[],
    cancels: 0,
    written: [] as [string, string][],
    onDisk: new Set<string>(),
    /** Folders whose existence tests reject. */
    unreachable: [] as string[],
    exportFails: new Map<string, string>(),
    writeFails: new Set<string>(),
    onExport: null as ((options: ExportOptions) => Promise<void>) | null,
    templates,
    runner: null as unknown as BatchRunner,
  };
  const deps: BatchRunnerDeps = {
    settings: () => h.settings,
    engine: () => h.engine,
    templates: () => h.templates,
    saveProject: async (data, meta) => {
      h.saves.push({ data, meta });
      return { ...meta, wordCount: data.words.length };
    },
    captureThumbnail: async (id, path, time) => {
      h.thumbnails.push([id, path, time]);
      throw new Error("no thumbnails here");
    },
    newExport: () => {
      let cancel: (() => void) | null = null;
      return {
        export: async (options) => {
          h.exports.push(options);
          const stopped = new Promise<never>((_, reject) => (cancel = () => reject(new Error("Export cancelled"))));
          if (h.onExport) await Promise.race([h.onExport(options), stopped]);
          const failure = h.exportFails.get(options.videoInfo.path);
          if (failure) throw failure;
          options.onProgress({ percent: 100 });
          return options.outputPath;
        },
        cancel: () => {
          h.cancels += 1;
          cancel?.();
        },
      };
    },
    exists: async (path) => {
      if (h.unreachable.some((folder) => path.startsWith(folder))) throw `forbidden path: ${path}`;
      return h.onDisk.has(path);
    },
    writeTextFile: async (path, text) => {
      if (h.writeFails.has(path)) throw `Permission denied: ${path}`;
      h.written.push([path, text]);
      h.onDisk.add(path);
    },
    toast: (type, message) => h.toasts.push({ type, message }),
    now: () => new Date("2026-03-01T10:00:00Z"),
  };
  h.runner = create_batch_runner(deps);
  h.runner.set_files(files);
  const status = () => h.runner.files().map((f) => f.status);
  const transcriptions = () => b.named("transcribe_whisper").length;
  return Object.assign(h, { status, transcriptions, deps, files });
}

describe("a batch run", () => {
  it("fails a file whose output place cannot be tested at all, and runs the others", async () => {
    const h = harness([ready("/b/talk.mp4"), ready("/a/talk.mp4")], { folder: null });
    h.unreachable = ["/b/"];
    await h.runner.run_batch();
    expect(h.status()).toEqual(["failed", "done"]);
    expect(h.runner.files()[0].error).toBe(
      "Could not check whether /b/talk_subtitled_1080p.mp4 exists: forbidden path: /b/talk_subtitled_1080p (20).mp4",
    );
    expect(h.exports.map((e) => e.outputPath)).toEqual(["/a/talk_subtitled_1080p.mp4"]);
    expect(h.toasts.at(-1)?.message).toBe("1 done, 1 failed. Retry the failed ones from the list.");
  });

  it("turns every file into a saved project, an export and its subtitle files", async () => {
    const files = [ready("/a/talk.mp4", { duration: 20 }), ready("/b/talk.mp4", { duration: 8 })];
    const h = harness(files, { subtitles: ["srt", "txt"], template: "Big", cutFillers: true });
    h.onDisk.add("/out/talk_subtitled_1080p.srt"); // left by someone else: never replaced
    // One that appears while the run goes is not replaced either.
    h.onExport = async (options) => {
      if (options.videoInfo.path === "/b/talk.mp4") h.onDisk.add("/out/talk_subtitled_1080p (3).srt");
    };
    await h.runner.run_batch();

    expect(h.status()).toEqual(["done", "done"]);
    // The stray subtitle holds the first name: each export takes a number whose subtitles are free.
    expect(h.runner.files().map((f) => f.outputPath)).toEqual(["/out/talk_subtitled_1080p (2).mp4", "/out/talk_subtitled_1080p (3).mp4"]);
    expect(h.exports.map((e) => [e.outputPath, e.format, e.quality, e.style.font_size])).toEqual([
      ["/out/talk_subtitled_1080p (2).mp4", "mp4", "1080", 140],
      ["/out/talk_subtitled_1080p (3).mp4", "mp4", "1080", 140],
    ]);
    // Two saves per file: before the export, then with the export time.
    expect(h.saves).toHaveLength(4);
    const [first, again] = h.saves;
    expect(first.data).toMatchObject({ videoPath: "/a/talk.mp4", language: "en", keepFillers: true, style: { font_size: 140 } });
    expect(first.data.words.map((w) => w.text)).toEqual(["hello", "/a/talk.mp4"]);
    expect(first.meta).toMatchObject({ name: "talk", exportedAt: null });
    expect(again.meta.exportedAt).toBe("2026-03-01T10:00:00.000Z");
    expect(h.runner.files()[0].projectId).toBe(first.data.id);
    expect(h.thumbnails.map((t) => t.slice(1))).toEqual([["/a/talk.mp4", 3], ["/b/talk.mp4", 2]]);
    expect(h.bridge.named("record_export").map((c) => c.args)).toEqual([{ durationSecs: 20 }, { durationSecs: 8 }]);
    expect(h.written.map(([path]) => path)).toEqual([
      "/out/talk_subtitled_1080p (2).srt",
      "/out/talk_subtitled_1080p (2)_transcript.txt",
      "/out/talk_subtitled_1080p (3) (2).srt",
      "/out/talk_subtitled_1080p (3)_transcript.txt",
    ]);
    expect(h.toasts).toEqual([{ type: "success", message: "Batch finished: 2 videos exported" }]);
    expect(h.runner.state()).toMatchObject({ running: false, cancelled: false });
  });

  it("names a project apart from the library's and the run's own, and a retry writes over its own project", async () => {
    const h = harness([ready("/a/talk.mp4"), ready("/b/talk.mp4"), ready("/c/interview.mp4")]);
    // a project of this file was made before, in the editor; the batch's card must differ from it
    h.runner = create_batch_runner({ ...h.deps, projects: () => [{ id: "p-old", name: "Talk" }] });
    h.runner.set_files(h.files);
    h.exportFails.set("/c/interview.mp4", "FFmpeg failed: disk full");
    await h.runner.run_batch();
    const firstRun = h.saves.filter((_, i) => i % 2 === 0).map((s) => [s.data.id, s.meta.name]);
    expect(firstRun.map(([, name]) => name)).toEqual(["talk (2)", "talk (3)", "interview"]);
    expect(new Set(firstRun.map(([id]) => id)).size).toBe(3);
    h.exportFails.clear();
    await h.runner.run_batch([h.runner.files()[2].id]);
    expect(h.saves.at(-1)!.data.id).toBe(firstRun[2][0]);
    expect(h.saves.at(-1)!.meta.name).toBe("interview");
    expect(h.status()).toEqual(["done", "done", "done"]);
  });

  it("tells a font the exports could not load once per run, as a warning, and still exports", async () => {
    const h = harness([ready("/a/one.mp4"), ready("/a/two.mp4")]);
    const missing = "These fonts could not be loaded for the export and would be replaced: Anton.";
    h.onExport = async (options) => options.onWarning?.(missing);
    await h.runner.run_batch();
    expect(h.status()).toEqual(["done", "done"]);
    expect(h.toasts).toEqual([
      { type: "warning", message: missing },
      { type: "success", message: "Batch finished: 2 videos exported" },
    ]);
    await h.runner.run_batch(h.runner.files().map((f) => f.id));
    expect(h.toasts.filter((t) => t.type === "warning")).toHaveLength(2);
  });

  it("gives every file of a run the style the run started with", async () => {
    const h = harness([ready("/a/one.mp4"), ready("/a/two.mp4")], { template: "Big" });
    // The preset is changed (in the editor, say) while the first file exports.
    h.onExport = async () => {
      h.templates = [{ ...templates[0], style: { font_size: 60 } }];
    };
    await h.runner.run_batch();
    expect(h.exports.map((e) => e.style.font_size)).toEqual([140, 140]);
    expect(h.saves.map((s) => s.data.style.font_size)).toEqual([140, 140, 140, 140]);
  });

  it("goes on after a failing file and reports the failures", async () => {
    const files = [ready("/v/a.mp4"), ready("/v/b.mp4"), ready("/v/c.mp4"), ready("/v/d.mp4")];
    const h = harness(files, { subtitles: ["vtt"] });
    h.bridge.handlers.set("transcribe_whisper", (args) => {
      if (args.videoPath === "/v/b.mp4") throw "Whisper task panicked: out of memory";
      return spoken("fine");
    });
    h.exportFails.set("/v/c.mp4", "FFmpeg failed: disk full");
    h.writeFails.add("/out/d_subtitled_1080p.vtt");
    await h.runner.run_batch();

    expect(h.status()).toEqual(["done", "failed", "failed", "failed"]);
    expect(h.runner.files().map((f) => f.error)).toEqual([
      undefined,
      "Whisper task panicked: out of memory",
      "FFmpeg failed: disk full",
      "Permission denied: /out/d_subtitled_1080p.vtt",
    ]);
    // The file whose subtitles failed still has its project and export.
    expect(h.runner.files()[3].projectId).toBeDefined();
    expect(h.exports.map((e) => e.videoInfo.path)).toEqual(["/v/a.mp4", "/v/c.mp4", "/v/d.mp4"]);
    expect(h.toasts).toEqual([{ type: "warning", message: "1 done, 3 failed. Retry the failed ones from the list." }]);
  });

  it("stops at a cancellation: the current file is cancelled, the rest become ready", async () => {
    const files = [ready("/v/a.mp4"), ready("/v/b.mp4"), ready("/v/c.mp4")];
    const h = harness(files);
    h.onExport = (options) => {
      if (options.videoInfo.path === "/v/b.mp4") h.runner.cancel_batch();
      return new Promise(() => {});
    };
    const original = h.onExport;
    h.onExport = (options) => (options.videoInfo.path === "/v/a.mp4" ? Promise.resolve() : original(options));
    await h.runner.run_batch();

    expect(h.status()).toEqual(["done", "cancelled", "ready"]);
    expect(h.cancels).toBe(1);
    expect(h.bridge.named("cancel_enhance").map((c) => c.args)).toEqual([{ slot: "batch" }]);
    expect(h.exports).toHaveLength(2);
    expect(h.runner.state()).toMatchObject({ running: false, cancelled: true });
    expect(h.toasts).toEqual([{ type: "info", message: "Batch cancelled. 1 file is finished." }]);
  });

  it("treats a failure text holding \"cancelled\" from any step as a cancellation", async () => {
    const files = [ready("/v/a.mp4"), ready("/v/b.mp4")];
    const h = harness(files, { cleanup: { ...default_batch_settings().cleanup, enhance: true } });
    h.bridge.handlers.set("enhance_audio", () => {
      throw "Enhancement cancelled";
    });
    await h.runner.run_batch();
    expect(h.status()).toEqual(["cancelled", "ready"]);
    expect(h.runner.files()[0].error).toBeUndefined();
    expect(h.toasts).toEqual([{ type: "info", message: "Batch cancelled. 0 files are finished." }]);
  });

  it("a cancellation during a transcription stops before the project and the export", async () => {
    const h = harness([ready("/v/a.mp4"), ready("/v/b.mp4")]);
    h.bridge.handlers.set("transcribe_whisper", () => {
      h.runner.cancel_batch();
      return spoken("late");
    });
    await h.runner.run_batch();
    expect(h.transcriptions()).toBe(1);
    expect(h.saves).toEqual([]);
    expect(h.exports).toEqual([]);
    expect(h.status()).toEqual(["cancelled", "ready"]);
  });

  it("reports the enhancement progress of the batch slot on the current file", async () => {
    const h = harness([ready("/v/a.mp4")], { cleanup: { ...default_batch_settings().cleanup, hum: "50" } });
    const seen: number[] = [];
    h.bridge.handlers.set("enhance_audio", () => {
      const emit = bridge.listeners.get("enhance-progress")!;
      emit({ event: "enhance-progress", payload: { slot: "preview", stage: "process", percent: 90 } });
      emit({ event: "enhance-progress", payload: { slot: "batch", stage: "process", percent: 40 } });
      seen.push(h.runner.files()[0].progress);
      return "/cache/a.flac";
    });
    await h.runner.run_batch();
    expect(seen).toEqual([40]);
    expect(h.exports[0].audioFile).toBe("/cache/a.flac");
    expect(bridge.listeners.has("enhance-progress")).toBe(false);
  });
});

describe("which files a run takes", () => {
  it("skips unreadable files, files without sound or information, and files already done", async () => {
    const done: BatchFile = { ...ready("/v/done.mp4"), status: "done" };
    const files = [
      ready("/v/a.mp4"),
      { ...new_batch_file("/v/reading.mp4") },
      { ...ready("/v/bad.mp4"), status: "unreadable" as const, error: "FFprobe failed" },
      ready("/v/silent.mp4", { has_audio: false }),
      done,
    ];
    const h = harness(files);
    await h.runner.run_batch();
    expect(h.exports.map((e) => e.videoInfo.path)).toEqual(["/v/a.mp4"]);
    expect(h.status()).toEqual(["done", "reading", "unreadable", "ready", "done"]);
  });

  it("takes a file once its information was read", async () => {
    const file = new_batch_file("/v/late.mp4");
    const h = harness([file]);
    await h.runner.run_batch();
    expect(h.exports).toEqual([]);
    h.runner.update_file(file.id, { info: clip("/v/late.mp4"), status: "ready" });
    await h.runner.run_batch();
    expect(h.status()).toEqual(["done"]);
    expect(h.exports.map((e) => e.outputPath)).toEqual(["/out/late_subtitled_1080p.mp4"]);
  });

  it("does nothing when no file can run", async () => {
    const h = harness([ready("/v/silent.mp4", { has_audio: false })]);
    await h.runner.run_batch();
    expect(h.bridge.calls).toEqual([]);
    expect(h.toasts).toEqual([]);
    expect(h.runner.state().startedAt).toBeNull();
  });

  it("does not start with a cloud engine that has no key", async () => {
    const h = harness([ready("/v/a.mp4")]);
    h.engine = { source: "deepgram", model: "nova-3", apiKey: "" };
    await h.runner.start_batch();
    expect(h.bridge.calls).toEqual([]);
    expect(h.toasts).toEqual([
      { type: "error", message: "Deepgram API needs an API key. Add it in Settings, or switch to local Whisper." },
    ]);
  });
});

describe("kept transcripts", () => {
  it.each<[string, Partial<BatchSettings>, number]>([
    ["a template change keeps it", { template: "Big", position: "top" }, 0],
    ["a format or folder change keeps it", { format: "webm", folder: "/elsewhere" }, 0],
    ["a language change redoes it", { language: "de" }, 1],
    ["a vocabulary change redoes it", { vocabulary: "Zorblax" }, 1],
  ])("%s", async (_name, change, again) => {
    const a = ready("/v/a.mp4");
    const h = harness([a]);
    await h.runner.run_batch();
    expect(h.transcriptions()).toBe(1);
    h.settings = { ...h.settings, ...change };
    await h.runner.run_batch([a.id]);
    expect(h.transcriptions()).toBe(1 + again);
    expect(h.status()).toEqual(["done"]);
    expect(h.runner.files()[0].transcript?.words.map((w) => w.text)).toEqual(["hello", "/v/a.mp4"]);
  });

  it("a retry of the failed files runs exactly those and reuses their transcripts", async () => {
    const files = [ready("/v/a.mp4"), ready("/v/b.mp4"), ready("/v/c.mp4")];
    const h = harness(files);
    h.exportFails.set("/v/b.mp4", "FFmpeg failed");
    await h.runner.run_batch();
    expect(h.status()).toEqual(["done", "failed", "done"]);
    expect(h.transcriptions()).toBe(3);

    h.exportFails.clear();
    const failed = h.runner.files().filter((f) => f.status === "failed").map((f) => f.id);
    await h.runner.run_batch(failed);
    expect(h.status()).toEqual(["done", "done", "done"]);
    expect(h.transcriptions()).toBe(3);
    expect(h.exports.map((e) => e.videoInfo.path)).toEqual(["/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/b.mp4"]);
    expect(h.toasts.at(-1)).toEqual({ type: "success", message: "Batch finished: 1 video exported" });
  });

  it("a transcript made by a preview is used when its key matches", async () => {
    const a = ready("/v/a.mp4");
    const h = harness([a]);
    const { batch_cache_key } = await import("./pipeline");
    const words = spoken("from", "the", "preview");
    h.runner.set_files([{ ...a, transcript: { key: batch_cache_key(h.settings, local), words, pristine: words, cuts: [], audioFile: null } }]);
    await h.runner.run_batch();
    expect(h.transcriptions()).toBe(0);
    expect(h.exports[0].words).toEqual(words);
  });
});

describe("batch_end_toast", () => {
  it.each<[boolean, number, number, ToastType, string]>([
    [false, 1, 0, "success", "Batch finished: 1 video exported"],
    [false, 3, 0, "success", "Batch finished: 3 videos exported"],
    [false, 2, 1, "warning", "2 done, 1 failed. Retry the failed ones from the list."],
    [false, 0, 2, "warning", "0 done, 2 failed. Retry the failed ones from the list."],
    [true, 1, 0, "info", "Batch cancelled. 1 file is finished."],
    [true, 0, 1, "info", "Batch cancelled. 0 files are finished."],
    [true, 4, 0, "info", "Batch cancelled. 4 files are finished."],
  ])("cancelled %s, %i done, %i failed", (cancelled, done, failed, type, message) => {
    expect(batch_end_toast(cancelled, done, failed)).toEqual({ type, message });
  });
});
