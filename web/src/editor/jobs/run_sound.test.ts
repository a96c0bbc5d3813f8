import { beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_CLEANUP, cleanup_key, type CleanupOptions } from "../../project/cleanup";
import { video_info } from "../core/edit_fixture";

// Commands answer through deferred promises the test settles; events go to the last subscriber.
const host = vi.hoisted(() => ({
  log: [] as string[],
  pending: [] as { command: string; args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void }[],
  callbacks: new Map<string, (e: { event: string; payload: unknown }) => void>(),
  auto: null as null | ((command: string) => { value?: unknown; error?: unknown }),
}));
vi.mock("../../bridge", () => ({
  invoke: (command: string, args: Record<string, unknown>) => {
    host.log.push(`invoke ${command}`);
    const auto = host.auto?.(command);
    if (auto) return "error" in auto ? Promise.reject(auto.error) : Promise.resolve(auto.value);
    return new Promise((resolve, reject) => host.pending.push({ command, args, resolve, reject }));
  },
  listen: async (event: string, callback: (e: { event: string; payload: unknown }) => void) => {
    host.log.push(`listen ${event}`);
    host.callbacks.set(event, callback);
    return () => {
      host.log.push(`unlisten ${event}`);
      if (host.callbacks.get(event) === callback) host.callbacks.delete(event);
    };
  },
}));

import {
  CLEANING_FAILED,
  clean_for_transcription,
  detect_pauses,
  preview_step,
  scan_ranges,
  start_preview,
  type EnhanceProgress,
  type EnhancedPreview,
} from "./run_sound";

const flush = () => new Promise((r) => setTimeout(r, 0));
const opts = (extra: Partial<CleanupOptions>): CleanupOptions => ({ ...DEFAULT_CLEANUP, ...extra });
const send = (payload: unknown) => host.callbacks.get("enhance-progress")?.({ event: "enhance-progress", payload });

beforeEach(() => {
  host.log = [];
  host.pending = [];
  host.callbacks.clear();
  host.auto = null;
});

describe("the preview step", () => {
  const path = "/media/clip.mp4";
  const ready: EnhancedPreview = { path, key: cleanup_key(opts({ enhance: true })), file: "/cache/a.wav" };
  it.each([
    { case: "no option on", audio: opts({}), preview: null, info: video_info(), want: "cancel" },
    { case: "bleep alone needs no cleaned sound", audio: opts({ bleep: true }), preview: null, info: video_info(), want: "cancel" },
    { case: "media without sound", audio: opts({ boost: true }), preview: null, info: video_info({ has_audio: false }), want: "cancel" },
    { case: "no media", audio: opts({ boost: true }), preview: null, info: null, want: "cancel" },
    { case: "options on and nothing cleaned", audio: opts({ hum: "50" }), preview: null, info: video_info(), want: "run" },
    { case: "cleaned for the same options", audio: opts({ enhance: true }), preview: ready, info: video_info(), want: "ready" },
    {
      case: "the bleep is not part of the key",
      audio: opts({ enhance: true, bleep: true }),
      preview: ready,
      info: video_info(),
      want: "ready",
    },
    { case: "another strength", audio: opts({ enhance: true, strength: "strong" }), preview: ready, info: video_info(), want: "run" },
    { case: "cleaned for another file", audio: opts({ enhance: true }), preview: { ...ready, path: "/o.mp4" }, info: video_info(), want: "run" },
  ] as const)("$case: $want", ({ audio, preview, info, want }) => {
    expect(preview_step(preview, path, audio, info)).toBe(want);
  });
});

function preview_host() {
  const seen = { progress: [] as (EnhanceProgress | null)[], errors: [] as (string | null)[], done: [] as EnhancedPreview[] };
  return {
    seen,
    api: {
      progress: (p: EnhanceProgress | null) => seen.progress.push(p),
      error: (e: string | null) => seen.errors.push(e),
      done: (p: EnhancedPreview) => seen.done.push(p),
    },
  };
}

describe("a preview job", () => {
  it("sends both requests at once, follows its slot's progress and ends with the cleaned file", async () => {
    const h = preview_host();
    const audio = opts({ enhance: true, hum: "60" });
    start_preview("/m/a.mp4", audio, h.api);
    expect(host.log).toEqual(["listen enhance-progress", "invoke enhance_audio"]);
    expect(host.pending[0].args).toEqual({ path: "/m/a.mp4", cleanup: audio, slot: "preview" });
    await flush();
    send({ slot: "preview", stage: "download", percent: 40 });
    send({ slot: "transcribe", stage: "process", percent: 90 });
    send({ stage: "process", percent: 10 });
    host.pending[0].resolve("/cache/clean.wav");
    await flush();
    expect(h.seen.progress).toEqual([
      { stage: "process", percent: 0 },
      { stage: "download", percent: 40 },
      { stage: "process", percent: 10 },
      null,
    ]);
    expect(h.seen.errors).toEqual([null]);
    expect(h.seen.done).toEqual([{ path: "/m/a.mp4", key: cleanup_key(audio), file: "/cache/clean.wav" }]);
    expect(host.log.at(-1)).toBe("unlisten enhance-progress");
  });

  it("starts at the polish stage when the noise model is off", () => {
    const h = preview_host();
    start_preview("/m/a.mp4", opts({ loudness: true }), h.api);
    expect(h.seen.progress).toEqual([{ stage: "polish", percent: 0 }]);
  });

  it.each([
    { error: "Audio clean-up cancelled", shown: [null] },
    { error: "ffmpeg failed: no audio stream", shown: [null, "ffmpeg failed: no audio stream"] },
  ])("a failure $error is shown unless it is a cancellation", async ({ error, shown }) => {
    const h = preview_host();
    start_preview("/m/a.mp4", opts({ boost: true }), h.api);
    host.pending[0].reject(error);
    await flush();
    expect(h.seen.errors).toEqual(shown);
    expect(h.seen.progress.at(-1)).toBeNull();
    expect(h.seen.done).toEqual([]);
  });

  it.each(["resolve", "reject"] as const)("a stale job drops its result, error and progress (%s)", async (how) => {
    const h = preview_host();
    const stop = start_preview("/m/a.mp4", opts({ boost: true }), h.api);
    await flush();
    stop();
    send({ slot: "preview", stage: "polish", percent: 50 });
    if (how === "resolve") host.pending[0].resolve("/cache/x.wav");
    else host.pending[0].reject("broken");
    await flush();
    expect(h.seen).toEqual({ progress: [{ stage: "polish", percent: 0 }], errors: [null], done: [] });
    expect(host.log).toContain("unlisten enhance-progress");
  });
});

describe("cleaning before transcription", () => {
  const audio = opts({ hum: "50" });
  const input = { path: "/m/a.mp4", info: video_info(), audio, preview: null };

  it("media without sound is transcribed as it is", async () => {
    const percents: (number | null)[] = [];
    expect(await clean_for_transcription({ ...input, info: video_info({ has_audio: false }) }, (p) => percents.push(p))).toEqual({
      path: "/m/a.mp4",
      toast: null,
    });
    expect([host.log, percents]).toEqual([[], []]);
  });

  it("a ready preview cleaned with the noise model and the same options is used without a second job", async () => {
    const preview = { path: "/m/a.mp4", key: cleanup_key({ ...audio, enhance: true }), file: "/cache/p.wav" };
    expect(await clean_for_transcription({ ...input, preview }, () => {})).toEqual({ path: "/cache/p.wav", toast: null });
    expect(host.log).toEqual([]);
  });

  it("a preview without the noise model has another key: a transcribe job runs with enhance on", async () => {
    const preview = { path: "/m/a.mp4", key: cleanup_key(audio), file: "/cache/p.wav" };
    const percents: (number | null)[] = [];
    const out = clean_for_transcription({ ...input, preview }, (p) => percents.push(p));
    await flush();
    expect(host.log).toEqual(["listen enhance-progress", "invoke enhance_audio"]);
    expect(host.pending[0].args).toEqual({ path: "/m/a.mp4", cleanup: { ...audio, enhance: true }, slot: "transcribe" });
    send({ slot: "preview", stage: "process", percent: 70 });
    send({ slot: "transcribe", stage: "process", percent: 35 });
    host.pending[0].resolve("/cache/t.wav");
    expect(await out).toEqual({ path: "/cache/t.wav", toast: null });
    expect(percents).toEqual([0, 35, null]);
    expect(host.log.at(-1)).toBe("unlisten enhance-progress");
  });

  it("a failed cleaning falls back to the original sound with the warning", async () => {
    host.auto = () => ({ error: "the voice model could not be downloaded" });
    const percents: (number | null)[] = [];
    expect(await clean_for_transcription(input, (p) => percents.push(p))).toEqual({
      path: "/m/a.mp4",
      toast: { type: "warning", message: `${CLEANING_FAILED}the voice model could not be downloaded` },
    });
    expect(CLEANING_FAILED).toBe("The sound could not be cleaned, so the original is transcribed: ");
    expect(percents).toEqual([0, null]);
    expect(host.log.at(-1)).toBe("unlisten enhance-progress");
  });
});

describe("finding pauses", () => {
  it.each([
    { reply: [[0.5, 1.25], [2, 3]], ranges: [{ start: 0.5, end: 1.25 }, { start: 2, end: 3 }], toast: null },
    { reply: [], ranges: [], toast: { type: "info", message: "No speech was heard in this file" } },
  ])("turns pairs into ranges: $reply", async ({ reply, ranges, toast }) => {
    host.auto = () => ({ value: reply });
    expect(await detect_pauses("/m/a.mp4")).toEqual({ scan: { path: "/m/a.mp4", ranges }, toast });
  });

  it("a failure keeps no scan and names the step", async () => {
    host.auto = () => ({ error: "The voice activity model is missing." });
    expect(await detect_pauses("/m/a.mp4")).toEqual({
      scan: null,
      toast: { type: "error", message: "Could not find pauses: The voice activity model is missing." },
    });
  });

  it("the panel sees a scan only while it belongs to the current media", () => {
    const scan = { path: "/m/a.mp4", ranges: [{ start: 0, end: 1 }] };
    expect(scan_ranges(scan, "/m/a.mp4")).toEqual([{ start: 0, end: 1 }]);
    expect(scan_ranges(scan, "/m/b.mp4")).toBeNull();
    expect(scan_ranges(null, "/m/a.mp4")).toBeNull();
  });
});
