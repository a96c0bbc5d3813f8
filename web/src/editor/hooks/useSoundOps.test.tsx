// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_CLEANUP, type CleanupOptions } from "../../project/cleanup";
import type { VideoInfo } from "../../project/document";
import { video_info } from "../core/edit_fixture";

const host = vi.hoisted(() => ({
  log: [] as string[],
  pending: [] as { command: string; args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void }[],
}));
vi.mock("../../bridge", () => ({
  invoke: (command: string, args: Record<string, unknown>) => {
    host.log.push(`${command} ${JSON.stringify(args)}`);
    if (command === "cancel_enhance") return Promise.resolve(null);
    return new Promise((resolve, reject) => host.pending.push({ command, args, resolve, reject }));
  },
  listen: async () => () => {},
}));

import { useCleanupPreview, useSpeechScan } from "./useSoundOps";

const opts = (extra: Partial<CleanupOptions>): CleanupOptions => ({ ...DEFAULT_CLEANUP, ...extra });
const settle = () => act(async () => {});

interface Props {
  path: string;
  info: VideoInfo | null;
  audio: CleanupOptions;
}

function mount(first: Props) {
  return renderHook((p: Props) => useCleanupPreview(p.path, p.info, p.audio), { initialProps: first });
}

const commands = () => host.log.map((l) => l.split(" ")[0]);

beforeEach(() => {
  host.log = [];
  host.pending = [];
});
afterEach(cleanup);

describe("the clean-up preview", () => {
  const A = { path: "/m/a.mp4", info: video_info({ path: "/m/a.mp4" }) };

  it("runs when an option is switched on, becomes ready and switches hearing to enhanced", async () => {
    const { result, rerender } = mount({ ...A, audio: opts({}) });
    expect(commands()).toEqual(["cancel_enhance"]);
    act(() => result.current.onHearingChange("original"));
    rerender({ ...A, audio: opts({ boost: true }) });
    expect(commands()).toEqual(["cancel_enhance", "enhance_audio"]);
    expect(result.current.progress).toEqual({ stage: "polish", percent: 0 });
    expect([result.current.wanted, result.current.ready, result.current.cleanedAudio]).toEqual([true, false, null]);
    await act(async () => host.pending[0].resolve("/cache/b.wav"));
    expect(result.current.ready).toBe(true);
    expect(result.current.progress).toBeNull();
    expect(result.current.hearing).toBe("enhanced");
    expect([result.current.cleanedAudio, result.current.enhancedAudio]).toEqual(["/cache/b.wav", "/cache/b.wav"]);
    act(() => result.current.onHearingChange("original"));
    expect([result.current.cleanedAudio, result.current.enhancedAudio]).toEqual(["/cache/b.wav", null]);
  });

  it("switching the bleep does not start a job, and back to cleaned options reuses the ready file", async () => {
    const { result, rerender } = mount({ ...A, audio: opts({ enhance: true }) });
    await act(async () => host.pending[0].resolve("/cache/e.wav"));
    rerender({ ...A, audio: opts({ enhance: true, bleep: true }) });
    expect(commands()).toEqual(["enhance_audio"]);
    rerender({ ...A, audio: opts({ enhance: true, strength: "strong" }) });
    expect(commands()).toEqual(["enhance_audio", "enhance_audio"]);
    expect(result.current.ready).toBe(false);
    rerender({ ...A, audio: opts({ enhance: true }) });
    // The abandoned job's progress does not stay on screen beside the ready file.
    expect([result.current.ready, result.current.progress]).toEqual([true, null]);
    await act(async () => host.pending[1].resolve("/cache/strong.wav"));
    expect(commands()).toEqual(["enhance_audio", "enhance_audio"]);
    expect(result.current.cleanedAudio).toBe("/cache/e.wav");
  });

  it("an error of other options is not kept once the options are back on a ready file", async () => {
    const { result, rerender } = mount({ ...A, audio: opts({ boost: true }) });
    await act(async () => host.pending[0].resolve("/cache/boost.wav"));
    rerender({ ...A, audio: opts({ boost: true, hum: "60" }) });
    await act(async () => host.pending[1].reject("ffmpeg: bad filter"));
    expect(result.current.error).toBe("ffmpeg: bad filter");
    rerender({ ...A, audio: opts({ boost: true }) });
    expect([result.current.ready, result.current.error, result.current.progress]).toEqual([true, null, null]);
    expect(commands()).toEqual(["enhance_audio", "enhance_audio"]);
  });

  it("switching every option off cancels the job natively and clears the progress", async () => {
    const { result, rerender } = mount({ ...A, audio: opts({ hum: "50" }) });
    rerender({ ...A, audio: opts({}) });
    expect(host.log.at(-1)).toBe("cancel_enhance {}");
    expect(result.current.progress).toBeNull();
    await act(async () => host.pending[0].reject("Audio clean-up cancelled"));
    expect([result.current.error, result.current.ready]).toEqual([null, false]);
  });

  it("keeps the error of a failed job until a retry runs it again", async () => {
    const { result } = mount({ ...A, audio: opts({ loudness: true }) });
    await act(async () => host.pending[0].reject("ffmpeg: loudnorm failed"));
    expect([result.current.error, result.current.progress]).toEqual(["ffmpeg: loudnorm failed", null]);
    act(() => result.current.onRetryEnhance());
    expect(commands()).toEqual(["enhance_audio", "enhance_audio"]);
    expect(result.current.error).toBeNull();
    await act(async () => host.pending[1].resolve("/cache/l.wav"));
    expect(result.current.ready).toBe(true);
  });

  it("new media makes the running job stale: its file never becomes the new media's sound", async () => {
    const { result, rerender } = mount({ ...A, audio: opts({ boost: true }) });
    const B = { path: "/m/b.mp4", info: video_info({ path: "/m/b.mp4" }) };
    rerender({ ...B, audio: opts({ boost: true }) });
    await act(async () => host.pending[0].resolve("/cache/of-a.wav"));
    expect([result.current.preview, result.current.ready]).toEqual([null, false]);
    expect(host.pending[1].args.path).toBe("/m/b.mp4");
    await act(async () => host.pending[1].resolve("/cache/of-b.wav"));
    expect(result.current.cleanedAudio).toBe("/cache/of-b.wav");
  });
});

describe("the speech scan", () => {
  it("finds the speech of the current media and hides it once the media changes", async () => {
    const toast = vi.fn();
    const { result, rerender } = renderHook((p: { path: string }) => useSpeechScan(p.path, toast), { initialProps: { path: "/m/a.mp4" } });
    expect(result.current.speech).toBeNull();
    let run: Promise<void> = Promise.resolve();
    act(() => {
      run = result.current.onDetectSpeech();
    });
    expect(result.current.isDetecting).toBe(true);
    expect(host.log).toEqual(['detect_speech {"path":"/m/a.mp4"}']);
    await act(async () => {
      host.pending[0].resolve([[1, 2]]);
      await run;
    });
    expect([result.current.isDetecting, result.current.speech]).toEqual([false, [{ start: 1, end: 2 }]]);
    expect(toast).not.toHaveBeenCalled();
    rerender({ path: "/m/b.mp4" });
    expect(result.current.speech).toBeNull();
    await settle();
  });

  it("a failure clears the flag and shows the error toast", async () => {
    const toast = vi.fn();
    const { result } = renderHook(() => useSpeechScan("/m/a.mp4", toast));
    await act(async () => {
      const run = result.current.onDetectSpeech();
      host.pending[0].reject("no model");
      await run;
    });
    expect(result.current.isDetecting).toBe(false);
    expect(toast).toHaveBeenCalledWith({ type: "error", message: "Could not find pauses: no model" });
  });
});
