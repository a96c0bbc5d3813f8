import { describe, expect, it } from "vitest";
import type { CaptionTemplate } from "../render/templates/templates";
import type { BatchFile } from "./runner";
import { default_batch_settings, type BatchSettings } from "./settings";
import { clip } from "./test_support";
import {
  can_open_step,
  file_line,
  files_warning,
  format_size_mb,
  preview_templates,
  next_time_left,
  remaining_seconds,
  result_status,
  results_line,
  review_blocks,
  run_fraction,
  time_left_now,
  type TimeLeft,
  visible_templates,
  type BatchStep,
} from "./wizard";

const file = (patch: Partial<BatchFile> = {}): BatchFile => ({
  id: "f1",
  path: "/v/talk.mp4",
  name: "talk.mp4",
  info: clip("/v/talk.mp4"),
  status: "ready",
  progress: 0,
  ...patch,
});

const template = (name: string, category = "Animated", description = ""): CaptionTemplate => ({
  name,
  emoji: "✨",
  category,
  description,
  style: {},
});

describe("step access", () => {
  it.each<[BatchStep, BatchStep, boolean, number, boolean]>([
    ["files", "files", false, 0, true],
    ["transcribe", "files", false, 0, false],
    ["review", "files", false, 1, true],
    ["files", "output", false, 0, true],
    ["output", "output", true, 3, false],
  ])("%s from %s (running %s, %i usable): %s", (target, current, running, usable, expected) => {
    expect(can_open_step(target, current, running, usable)).toBe(expected);
  });
});

describe("number texts", () => {
  it.each([
    [0, "0.1 MB"],
    [0.04, "0.1 MB"],
    [3.25, "3.3 MB"],
    [9.94, "9.9 MB"],
    [12.6, "13 MB"],
    [1023, "1023 MB"],
    [1024, "1.0 GB"],
    [2560, "2.5 GB"],
  ])("%f MB reads %s", (mb, text) => {
    expect(format_size_mb(mb)).toBe(text);
  });
});

describe("file lines", () => {
  it.each<[string, Partial<BatchFile>, string]>([
    ["reading", { info: null, status: "reading" }, "Reading…"],
    ["unreadable with its error", { info: null, status: "unreadable", error: "FFprobe failed" }, "FFprobe failed"],
    ["unreadable without one", { info: null, status: "unreadable" }, "Cannot be read"],
    ["a video", {}, "0:12 · 1920×1080 · 3.0 MB"],
    ["audio", { info: clip("/a.mp3", { audio_only: true, duration: 3725, file_size_mb: 40 }) }, "1:02:05 · Audio · 40 MB"],
    ["no sound", { info: clip("/m.mp4", { has_audio: false }) }, "0:12 · 1920×1080 · 3.0 MB · No sound: it will be skipped"],
  ])("%s", (_name, patch, text) => {
    expect(file_line(file(patch))).toBe(text);
  });

  it("warns of silent and unreadable files", () => {
    const silent = file({ id: "a", info: clip("/m.mp4", { has_audio: false }) });
    const broken = file({ id: "b", info: null, status: "unreadable" });
    expect(files_warning([silent, broken, file()])).toBe("1 without sound will be skipped. 1 could not be read.");
    expect(files_warning([file()])).toBeNull();
  });
});

describe("template lists", () => {
  const list = [
    template("Pop", "Animated", "Bouncy words"),
    template("Neon", "Effects", "Glowing pop"),
    template("Clean", "Professional", "Calm"),
  ];

  it.each<[string, string, string[], string[]]>([
    ["All", "", [], ["Pop", "Neon", "Clean"]],
    ["All", "", ["Clean"], ["Clean", "Pop", "Neon"]],
    ["All", " POP ", [], ["Pop", "Neon"]],
    ["Effects", "", [], ["Neon"]],
    ["Professional", "pop", [], []],
  ])("category %s, search %j, favourites %j", (category, search, favorites, names) => {
    expect(visible_templates(list, category, search, favorites).map((t) => t.name)).toEqual(names);
  });

  it("puts the chosen template first in the preview list, then 23 others, favourites first", () => {
    const many = Array.from({ length: 30 }, (_, i) => template(`T${i}`));
    const side = preview_templates(many, "T20", ["T25"]);
    expect(side).toHaveLength(24);
    expect(side.slice(0, 3).map((t) => t.name)).toEqual(["T20", "T25", "T0"]);
    expect(side.filter((t) => t.name === "T20")).toHaveLength(1);
    expect(preview_templates(many, null, [])).toHaveLength(23);
  });
});

describe("review summary", () => {
  const engine = { source: "whisper", model: "base", apiKey: "" };
  const rows = (patch: Partial<BatchSettings>, files: BatchFile[] = [file()]) =>
    Object.fromEntries(
      review_blocks(files, { ...default_batch_settings("en"), ...patch }, engine, [template("Pop")]).flatMap((b) => b.rows),
    );

  it("lists what is switched on, or the plain defaults", () => {
    expect(rows({})).toMatchObject({
      Files: "1 to process",
      Options: "None",
      Template: "Default look",
      "Words per line": "Template's own",
      Position: "Template's own",
      "Clean-ups": "None",
      Frame: "Source",
      Sound: "Original sound",
      Cuts: "None",
      Format: "MP4 video, 1080p",
      Where: "Beside each file",
      "Subtitle files": "None",
    });
    const silent = file({ id: "s", info: clip("/m.mp4", { has_audio: false }) });
    expect(
      rows(
        {
          translate: true,
          keepFillers: true,
          vocabulary: "Zorblax, Quibbit",
          template: "Pop",
          wordsPerCaption: 2,
          position: "center",
          hideEmojis: true,
          closeGaps: true,
          reframe: "9:16",
          cleanup: { enhance: true, strength: "strong", hum: "60", boost: false, loudness: true, bleep: true },
          cutPauses: true,
          silence: { minPause: 0.8, padding: 0.1 },
          cutFillers: true,
          format: "webm",
          quality: "720",
          folder: "/out",
          subtitles: ["vtt", "srt"],
        },
        [file(), silent],
      ),
    ).toMatchObject({
      Files: "1 to process, 1 without sound skipped",
      Language: "English, translated to English",
      "Names and terms": "2 terms",
      Options: "Keep filler words",
      Template: "Pop",
      "Words per line": "2",
      Position: "center",
      "Clean-ups": "Hide emojis, Close gaps",
      Frame: "Reframed to 9:16",
      Sound: "Enhance voice (Strong), Remove hum 60 Hz, Loudness −14 LUFS, Bleep swear words",
      Cuts: "Pauses over 0.8 s, Filler words",
      Format: "WebM with alpha, 720p",
      Where: "/out",
      "Subtitle files": "WebVTT, SRT",
    });
  });
});

describe("results figures", () => {
  it.each<[string, Partial<BatchFile>[], boolean, number]>([
    ["nothing started", [{ status: "waiting" }, { status: "ready" }], false, 0],
    ["one done of two", [{ status: "done" }, { status: "waiting" }], false, 0.5],
    ["half an export", [{ status: "exporting", progress: 50 }], false, 0.7],
    // a step is not counted before it reports: a transcription at 0 % is no work done yet
    ["a transcription just begun, the other file failed", [{ status: "transcribing" }, { status: "failed" }], false, 0.5],
    ["half a transcription", [{ status: "transcribing", progress: 50 }], false, 0.2],
    ["half a transcription after the clean-up", [{ status: "transcribing", progress: 50 }], true, 0.25],
    ["a long file weighs more", [{ status: "done", info: clip("/v/a.mp4", { duration: 30 }) }, { status: "waiting", info: clip("/v/b.mp4", { duration: 10 }) }], false, 0.75],
  ])("%s", (_name, patches, cleans, fraction) => {
    expect(run_fraction(patches.map((p) => file(p)), cleans)).toBeCloseTo(fraction, 10);
  });

  it("guesses the time left only while running and past 2 %, and names it in the line", () => {
    expect(remaining_seconds(30, 0.25, true)).toBe(90);
    expect(remaining_seconds(30, 0.02, true)).toBeNull();
    expect(remaining_seconds(30, 0.5, false)).toBeNull();
    const files = [file({ status: "done" }), file({ id: "b", status: "exporting", progress: 0 })];
    expect(results_line(files, 60, 40)).toBe("1 of 2 done · 1:00 elapsed · about 0:40 left");
    expect(results_line([file({ status: "failed" }), ...files], 61, null)).toBe("1 of 3 done · 1 failed · 1:01 elapsed");
  });

  it("over a whole run the guessed end stays near the real one: no climb while a step works between its reports", () => {
    // Two 3-minute files: the local engine takes 47 s for each, reporting its percent every
    // 8 s or so once the audio is read; each export then takes 152 s. The run ends at 398 s.
    const TRANSCRIBE = 47;
    const EXPORT = 152;
    const END = 2 * (TRANSCRIBE + EXPORT);
    const state = (t: number, start: number): Partial<BatchFile> => {
      const s = t - start;
      if (s < 0) return { status: "waiting", progress: 0 };
      if (s < TRANSCRIBE) return { status: "transcribing", progress: s < 3 ? 0 : Math.min(100, Math.floor((s - 3) / 8) * 17) };
      if (s < TRANSCRIBE + EXPORT) return { status: "exporting", progress: Math.floor(((s - TRANSCRIBE) / EXPORT) * 100) };
      return { status: "done", progress: 100 };
    };
    let guess: TimeLeft | null = null;
    const ends: number[] = [];
    for (let t = 0; t < END; t++) {
      const files = [file({ id: "a", ...state(t, 0) }), file({ id: "b", ...state(t, TRANSCRIBE + EXPORT) })].map((f) => ({
        ...f,
        info: clip(f.path, { duration: 180 }),
      }));
      guess = next_time_left(guess, run_fraction(files), t, true);
      const left = time_left_now(guess, t);
      if (left !== null) ends.push(t + left);
    }
    expect(ends.length).toBeGreaterThan(END - 20);
    expect(Math.min(...ends)).toBeGreaterThan(END * 0.5);
    expect(Math.max(...ends)).toBeLessThan(END * 1.5);
  });

  it.each<[Partial<BatchFile>, string]>([
    [{ status: "ready" }, "Not run"],
    [{ status: "exporting", progress: 0 }, "Exporting"],
    [{ status: "exporting", progress: 42.4 }, "Exporting 42%"],
    [{ status: "cleaning", progress: 7 }, "Cleaning the sound 7%"],
    [{ status: "transcribing", progress: 50 }, "Transcribing 50%"],
    [{ status: "failed", error: "Encoder failed" }, "Failed: Encoder failed"],
    [{ status: "done", outputPath: "/out/talk_subtitled_1080p (2).mp4" }, "Done · talk_subtitled_1080p (2).mp4"],
  ])("row status %o", (patch, text) => {
    expect(result_status(file(patch))).toBe(text);
  });
});
