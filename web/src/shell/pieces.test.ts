import { describe, expect, it } from "vitest";
import { is_media_file } from "./media";
import { language_option_name, language_options } from "./languages";
import { icon_names } from "./Icon";
import { parse_hex_entry, push_recent_colour } from "./ColorPicker";

describe("which files count as media", () => {
  it.each([
    ["C:\\Videos\\CLIP.MP4", true],
    ["/home/me/talk.OpUs", true],
    ["/home/me/song.flac", true],
    ["/home/me/notes.txt", false],
    ["/home/me/clip.mp4.zip", false],
    ["mp4", true],
    ["/home/me.d/mp4", false],
    ["/home/me/archive", false],
    ["", false],
  ])("%s -> %s", (path, expected) => {
    expect(is_media_file(path)).toBe(expected);
  });
});

describe("spoken languages", () => {
  it("lists auto first and then 100 distinct codes", () => {
    expect(language_options).toHaveLength(101);
    expect(language_options[0]).toEqual({ value: "auto", label: "Auto Detect", name: "Auto detect" });
    expect(new Set(language_options.map((o) => o.value)).size).toBe(101);
  });

  it.each([
    ["hi", "Hindi (हिंदी)"],
    ["es", "Spanish (Español)"],
    ["en", "English"],
    ["fa", "Persian/Farsi (فارسی)"],
    ["my", "Myanmar/Burmese (မြန်မာ)"],
  ])("the label of %s is %s", (code, label) => {
    expect(language_options.find((o) => o.value === code)?.label).toBe(label);
  });

  it("labels hold no emoji: flags and the globe draw as empty boxes on a desktop without a colour emoji font", () => {
    const emoji = /\p{Extended_Pictographic}|\p{Regional_Indicator}/u;
    expect(language_options.filter((o) => emoji.test(o.label)).map((o) => o.label)).toEqual([]);
  });

  it.each([
    ["jw", "Javanese"],
    ["haw", "Hawaiian"],
    ["xx", "xx"],
  ])("the name of %s is %s", (code, name) => {
    expect(language_option_name(code)).toBe(name);
  });
});

describe("icons", () => {
  it("has every glyph the screens name", () => {
    expect(icon_names).toHaveLength(57);
  });
});

describe("colour picker rules", () => {
  it.each([
    ["#1a2b3c", "#1a2b3c"],
    ["1a2b3c", "#1a2b3c"],
    ["  #ABCDEF ", "#ABCDEF"],
    ["12345", null],
    ["#12345g", null],
    ["", null],
  ])("typing %j commits %j", (text, expected) => {
    expect(parse_hex_entry(text)).toBe(expected);
  });

  it("keeps one entry per colour ignoring case, newest first, at most eight", () => {
    expect(push_recent_colour(["#FFFFFF", "#000000"], "#ffffff")).toEqual(["#ffffff", "#000000"]);
    const full = ["#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007", "#000008"];
    expect(push_recent_colour(full, "#000009")).toEqual(["#000009", ...full.slice(0, 7)]);
  });
});
