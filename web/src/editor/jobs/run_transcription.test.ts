import { beforeEach, describe, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({
  calls: [] as [string, Record<string, unknown>][],
  reply: null as unknown,
  error: null as string | null,
  during: () => {},
  listeners: new Map<string, (e: { event: string; payload: unknown }) => void>(),
}));
vi.mock("../../bridge", () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    host.calls.push([command, args]);
    host.during();
    if (host.error) throw host.error;
    return host.reply;
  },
  listen: async (name: string, cb: (e: { event: string; payload: unknown }) => void) => {
    host.listeners.set(name, cb);
    return () => host.listeners.delete(name);
  },
}));

import { run_transcription } from "./run_transcription";

const input = {
  settings: { source: "whisper", vocabulary: "" },
  activeModel: "tiny",
  transcribeKey: "",
  language: "auto",
  translateToEnglish: false,
  keepFillers: false,
  audioPath: "/m/a.wav",
};

beforeEach(() => {
  host.calls = [];
  host.reply = [{ text: "hi", start: 0, end: 0.4, confidence: 0.9 }];
  host.error = null;
  host.during = () => {};
  host.listeners.clear();
});

describe("a transcription run", () => {
  it("invokes the local recogniser and returns its words", async () => {
    const out = await run_transcription(input, () => true);
    expect(host.calls).toEqual([
      ["transcribe_whisper", { videoPath: "/m/a.wav", model: "tiny", language: "auto", translate: false, prompt: null }],
    ]);
    expect(out).toEqual({ status: "done", words: [{ text: "hi", start: 0, end: 0.4, confidence: 0.9 }] });
  });

  it("hears the local engine's percent of its own file while it runs, and stops listening after", async () => {
    const heard: number[] = [];
    host.during = () => {
      const emit = host.listeners.get("transcription-progress")!;
      emit({ event: "transcription-progress", payload: { videoPath: "/m/a.wav", percent: 0 } });
      emit({ event: "transcription-progress", payload: { videoPath: "/m/batch-file.mp4", percent: 90 } });
      emit({ event: "transcription-progress", payload: { videoPath: "/m/a.wav", percent: 64 } });
    };
    await run_transcription(input, () => true, (p) => heard.push(p));
    expect(heard).toEqual([0, 64]);
    expect(host.listeners.size).toBe(0);
    // a cloud service sends no figures: nothing is listened for
    host.during = () => expect(host.listeners.size).toBe(0);
    await run_transcription({ ...input, settings: { source: "groq", vocabulary: "" }, transcribeKey: "k" }, () => true, (p) => heard.push(p));
  });

  it("names the failure after the step's prefix", async () => {
    host.error = "model file missing";
    expect(await run_transcription(input, () => true)).toEqual({ status: "failed", message: "Transcription failed: model file missing" });
  });

  it("a reply that is not a word list is a failure, not an empty transcript", async () => {
    host.reply = { words: "?" };
    expect((await run_transcription(input, () => true)).status).toBe("failed");
  });

  it.each([{ error: null }, { error: "boom" }])("media that changed while it ran drops the outcome (error $error)", async ({ error }) => {
    let current = "/m/a.wav";
    host.error = error;
    host.during = () => {
      current = "/m/other.mp4";
    };
    expect(await run_transcription(input, () => current === "/m/a.wav")).toEqual({ status: "stale" });
  });
});
