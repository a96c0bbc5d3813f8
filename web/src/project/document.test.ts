import { describe, expect, it } from "vitest";
import { default_caption_style } from "../captions";
import { cleanup_active, cleanup_key, DEFAULT_CLEANUP, normalize_cleanup, with_enhance } from "./cleanup";
import {
  meta_from_project,
  new_project_data,
  new_project_id,
  new_project_meta,
  normalize_project_data,
  normalize_project_meta,
  project_name_from_file,
  same_video_info,
  type VideoInfo,
} from "./document";
import { aspect_label, format_duration, format_relative_time, format_size } from "./format";

const video: VideoInfo = {
  path: "/v/a.mp4",
  filename: "a.mp4",
  width: 1080,
  height: 1920,
  duration: 12.5,
  file_size_mb: 3,
  fps: 30,
  codec: "h264",
  audio_only: false,
  has_audio: true,
};

describe("new projects", () => {
  it("makes ids from the time and a random number", () => {
    expect(new_project_id(36 ** 3, 0.5)).toBe("p-1000-i");
    expect(new_project_id(1_700_000_000_000, 0.123456789)).toMatch(/^p-[0-9a-z]{8}-[0-9a-z]{6}$/);
    expect(new_project_id()).not.toBe(new_project_id());
  });

  it.each([
    ["my_trip--final.mp4", "my trip final"],
    [".mp4", "Untitled project"],
    ["__.mov", "Untitled project"],
    ["clip.final.mov", "clip.final"],
    ["noext", "noext"],
    ["😀".repeat(100) + ".mp4", "😀".repeat(80)],
    ["a".repeat(79) + "😀b.mp4", "a".repeat(79) + "😀"],
  ])("project_name_from_file(%j)", (name, expected) => {
    expect(project_name_from_file(name)).toBe(expected);
  });

  it("starts a document and a summary with their defaults", () => {
    const data = new_project_data("p-1");
    expect(Object.keys(data)).toEqual([
      "version", "id", "videoInfo", "videoPath", "words", "pristineWords", "romanizedWords", "translatedWords",
      "translatedSentences", "romanizedTranslatedWords", "scriptMode", "language", "translationTargetLang", "style",
      "currentTime", "translateToEnglish", "cuts", "keepFillers", "cleanTranscribe", "audio",
    ]);
    expect(data.style).toEqual(default_caption_style);
    expect(data.style).not.toBe(default_caption_style);
    expect(data.audio).toEqual(DEFAULT_CLEANUP);
    const meta = new_project_meta("p-1", undefined, new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 6)));
    expect(meta).toMatchObject({ name: "Untitled project", createdAt: "2024-01-02T03:04:05.006Z", updatedAt: "2024-01-02T03:04:05.006Z", exportedAt: null });
  });
});

describe("normalize_project_data", () => {
  it.each([null, 5, "text", true, undefined])("reads %j as a fresh document", (value) => {
    expect(normalize_project_data(value, "p-9")).toEqual(new_project_data("p-9"));
  });

  it("forces the folder's id and keeps unknown keys and stored fields", () => {
    const out = normalize_project_data({ id: "other", videoPath: "/v/a.mp4", language: "de", future: { a: 1 }, version: 3 }, "p-1");
    expect(out.id).toBe("p-1");
    expect(out.videoPath).toBe("/v/a.mp4");
    expect(out.language).toBe("de");
    expect(out.version).toBe(3);
    expect((out as unknown as Record<string, unknown>).future).toEqual({ a: 1 });
  });

  it("repairs cuts, lists, flags, style and sound options", () => {
    const out = normalize_project_data(
      {
        cuts: [{ start: 1, end: 2 }, { start: 1.5, end: 3 }, { start: 4 }, null, { start: "5", end: 6 }],
        words: "nope",
        pristineWords: 7,
        translatedWords: {},
        keepFillers: "yes",
        cleanTranscribe: true,
        style: { font_size: 90, font_color: 7 },
        audio: { strength: "max", hum: "60", bleep: 1 },
        currentTime: "4",
        version: "2",
      },
      "p-1",
    );
    expect(out.cuts).toEqual([{ start: 1, end: 3 }]);
    expect(out.words).toEqual([]);
    expect(out.pristineWords).toBeNull();
    expect(out.translatedWords).toEqual([]);
    expect([out.keepFillers, out.cleanTranscribe]).toEqual([false, true]);
    expect(out.style).toEqual({ ...default_caption_style, font_size: 90 });
    expect(out.audio).toEqual({ ...DEFAULT_CLEANUP, hum: "60" });
    expect([out.currentTime, out.version]).toEqual([0, 1]);
  });

  it("repairs damaged words so one bad entry cannot break preview or export", () => {
    const good = { text: "fine", start: 1, end: 2, confidence: 0.5, hero: true };
    const out = normalize_project_data(
      {
        words: [
          good,
          42,
          null,
          ["a", 1, 2, 0.5],
          { text: 12, start: 3, end: 2.5, confidence: 7 },
          { start: Infinity, end: "x", confidence: -1, hero: false, row_break: 1, line_start: true },
          { text: "s", start: 1, end: 2, confidence: 0.5, line_style: { font_size: "big", font_color: "#FFF" }, line_pos: { x: 1 } },
          { text: "p", start: 1, end: 2, confidence: 0.5, line_style: [1], line_pos: { x: 1, y: 2 } },
        ],
        pristineWords: [{ text: "p", start: 0, end: 1 }],
      },
      "p-1",
    );
    expect(out.words[0]).toBe(good);
    expect(out.words.slice(1)).toEqual([
      { text: "12", start: 3, end: 3, confidence: 1 },
      { text: "", start: 0, end: 0, confidence: 0, line_start: true },
      { text: "s", start: 1, end: 2, confidence: 0.5, line_style: { font_color: "#FFF" } },
      { text: "p", start: 1, end: 2, confidence: 0.5, line_pos: { x: 1, y: 2 } },
    ]);
    expect(out.pristineWords).toEqual([{ text: "p", start: 0, end: 1, confidence: 0.9 }]);
  });

  it("hands back a sound word list itself", () => {
    const words = [{ text: "a", start: 0, end: 1, confidence: 1 }];
    expect(normalize_project_data({ words }, "p").words).toBe(words);
  });
});

describe("summaries", () => {
  it("normalises a stored summary over the defaults with the folder's id", () => {
    expect(normalize_project_meta("x", "p-2").id).toBe("p-2");
    const meta = normalize_project_meta({ id: "p-9", name: "Trip", wordCount: 3 }, "p-2");
    expect(meta).toMatchObject({ id: "p-2", name: "Trip", wordCount: 3, language: "auto", exportedAt: null });
  });

  it("refreshes the summary from the document, keeping name and times", () => {
    const meta = { ...new_project_meta("p-1", "Trip", new Date(0)), exportedAt: "1999-01-01T00:00:00.000Z" };
    const data = {
      ...new_project_data("p-1"),
      videoInfo: video,
      videoPath: video.path,
      language: "fr",
      words: [{ text: "a", start: 0, end: 1, confidence: 1 }],
      translatedWords: [{ text: "b", start: 0, end: 1, confidence: 1 }],
    };
    const now = new Date(Date.UTC(2025, 5, 1));
    expect(meta_from_project(data, meta, now)).toEqual({
      ...meta,
      updatedAt: "2025-06-01T00:00:00.000Z",
      videoPath: "/v/a.mp4",
      videoFilename: "a.mp4",
      durationSeconds: 12.5,
      width: 1080,
      height: 1920,
      wordCount: 1,
      language: "fr",
      hasTranslation: true,
    });
    const bare = meta_from_project(new_project_data("p-1"), { ...meta, width: 640, videoFilename: "old.mp4" }, now);
    expect([bare.width, bare.videoFilename, bare.hasTranslation, bare.name]).toEqual([640, "old.mp4", false, "Trip"]);
  });

  it("compares media by path, size, length and frame rate", () => {
    expect(same_video_info(video, { ...video, codec: "hevc", background: "#000000" })).toBe(true);
    for (const change of [{ path: "/b" }, { width: 1 }, { height: 1 }, { duration: 1 }, { fps: 25 }]) {
      expect(same_video_info(video, { ...video, ...change })).toBe(false);
    }
    expect(same_video_info(null, video)).toBe(false);
  });
});

describe("sound clean-up options", () => {
  it.each([
    [null, DEFAULT_CLEANUP],
    [{ enhance: 1, strength: "max", hum: 50 }, DEFAULT_CLEANUP],
    [{ enhance: true, strength: "strong", hum: "50", boost: true, loudness: true, bleep: true }, { enhance: true, strength: "strong", hum: "50", boost: true, loudness: true, bleep: true }],
  ])("normalize_cleanup(%j)", (value, expected) => {
    expect(normalize_cleanup(value)).toEqual(expected);
  });

  it.each([
    [{}, false, "-|off|-|-"],
    [{ bleep: true }, false, "-|off|-|-"],
    [{ enhance: true }, true, "medium|off|-|-"],
    [{ strength: "light" }, false, "-|off|-|-"],
    [{ hum: "60" }, true, "-|60|-|-"],
    [{ boost: true, loudness: true }, true, "-|off|b|l"],
  ])("%j is active %j with key %s", (value, active, key) => {
    const c = normalize_cleanup(value);
    expect(cleanup_active(c)).toBe(active);
    expect(cleanup_key(c)).toBe(key);
  });

  it("switches the denoiser on without touching the stored options", () => {
    const c = normalize_cleanup({ strength: "light" });
    expect(with_enhance(c)).toEqual({ ...c, enhance: true });
    expect(c.enhance).toBe(false);
  });
});

describe("formatters", () => {
  it.each([
    [NaN, "0:00"],
    [-3, "0:00"],
    [0.4, "0:00"],
    [59.5, "1:00"],
    [61, "1:01"],
    [3599.4, "59:59"],
    [3600, "1:00:00"],
    [3725, "1:02:05"],
  ])("format_duration(%d)", (s, expected) => {
    expect(format_duration(s)).toBe(expected);
  });

  it.each([
    [0, "0 KB"],
    [Infinity, "0 KB"],
    [10, "1 KB"],
    [1536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [1_572_864, "1.5 MB"],
  ])("format_size(%d)", (bytes, expected) => {
    expect(format_size(bytes)).toBe(expected);
  });

  const now = Date.UTC(2024, 5, 15, 12, 0, 0);
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const MIN = 60_000;
  it.each([
    ["garbage", "unknown"],
    [ago(30_000), "just now"],
    [ago(-10 * MIN), "just now"],
    [ago(5 * MIN), "5 min ago"],
    [ago(59.9 * MIN), "59 min ago"],
    [ago(60 * MIN), "1 hr ago"],
    [ago(23.9 * 60 * MIN), "23 hr ago"],
    [ago(47 * 60 * MIN), "yesterday"],
    [ago(49 * 60 * MIN), "2 days ago"],
    [ago(6.9 * 24 * 60 * MIN), "6 days ago"],
  ])("format_relative_time(%s)", (iso, expected) => {
    expect(format_relative_time(iso, now)).toBe(expected);
  });

  it("writes an old time as a date", () => {
    const text = format_relative_time("2020-03-04T10:00:00.000Z", now);
    expect(text).toContain("2020");
    expect(text).not.toMatch(/ago|yesterday/);
  });

  it.each([
    [0, 100, "—"],
    [undefined, 100, "—"],
    [1080, 1920, "9:16"],
    [500, 500, "1:1"],
    [1920, 1080, "16:9"],
  ])("aspect_label(%j, %j)", (w, h, expected) => {
    expect(aspect_label(w, h)).toBe(expected);
  });
});
