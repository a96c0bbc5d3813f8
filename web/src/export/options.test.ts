import { describe, expect, it } from "vitest";
import {
  default_export_name,
  EXPORT_FORMATS,
  EXPORT_QUALITIES,
  is_transparent_format,
  language_name,
  output_size,
  resolution_label,
} from "./options";
import { build_prompt, FILLER_PROMPT, parse_vocabulary, vocabulary_budget, vocabulary_keyterms } from "./vocabulary";

describe("output_size", () => {
  it.each([
    ["the source size passes through, odd or not", 1921, 1081, "source", undefined, [1921, 1081, 1, false, false]],
    ["an odd source loses a pixel for mp4", 1921, 1081, "source", "mp4", [1920, 1080, 1920 / 1921, false, false]],
    ["an even source stays for mp4", 1920, 1080, "source", "mp4", [1920, 1080, 1, false, false]],
    ["an odd source stays for transparent formats", 1921, 1081, "source", "webm", [1921, 1081, 1, false, false]],
    ["downscale to 1080p", 1921, 1081, "1080", "mp4", [1920, 1080, 1080 / 1081, false, false]],
    ["portrait at 4K", 1080, 1920, "2160", undefined, [2160, 3840, 2, true, false]],
    ["a long strip is capped at 8192", 1000, 9000, "2160", undefined, [910, 8192, 8192 / 9000, false, true]],
    ["an unknown quality is source", 640, 480, "8k", undefined, [640, 480, 1, false, false]],
    ["no size keeps the source", 0, 0, "1080", undefined, [0, 0, 1, false, false]],
    ["a thin strip is capped on its long side", 1, 2000, "720", undefined, [4, 8192, 4.096, true, true]],
    ["a side never goes below 2 pixels", 1, 9000, "720", undefined, [2, 8192, 8192 / 9000, false, true]],
  ])("%s", (_n, width, height, quality, format, [w, h, scale, up, clamped]) => {
    const out = output_size({ width, height }, quality, format);
    expect([out.width, out.height, out.isUpscale, out.isClamped]).toEqual([w, h, up, clamped]);
    expect(out.scale).toBeCloseTo(scale as number, 9);
    expect(out.label).toBe(`${w} × ${h}`);
  });

  it.each([
    [3840, 2160, "4K"],
    [1440, 2560, "2K"],
    [1920, 1080, "1080p"],
    [1280, 720, "720p"],
    [640, 480, "480p"],
  ])("resolution_label of %d × %d is %s", (width, height, label) => {
    expect(resolution_label({ width, height })).toBe(label);
  });

  it("keeps the catalogues in menu order", () => {
    expect(EXPORT_QUALITIES.map((q) => q.label)).toEqual(["Source", "720p", "1080p", "2K", "4K"]);
    expect(EXPORT_FORMATS.map((f) => [f.value, f.extension])).toEqual([["mp4", "mp4"], ["prores", "mov"], ["webm", "webm"], ["png", null]]);
    expect(EXPORT_FORMATS.filter((f) => is_transparent_format(f.value)).length).toBe(3);
  });
});

describe("default_export_name", () => {
  it.each([
    ["/v/clip.final.mp4", "1080", "webm", "/v/clip.final_captions_1080p.webm"],
    ["/v/clip.final.mp4", "source", "png", "/v/clip.final_captions_png"],
    ["/v/clip.mov", "2160", "mp4", "/v/clip_subtitled_4K.mp4"],
    ["/v/clip.mov", "2160", undefined, "/v/clip_subtitled_4K.mp4"],
    ["/v/clip.mov", "source", "prores", "/v/clip_captions.mov"],
    ["/v/clip.mov", "999", "mp4", "/v/clip_subtitled_999.mp4"],
    ["/my.videos/clip", "source", "mp4", "/my.videos/clip_subtitled.mp4"],
    ["C:\\my.videos\\clip", "720", "mp4", "C:\\my.videos\\clip_subtitled_720p.mp4"],
    ["/v/clip.mov", "source", "gif", "/v/clip_subtitled.mp4"],
  ])("%s at %s as %s", (path, quality, format, expected) => {
    expect(default_export_name(path, quality, format)).toBe(expected);
  });
});

describe("vocabulary", () => {
  it.each([
    ["Alpha, beta; alpha", ["Alpha", "beta"]],
    ["  New   York \n\n\r\nLos\tAngeles,,;", ["New York", "Los Angeles"]],
    ["", []],
  ])("parse_vocabulary(%j)", (text, expected) => {
    expect(parse_vocabulary(text)).toEqual(expected);
  });

  it("stops at the first term that does not fit, even when a later one would", () => {
    const long = "x".repeat(600);
    expect(vocabulary_budget([long, "ok"])).toEqual({ used: [], dropped: 2 });
    const terms = ["a".repeat(248), "b".repeat(248), "c"];
    // 250 + 250 = 500 fits exactly; the next term would pass the budget.
    expect(vocabulary_budget(terms)).toEqual({ used: terms.slice(0, 2), dropped: 1 });
    expect(vocabulary_budget([])).toEqual({ used: [], dropped: 0 });
  });

  it("builds the prompt from the terms that fit and the filler prompt", () => {
    expect(vocabulary_keyterms("Lirvane\nwhisper.cpp")).toEqual(["Lirvane", "whisper.cpp"]);
    expect(build_prompt("Lirvane\nwhisper.cpp", false)).toBe("Glossary: Lirvane, whisper.cpp.");
    expect(build_prompt("Lirvane", true)).toBe(`Glossary: Lirvane. ${FILLER_PROMPT}`);
    expect(build_prompt("x".repeat(600), false)).toBeNull();
    expect(build_prompt("x".repeat(600), true)).toBe(FILLER_PROMPT);
  });

  it("names a language from the list, or gives the code back", () => {
    const list = [{ value: "de", name: "German" }];
    expect(language_name("de", list)).toBe("German");
    expect(language_name("xx", list)).toBe("xx");
  });
});
