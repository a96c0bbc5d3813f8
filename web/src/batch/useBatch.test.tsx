// @vitest-environment jsdom
import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ExportOptions } from "../export";

const world = vi.hoisted(() => ({
  source: "whisper",
  exportQuality: "1080",
  apiKey: "",
  toasts: [] as [string, string][],
  saved: [] as string[],
}));

vi.mock("../bridge", () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    if (command === "get_video_info") {
      if (String(args.path).includes("broken")) throw "FFprobe failed";
      const path = String(args.path);
      return { path, filename: path.split("/").pop(), width: 1280, height: 720, duration: 6, file_size_mb: 2, fps: 30, codec: "h264", audio_only: false, has_audio: true };
    }
    if (command === "transcribe_whisper") return [{ text: "hello", start: 0, end: 0.5, confidence: 0.9 }];
    if (command === "record_export") return null;
    throw `unexpected ${command}`;
  },
  listen: async () => () => {},
}));
vi.mock("../shell/settings/SettingsProvider", () => ({
  useSettings: () => ({
    settings: { source: world.source, defaultLanguage: "it", vocabulary: "Zorblax", exportQuality: world.exportQuality },
    activeModel: "base",
    transcribeKey: world.apiKey,
  }),
}));
vi.mock("../project/ProjectsProvider", () => ({
  useProjects: () => ({
    projects: [],
    saveProject: async (data: { videoPath: string }, meta: unknown) => {
      world.saved.push(data.videoPath);
      return meta;
    },
    captureThumbnail: async () => {},
  }),
}));
vi.mock("../shell/toast", () => {
  const add = (type: string) => (message: string) => {
    world.toasts.push([type, message]);
    return "t";
  };
  const api = { success: add("success"), error: add("error"), info: add("info"), warning: add("warning") };
  return { useToast: () => api };
});

import { BATCH_SETTINGS_KEY } from "./settings";
import { useBatch } from "./useBatch";
import { resolution_meta } from "./wizard";

function services() {
  const exports: ExportOptions[] = [];
  return {
    exports,
    newExport: () => ({
      export: async (options: ExportOptions) => {
        exports.push(options);
        return options.outputPath;
      },
      cancel: () => {},
    }),
    exists: async () => false,
    writeTextFile: async () => {},
  };
}

describe("useBatch", () => {
  beforeEach(() => {
    window.localStorage.clear();
    world.source = "whisper";
    world.exportQuality = "1080";
    world.apiKey = "";
    world.toasts = [];
    world.saved = [];
  });

  it("loads the settings over the app's language and vocabulary and saves every change", () => {
    window.localStorage.setItem(BATCH_SETTINGS_KEY, JSON.stringify({ format: "webm", folder: "relative/out" }));
    const s = services();
    const { result } = renderHook(() => useBatch([], s));
    expect(result.current.settings).toMatchObject({ language: "it", vocabulary: "Zorblax", format: "webm", folder: null });
    act(() => result.current.updateSettings({ quality: "720", subtitles: ["srt"] }));
    expect(JSON.parse(window.localStorage.getItem(BATCH_SETTINGS_KEY)!)).toMatchObject({ format: "webm", quality: "720", subtitles: ["srt"] });
  });

  it("exports at the Settings default resolution until one is picked in the batch, and tags an upscale", async () => {
    // saved by an earlier run over another change, with the old default resolution in it
    window.localStorage.setItem(BATCH_SETTINGS_KEY, JSON.stringify({ template: "Big", quality: "1080" }));
    world.exportQuality = "source";
    const s = services();
    const first = renderHook(() => useBatch([], s));
    expect(first.result.current.settings.quality).toBe("source");
    act(() => first.result.current.addPaths(["/v/one.mp4"]));
    await waitFor(() => expect(first.result.current.files.map((f) => f.status)).toEqual(["ready"]));
    await act(() => first.result.current.start());
    // the 1280×720 file keeps its own size, and its name no resolution
    expect(s.exports.map((e) => [e.outputPath, e.quality])).toEqual([["/v/one_subtitled.mp4", "source"]]);
    expect(resolution_meta(first.result.current.files, first.result.current.settings)).toBe("one.mp4: 1280×720");
    act(() => first.result.current.updateSettings({ quality: "1080" }));
    expect(resolution_meta(first.result.current.files, first.result.current.settings)).toBe("one.mp4: 1920×1080 · upscaled");
    first.unmount();
    // a resolution picked in the batch stays the batch's own
    const again = renderHook(() => useBatch([], services()));
    expect(again.result.current.settings.quality).toBe("1080");
  });

  it("adds media files, reads them and runs the readable ones to exported projects", async () => {
    const s = services();
    const { result } = renderHook(() => useBatch([], s));
    act(() => result.current.addPaths(["/v/one.mp4", "/v/broken.mov", "/v/readme.txt", "/v/one.mp4"]));
    expect(world.toasts).toEqual([["warning", "Only video and audio files can be batched; the others were left out."]]);
    await waitFor(() => expect(result.current.files.map((f) => f.status)).toEqual(["ready", "unreadable"]));
    expect(result.current.files[1].error).toBe("FFprobe failed");

    await act(() => result.current.start());
    expect(result.current.files.map((f) => f.status)).toEqual(["done", "unreadable"]);
    expect(result.current.run).toMatchObject({ running: false, cancelled: false });
    expect(world.saved).toEqual(["/v/one.mp4", "/v/one.mp4"]);
    expect(s.exports.map((e) => [e.outputPath, e.words])).toEqual([["/v/one_subtitled_1080p.mp4", [{ text: "hello", start: 0, end: 0.5, confidence: 0.9 }]]]);
    expect(world.toasts.at(-1)).toEqual(["success", "Batch finished: 1 video exported"]);
  });

  it("does not start with a cloud engine without a key", async () => {
    world.source = "groq";
    const s = services();
    const { result } = renderHook(() => useBatch([], s));
    act(() => result.current.addPaths(["/v/one.mp4"]));
    await waitFor(() => expect(result.current.files[0]?.status).toBe("ready"));
    await act(() => result.current.start());
    expect(s.exports).toEqual([]);
    expect(world.toasts).toEqual([["error", "Groq API needs an API key. Add it in Settings, or switch to local Whisper."]]);
  });
});
