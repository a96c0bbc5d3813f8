/// <reference types="node" />
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, describe, expect, it } from "vitest";
import { ass_color, ass_font_name, ass_time, write_ass } from "./ass";
import { close_gap_end } from "./cues";
import { GOLDEN_FRAME, GOLDEN_STYLE, GOLDEN_WORDS } from "./golden/transcript";
import { normalize_caption_style } from "./style";
import { build_subtitles, srt_time, vtt_time, write_srt, write_txt, write_vtt } from "./subtitles";
import { NO_TEXT_FILTERS } from "./text_filters";
import type { Word } from "./types";

const run = promisify(execFile);
const golden = (ext: string) => readFileSync(new URL(`./golden/transcript.${ext}`, import.meta.url), "utf8");
const w = (text: string, start: number, end: number, extra: Partial<Word> = {}): Word => ({ text, start, end, confidence: 1, ...extra });

describe("golden subtitle files of one small transcript", () => {
  it.each(["srt", "vtt", "ass", "txt"])("%s", (format) => {
    expect(build_subtitles(format, GOLDEN_WORDS, GOLDEN_STYLE, GOLDEN_FRAME)).toBe(golden(format));
  });

  it("an unknown format writes SRT", () => {
    expect(build_subtitles("sub", GOLDEN_WORDS, GOLDEN_STYLE, GOLDEN_FRAME)).toBe(golden("srt"));
  });
});

describe("the ASS file in FFmpeg's ass filter", () => {
  const dir = mkdtempSync(join(tmpdir(), "lirvane-ass-"));
  const file = join(dir, "captions.ass");
  writeFileSync(file, build_subtitles("ass", GOLDEN_WORDS, GOLDEN_STYLE, GOLDEN_FRAME));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));
  const source = ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:s=1280x720:r=10:d=8"];

  it("renders a frame", async () => {
    await expect(run("ffmpeg", [...source, "-vf", `ass=filename=${file}`, "-frames:v", "1", "-f", "null", "-"])).resolves.toBeDefined();
  });

  /** Rows of the lit pixels of the frame at a time: [first, last], or null when nothing is drawn. */
  async function lit_rows(time: number): Promise<[number, number] | null> {
    const { stdout } = await run(
      "ffmpeg",
      [...source, "-vf", `trim=start=${time},ass=filename=${file}`, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
      { encoding: "buffer", maxBuffer: 1 << 24 },
    );
    expect(stdout.length).toBe(1280 * 720);
    let first = -1;
    let last = -1;
    for (let i = 0; i < stdout.length; i++) {
      if (stdout[i] > 128) {
        const row = Math.floor(i / 1280);
        if (first < 0) first = row;
        last = row;
      }
    }
    return first < 0 ? null : [first, last];
  }

  it.each([
    ["a bottom caption sits centred on its block at y 625", 0.5, 625],
    ["a caption with its own anchor sits at 20% of the height", 6.7, 144],
  ])("%s", async (_n, time, centre) => {
    const rows = await lit_rows(time);
    expect(rows).not.toBeNull();
    expect(Math.abs((rows![0] + rows![1]) / 2 - centre)).toBeLessThan(15);
  });

  it("draws nothing in a pause longer than the held gap", async () => {
    expect(await lit_rows(5)).toBeNull();
  });
});

describe("time formats", () => {
  it.each([
    [0, "00:00:00,000", "00:00:00.000", "0:00:00.00"],
    [59.9996, "00:01:00,000", "00:01:00.000", "0:01:00.00"],
    [3725.5, "01:02:05,500", "01:02:05.500", "1:02:05.50"],
    [-1, "00:00:00,000", "00:00:00.000", "0:00:00.00"],
    [1.006, "00:00:01,006", "00:00:01.006", "0:00:01.01"],
    [360000, "100:00:00,000", "100:00:00.000", "100:00:00.00"],
  ])("%d s", (t, srt, vtt, ass) => {
    expect([srt_time(t), vtt_time(t), ass_time(t)]).toEqual([srt, vtt, ass]);
  });
});

describe("subtitle writers", () => {
  it.each([
    ["write_srt", () => write_srt([], 3), ""],
    ["write_vtt", () => write_vtt([], normalize_caption_style({})), "WEBVTT\n"],
    ["write_txt", () => write_txt([]), "\n"],
  ])("%s of no words", (_n, make, expected) => {
    expect(make()).toBe(expected);
  });

  it("writes the ASS header and a final line feed for no words", () => {
    const text = write_ass([], normalize_caption_style({}), { width: 1920, height: 1080 });
    expect(text.endsWith("Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n")).toBe(true);
    expect(text).toContain("PlayResX: 1920\nPlayResY: 1080\n");
  });

  it("skips a caption of punctuation only and keeps the numbering consecutive", () => {
    const words = [w("one", 0, 1), w("...", 1, 2, { line_start: true }), w("!", 2, 3), w("two", 3, 4, { line_start: true })];
    const style = normalize_caption_style({ hide_punctuation: true });
    expect(build_subtitles("srt", words, style, GOLDEN_FRAME)).toBe(
      "1\n00:00:00,000 --> 00:00:01,000\none\n\n2\n00:00:03,000 --> 00:00:04,000\ntwo\n",
    );
    expect(build_subtitles("vtt", words, style, GOLDEN_FRAME)).toContain("\n2\n00:00:03.000 --> 00:00:04.000\ntwo\n");
    expect(build_subtitles("ass", words, style, GOLDEN_FRAME).match(/^Dialogue:/gm)?.length).toBe(2);
  });

  it("moves a row break from a hidden word to the next shown word", () => {
    const words = [w("a", 0, 1), w("—", 1, 2, { row_break: true }), w("b", 2, 3)];
    const style = normalize_caption_style({ hide_punctuation: true });
    expect(write_srt(words, 3, { ...NO_TEXT_FILTERS, punctuation: true })).toContain("\na\nb\n");
    expect(build_subtitles("ass", words, style, GOLDEN_FRAME)).toMatch(/}a\\N\{[^}]*}b\n$/);
  });

  it("writes white space inside a word as one space in every format", () => {
    const words = [w("new\n\tyork", 0, 1)];
    const style = normalize_caption_style({});
    for (const format of ["srt", "vtt", "ass", "txt"]) {
      const text = build_subtitles(format, words, style, GOLDEN_FRAME);
      expect(text).toContain("new york");
      expect(text).not.toMatch(/new\s{2,}|new\n|\t/);
    }
  });

  it.each([
    [{ y: 30.4 }, " line:30%"],
    [{ y: 130 }, " line:100%"],
    [{ y: -5 }, " line:0%"],
    [{ position: "top" }, " line:5%"],
    [{ position: "center" }, " line:50%"],
    [{ position: "bottom" }, ""],
  ])("VTT cue settings for %j", (style, settings) => {
    const text = write_vtt([w("a", 0, 1)], normalize_caption_style(style));
    expect(text.split("\n")[3]).toBe(`00:00:00.000 --> 00:00:01.000${settings}`);
  });

  it("escapes VTT markup and gives every VTT and ASS cue at least 10 ms", () => {
    const text = write_vtt([w("<b>&", 1, 1)], normalize_caption_style({}));
    expect(text).toBe("WEBVTT\n\n1\n00:00:01.000 --> 00:00:01.010\n&lt;b&gt;&amp;\n");
    expect(write_srt([w("x", 1, 1)], 3)).toContain("00:00:01,000 --> 00:00:01,000");
  });

  it.each([
    ["2.5 s later", 3.5, 1],
    ["exactly 2 s later", 3, 2.999],
    ["1 s later", 2, 1.999],
    ["overlapping", 0.5, 1],
    ["touching", 1, 1],
    ["absent", undefined, 1],
  ])("a caption ending at 1 s with the next one %s", (_n, next, expected) => {
    expect(close_gap_end(1, next)).toBeCloseTo(expected, 9);
  });

  it("starts a paragraph after a long pause or after 120 words at a sentence end", () => {
    expect(write_txt([w("a", 0, 1), w("b", 2.49, 3), w("c", 4.5, 5)])).toBe("a b\n\nc\n");
    const long = Array.from({ length: 125 }, (_, i) => w(i === 121 ? "end.”" : "x", i, i + 0.5));
    const paras = write_txt(long).split("\n\n");
    expect(paras.map((p) => p.trim().split(" ").length)).toEqual([122, 3]);
    expect(write_txt([w("fuck", 0, 1), w("...", 1, 2)], { ...NO_TEXT_FILTERS, profanity: true, punctuation: true })).toBe("f**k ...\n");
  });
});

describe("ASS details", () => {
  it.each([
    ["#FFFF00", 1, "&H0000FFFF"],
    ["ffff00", 1, "&H0000FFFF"],
    ["#f80", 1, "&H000088FF"],
    ["rgb(255, 0, 16)", 1, "&H001000FF"],
    ["rgba(255,0,0,0.5)", 1, "&H800000FF"],
    ["rgb(0 128 255 / 50%)", 1, "&H80FF8000"],
    ["#000000", 0.6, "&H66000000"],
    ["#000000", 0, "&HFF000000"],
    ["#000000", 3, "&H00000000"],
    ["not a colour", 1, "&H00FFFFFF"],
    ["#12345", 1, "&H00FFFFFF"],
  ])("ass_color(%j, %d)", (colour, alpha, expected) => {
    expect(ass_color(colour, alpha)).toBe(expected);
  });

  it("a card writes its colour as the outline with an opaque box", () => {
    const text = write_ass([], normalize_caption_style({ caption_bg_opacity: 0.6, font_size: 50 }), GOLDEN_FRAME);
    const fields = text.split("\n").find((l) => l.startsWith("Style:"))!.split(",");
    expect(fields[5]).toBe("&H66000000");
    expect(fields[15]).toBe("3");
    expect(fields[16]).toBe("9");
  });

  it("escapes font names in the style line and in the word tags", () => {
    expect(ass_font_name("Foo, Bar\\{x}")).toBe("Foo Bar x");
    expect(ass_font_name(" ")).toBe("Arial");
    const text = write_ass([w("a{b}\\c", 0, 1)], normalize_caption_style({ font_name: "Evil,Font}" }), GOLDEN_FRAME);
    expect(text).toContain("Style: Lirvane,Evil Font,");
    expect(text).toContain("\\fnEvil Font\\1c");
    expect(text).toContain("}a(b)/c\n");
  });

  it("applies letter case per role and leads in when the first word starts late", () => {
    const style = normalize_caption_style({ text_case: "upper", caption_layout: "accent_tail", accent_case: "lower", highlight_current_word: false });
    const words = [w("straße", 0.5, 1), w("ÉTÉ", 1, 1.5, { line_start: undefined })];
    const text = write_ass([{ ...words[0], start: 0.5 }, words[1]], style, GOLDEN_FRAME);
    const line = text.split("\n").find((l) => l.startsWith("Dialogue:"))!;
    expect(line).toContain("0:00:00.50,0:00:01.50");
    expect(line).not.toContain("\\t(");
    expect(line).toMatch(/}STRASSE\\N\{\\fs67.03\\fnArial\\1c&H0000FFFF\\i1\\b1\\k50}été$/);
  });
});

describe("row spacing in ASS", () => {
  it("an unset line gap stacks rows as the painter does, with the style table's default of 0", () => {
    const style = normalize_caption_style({ caption_layout: "two_line" });
    delete (style as Partial<typeof style>).line_gap;
    const words = [w("one", 0, 1), w("two", 1, 2)];
    // Rows of 70 px with no gap: block 140, bottom anchor at 1080 - 70, top 0.6 × 70 - 140.
    expect(write_ass(words, style, { width: 1080, height: 1080 })).toContain("{\\an5\\pos(540,982)}");
    const gapped = normalize_caption_style({ caption_layout: "two_line", line_gap: 0.1 });
    expect(write_ass(words, gapped, { width: 1080, height: 1080 })).toContain("{\\an5\\pos(540,979)}");
  });
});
