import { beforeEach, describe, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({
  calls: [] as [string, Record<string, unknown>][],
  reply: null as unknown,
  error: null as string | null,
  during: () => {},
}));
vi.mock("../bridge", () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    host.calls.push([command, args]);
    host.during();
    if (host.error) throw host.error;
    return host.reply;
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
});

describe("a transcription run", () => {
  it("invokes the local recogniser and returns its words", async () => {
    const out = await run_transcription(input, () => true);
    expect(host.calls).toEqual([
      ["transcribe_whisper", { videoPath: "/m/a.wav", model: "tiny", language: "auto", translate: false, prompt: null }],
    ]);
    expect(out).toEqual({ status: "done", words: [{ text: "hi", start: 0, end: 0.4, confidence: 0.9 }] });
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
