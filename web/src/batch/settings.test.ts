import { describe, expect, it } from "vitest";
import { DEFAULT_CLEANUP } from "../project/cleanup";
import { default_batch_settings, is_absolute_path, parse_batch_settings } from "./settings";

const defaults = default_batch_settings("de", "Lirvane");

describe("stored batch settings are repaired on load", () => {
  it.each<[string, unknown, Partial<ReturnType<typeof default_batch_settings>>]>([
    ["a relative output folder is dropped", { folder: "exports/out" }, { folder: null }],
    ["a dot-relative folder is dropped", { folder: "./out" }, { folder: null }],
    ["an absolute folder is kept", { folder: "/home/ana/out" }, { folder: "/home/ana/out" }],
    ["a drive-letter folder is a relative name here and is dropped", { folder: "D:\\Clips" }, { folder: null }],
    ["a folder that is not text is dropped", { folder: 7 }, { folder: null }],
    ["an unknown format falls back to mp4", { format: "gif" }, { format: "mp4" }],
    ["a known format is kept", { format: "png" }, { format: "png" }],
    ["an unknown quality falls back to 1080", { quality: "480" }, { quality: "1080" }],
    ["a known quality is kept", { quality: "source" }, { quality: "source" }],
    ["a quality picked in the batch stays picked", { quality: "720", qualityChosen: true }, { quality: "720", qualityChosen: true }],
    ["an unknown picked quality is not a pick", { quality: "480", qualityChosen: true }, { quality: "1080", qualityChosen: false }],
    ["an unknown reframe is source", { reframe: "3:2" }, { reframe: "source" }],
    ["a reframe aspect is kept", { reframe: "4:5" }, { reframe: "4:5" }],
    ["unknown subtitle formats are removed", { subtitles: ["srt", "sub", "txt", "srt"] }, { subtitles: ["srt", "txt"] }],
    ["subtitles that are not a list are empty", { subtitles: "srt" }, { subtitles: [] }],
    ["a partial silence is laid over the default", { cutPauses: true, silence: { minPause: 1.5 } }, { cutPauses: true, silence: { minPause: 1.5, padding: 0.12 } }],
    ["a broken silence is the default", { silence: "long" }, { silence: { minPause: 0.6, padding: 0.12 } }],
    ["an out-of-range word count is the template's", { wordsPerCaption: 40 }, { wordsPerCaption: null }],
    ["a word count in range is kept", { wordsPerCaption: 5 }, { wordsPerCaption: 5 }],
    ["an unknown position is the template's", { position: "left" }, { position: null }],
    ["the stored language replaces the default", { language: "fr" }, { language: "fr", vocabulary: "Lirvane" }],
    ["an unknown audio frame keeps 9:16", { audioFrame: "2:1" }, { audioFrame: "9:16" }],
    ["an audio background colour is kept", { audioBackground: "#A0b1C2" }, { audioBackground: "#A0b1C2" }],
    ["an audio background the export cannot draw is the default", { audioBackground: "red" }, { audioBackground: "#101014" }],
    ["a short audio background is the default", { audioBackground: "#fff" }, { audioBackground: "#101014" }],
  ])("%s", (_name, stored, expected) => {
    const loaded = parse_batch_settings(JSON.stringify(stored), "de", "Lirvane");
    expect(loaded).toEqual({ ...defaults, ...expected });
  });

  it("repairs the clean-up through the project's normaliser and keeps the bleep", () => {
    const loaded = parse_batch_settings(
      JSON.stringify({ cleanup: { enhance: true, strength: "extreme", hum: "60", bleep: true } }),
      "de",
      "",
    );
    expect(loaded.cleanup).toEqual({ ...DEFAULT_CLEANUP, enhance: true, hum: "60", bleep: true });
  });

  it.each([
    ["nothing stored", null],
    ["unreadable JSON", "{not json"],
    ["a list instead of a record", "[1,2]"],
    ["a bare number", "12"],
  ])("gives the defaults for %s", (_name, text) => {
    expect(parse_batch_settings(text, "de", "Lirvane")).toEqual(defaults);
  });

  it("takes language and vocabulary defaults from the settings store", () => {
    const loaded = parse_batch_settings("{}", "auto", "Acme, Zorblax");
    expect(loaded.language).toBe("auto");
    expect(loaded.vocabulary).toBe("Acme, Zorblax");
    expect(loaded.cleanup).toEqual(DEFAULT_CLEANUP);
  });

  it("keeps a full stored record unchanged", () => {
    const stored = {
      ...defaults,
      language: "es",
      translate: true,
      cutFillers: true,
      template: "Bold Pop",
      position: "top",
      folder: "/tmp/out/",
      subtitles: ["vtt", "ass"],
      cleanup: { ...DEFAULT_CLEANUP, boost: true },
    };
    expect(parse_batch_settings(JSON.stringify(stored), "de", "")).toEqual(stored);
  });
});

describe("absolute paths", () => {
  it.each([
    ["/videos", true],
    ["/", true],
    ["C:\\videos", false],
    ["c:/videos", false],
    ["\\\\server\\share", false],
    ["videos", false],
    ["~/videos", false],
    ["C:videos", false],
    ["", false],
  ])("%s is absolute: %s", (path, expected) => {
    expect(is_absolute_path(path)).toBe(expected);
  });
});
