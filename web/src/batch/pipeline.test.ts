import { beforeEach, describe, expect, it, vi } from "vitest";
import { default_caption_style } from "../captions";
import { FILLER_PROMPT } from "../export/vocabulary";
import { DEFAULT_CLEANUP } from "../project/cleanup";
import type { CaptionTemplate } from "../render/templates/templates";
import { clip, scripted_bridge, spoken } from "./test_support";

const bridge = vi.hoisted(() => ({ current: null as ReturnType<typeof import("./test_support").scripted_bridge> | null }));
vi.mock("../bridge", () => ({
  invoke: (command: string, args: Record<string, unknown>) => bridge.current!.invoke(command, args),
  listen: async () => () => {},
}));

import {
  batch_bleeps,
  batch_cache_key,
  batch_style,
  batch_subtitles,
  batch_video_info,
  BATCH_CANCELLED,
  NO_SOUND,
  NO_SPEECH,
  run_batch_pipeline,
  type PipelineStatus,
  type TranscriptionEngine,
} from "./pipeline";
import { default_batch_settings, type BatchSettings } from "./settings";

const settings = (patch: Partial<BatchSettings> = {}): BatchSettings => ({ ...default_batch_settings("en", ""), ...patch });
const local: TranscriptionEngine = { source: "whisper", model: "base", apiKey: "" };
const groq: TranscriptionEngine = { source: "groq", model: "whisper-large-v3", apiKey: "gsk-1" };

const templates: CaptionTemplate[] = [
  { name: "Anchored", emoji: "", category: "Test", description: "", style: { font_size: 91, x: 30, y: 70, position: "top" } },
  { name: "Anchored", emoji: "", category: "Test", description: "", style: { font_size: 12 } },
];

describe("batch_style", () => {
  it("is the default look without a template, or with an unknown one", () => {
    for (const template of [null, "Nowhere"]) {
      const style = batch_style(settings({ template }), templates);
      expect(style).toEqual({ ...default_caption_style });
    }
  });

  it("takes the first template of that name, without the fields that belong to a project", () => {
    const style = batch_style(settings({ template: "Anchored" }), templates);
    expect(style).toMatchObject({ font_size: 91, position: "top" });
    expect("x" in style || "y" in style).toBe(false);
  });

  it("a chosen position and word count replace the template's", () => {
    const style = batch_style(settings({ template: "Anchored", position: "bottom", wordsPerCaption: 1 }), templates);
    expect(style.position).toBe("bottom");
    expect(style.words_per_caption).toBe(1);
    expect(style.font_size).toBe(91);
  });

  it("sets the five text filters from the settings", () => {
    const style = batch_style(
      settings({ hidePunctuation: true, hideEmojis: false, maskProfanity: true, addEmojis: true, closeGaps: true }),
      [],
    );
    expect(style).toMatchObject({ hide_punctuation: true, hide_emojis: false, mask_profanity: true, add_emojis: true, close_gaps: true });
  });
});

describe("batch_video_info", () => {
  it.each([
    ["9:16", 1080, 1920],
    ["1:1", 1080, 1080],
    ["16:9", 1920, 1080],
    ["7:3", 1080, 1920],
  ])("an audio-only file in the %s frame", (audioFrame, width, height) => {
    const info = batch_video_info(clip("/a/pod.mp3", { audio_only: true, width: 0, height: 0 }), settings({ audioFrame, audioBackground: "#222" }));
    expect(info).toMatchObject({ width, height, background: "#222" });
  });

  it("keeps the source frame as it is", () => {
    const info = clip("/v/a.mp4");
    expect(batch_video_info(info, settings())).toBe(info);
  });

  it("reframes to the chosen aspect, centred", () => {
    const info = batch_video_info(clip("/v/a.mp4"), settings({ reframe: "9:16" }));
    expect(info).toMatchObject({ width: 608, height: 1080, crop: { x: 656, y: 0, w: 608, h: 1080 }, reframe: { aspect: "9:16", pan: 0.5 } });
  });
});

describe("batch_cache_key", () => {
  const base = settings({ cutPauses: false });
  it.each<[string, Partial<BatchSettings>]>([
    ["the template", { template: "Bold" }],
    ["the words per caption", { wordsPerCaption: 2 }],
    ["the format and quality", { format: "webm", quality: "720" }],
    ["the output folder and subtitles", { folder: "/out", subtitles: ["srt"] }],
    ["the bleep", { cleanup: { ...DEFAULT_CLEANUP, bleep: true } }],
    ["the pause settings while pauses are not cut", { silence: { minPause: 2, padding: 0 } }],
  ])("does not change with %s", (_name, patch) => {
    expect(batch_cache_key({ ...base, ...patch }, local)).toBe(batch_cache_key(base, local));
  });

  it.each<[string, Partial<BatchSettings>]>([
    ["the language", { language: "de" }],
    ["translation", { translate: true }],
    ["kept fillers", { keepFillers: true }],
    ["a clean transcription", { cleanTranscribe: true }],
    ["the vocabulary", { vocabulary: "Zorblax" }],
    ["the sound clean-up", { cleanup: { ...DEFAULT_CLEANUP, hum: "50" } }],
    ["pause cuts", { cutPauses: true }],
    ["filler cuts", { cutFillers: true }],
  ])("changes with %s", (_name, patch) => {
    expect(batch_cache_key({ ...base, ...patch }, local)).not.toBe(batch_cache_key(base, local));
  });

  it("changes with the engine and with the pause settings while pauses are cut", () => {
    const cutting = settings({ cutPauses: true });
    expect(batch_cache_key(cutting, local)).not.toBe(batch_cache_key({ ...cutting, silence: { minPause: 2, padding: 0 } }, local));
    expect(batch_cache_key(base, local)).not.toBe(batch_cache_key(base, groq));
    expect(batch_cache_key(base, local)).not.toBe(batch_cache_key(base, { ...local, model: "small" }));
  });
});

describe("run_batch_pipeline", () => {
  let b: ReturnType<typeof scripted_bridge>;
  let statuses: PipelineStatus[];
  let cancelled: boolean;
  const context = () => ({ onStatus: (s: PipelineStatus) => statuses.push(s), isCancelled: () => cancelled });

  beforeEach(() => {
    b = scripted_bridge();
    bridge.current = b;
    statuses = [];
    cancelled = false;
    let n = 0;
    b.handlers.set("enhance_audio", () => `/cache/clean-${++n}.flac`);
    b.handlers.set("transcribe_whisper", () => spoken("hello", "um", "world"));
    b.handlers.set("transcribe_cloud", () => spoken("hello", "um", "world"));
    b.handlers.set("detect_speech", () => [[0, 1], [6, 9]]);
  });

  it("transcribes the source with the local engine and nothing else", async () => {
    const t = await run_batch_pipeline(clip("/v/a.mp4"), settings({ language: "fr", translate: true }), local, context());
    expect(b.calls.map((c) => c.command)).toEqual(["transcribe_whisper"]);
    expect(b.calls[0].args).toEqual({ videoPath: "/v/a.mp4", model: "base", language: "fr", translate: true, prompt: null });
    expect(statuses).toEqual(["transcribing"]);
    expect(t).toEqual({ key: batch_cache_key(settings({ language: "fr", translate: true }), local), words: spoken("hello", "um", "world"), pristine: spoken("hello", "um", "world"), cuts: [], audioFile: null });
  });

  it("asks a cloud engine for fillers when they are cut though not kept", async () => {
    const s = settings({ cutFillers: true, vocabulary: "Zorblax, Acme" });
    await run_batch_pipeline(clip("/v/a.mp4"), s, groq, context());
    const [call] = b.named("transcribe_cloud");
    expect(call.args).toEqual({
      videoPath: "/v/a.mp4",
      provider: "groq",
      apiKey: "gsk-1",
      language: "en",
      model: "whisper-large-v3",
      prompt: `Glossary: Zorblax, Acme. ${FILLER_PROMPT}`,
      keyterms: ["Zorblax", "Acme"],
      fillerWords: true,
    });
  });

  it.each<[string, Partial<typeof DEFAULT_CLEANUP>, number, string, string | null]>([
    // [case, clean-up, enhance calls, transcribed input, export's sound]
    ["reuses the export's denoised sound when enhance is on", { enhance: true }, 1, "/cache/clean-1.flac", "/cache/clean-1.flac"],
    ["makes a second, denoised copy when enhance is off", { hum: "50" }, 2, "/cache/clean-2.flac", "/cache/clean-1.flac"],
    ["denoises a copy only for the transcription without a clean-up", {}, 1, "/cache/clean-1.flac", null],
  ])("a clean transcription %s", async (_name, cleanup, enhanceCalls, input, audioFile) => {
    const s = settings({ cleanTranscribe: true, cleanup: { ...DEFAULT_CLEANUP, ...cleanup } });
    const t = await run_batch_pipeline(clip("/v/a.mp4"), s, local, context());
    const enhances = b.named("enhance_audio");
    expect(enhances).toHaveLength(enhanceCalls);
    for (const e of enhances) expect(e.args).toMatchObject({ path: "/v/a.mp4", slot: "batch" });
    expect((enhances.at(-1)!.args.cleanup as typeof DEFAULT_CLEANUP).enhance).toBe(true);
    expect(b.named("transcribe_whisper")[0].args.videoPath).toBe(input);
    expect(t.audioFile).toBe(audioFile);
    expect(statuses).toEqual(["cleaning", "transcribing"]);
  });

  it("cleans the export's sound without a clean transcription and transcribes the source", async () => {
    const s = settings({ cleanup: { ...DEFAULT_CLEANUP, loudness: true } });
    const t = await run_batch_pipeline(clip("/v/a.mp4"), s, local, context());
    expect(b.named("enhance_audio").map((c) => c.args.cleanup)).toEqual([s.cleanup]);
    expect(b.named("transcribe_whisper")[0].args.videoPath).toBe("/v/a.mp4");
    expect(t.audioFile).toBe("/cache/clean-1.flac");
  });

  it("cuts fillers and pauses, keeping the recognised words as pristine", async () => {
    const s = settings({ cutFillers: true, cutPauses: true, cleanup: { ...DEFAULT_CLEANUP, enhance: true } });
    const t = await run_batch_pipeline(clip("/v/a.mp4"), s, local, context());
    expect(t.words.map((w) => w.text)).toEqual(["hello", "world"]);
    expect(t.pristine.map((w) => w.text)).toEqual(["hello", "um", "world"]);
    expect(b.named("detect_speech")[0].args).toEqual({ path: "/v/a.mp4" });
    // The filler's span and the long pause after the speech are cut; the speech itself is kept.
    expect(t.cuts.some((c) => c.start <= 1.1 && c.end >= 1.7)).toBe(true);
    expect(t.cuts.some((c) => c.start >= 3 && c.end <= 12 && c.end - c.start > 1)).toBe(true);
    for (const w of t.words) for (const c of t.cuts) expect(w.end <= c.start || w.start >= c.end).toBe(true);
    expect(statuses).toEqual(["cleaning", "transcribing", "cutting"]);
  });

  it.each<[string, Parameters<typeof clip>[1], () => void, string]>([
    ["a file without sound", { has_audio: false }, () => {}, NO_SOUND],
    ["no recognised words", {}, () => b.handlers.set("transcribe_whisper", () => []), NO_SPEECH],
    ["a native failure", {}, () => b.handlers.set("transcribe_whisper", () => { throw "Model not found: base"; }), "Model not found: base"],
    ["a failed speech detection", {}, () => b.handlers.set("detect_speech", () => { throw "Voice detection crashed: x"; }), "Voice detection crashed: x"],
  ])("fails on %s", async (_name, extra, arrange, message) => {
    arrange();
    const run = run_batch_pipeline(clip("/v/a.mp4", extra), settings({ cutPauses: true }), local, context());
    await expect(run).rejects.toThrow(new Error(message));
  });

  it("stops with the batch cancellation after the step that saw it", async () => {
    b.handlers.set("enhance_audio", () => {
      cancelled = true;
      return "/cache/x.flac";
    });
    const s = settings({ cleanTranscribe: true, cleanup: { ...DEFAULT_CLEANUP, hum: "60" } });
    await expect(run_batch_pipeline(clip("/v/a.mp4"), s, local, context())).rejects.toThrow(BATCH_CANCELLED);
    expect(b.calls.map((c) => c.command)).toEqual(["enhance_audio"]);
  });
});

describe("batch_bleeps and batch_subtitles", () => {
  const words = spoken("what", "the", "fuck", "is", "this");

  it("bleeps only with the bleep on and sound in the file", () => {
    const on = settings({ cleanup: { ...DEFAULT_CLEANUP, bleep: true } });
    expect(batch_bleeps(words, clip("/v/a.mp4"), on).length).toBe(1);
    expect(batch_bleeps(words, clip("/v/a.mp4", { has_audio: false }), on)).toEqual([]);
    expect(batch_bleeps(words, clip("/v/a.mp4"), settings())).toEqual([]);
  });

  it("writes the chosen formats in order, timed on the cut output", () => {
    const s = settings({ subtitles: ["txt", "srt"] });
    const subs = batch_subtitles(words, clip("/v/a.mp4"), [{ start: 0, end: 1 }], default_caption_style, s, "/o/a_subtitled_1080p.mp4");
    expect(subs.map((x) => x.path)).toEqual(["/o/a_subtitled_1080p_transcript.txt", "/o/a_subtitled_1080p.srt"]);
    expect(subs[0].content).toContain("the fuck is this");
    // The first word is cut away, so the first cue starts at the output's start.
    expect(subs[1].content).toMatch(/^1\n00:00:00,000 --> /);
    expect(subs[1].content).not.toContain("what");
    expect(batch_subtitles(words, clip("/v/a.mp4"), [], default_caption_style, settings(), "/o/a.mp4")).toEqual([]);
  });
});
