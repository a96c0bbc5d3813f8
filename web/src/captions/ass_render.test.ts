/// <reference types="node" />
// The written ASS file drawn by FFmpeg's ass filter (libass) with the bundled fonts, measured
// against what the caption canvas draws for the same style: glyph height, outline width and the
// moment each word lights up.
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { write_ass } from "./ass";
import { FONT_VERTICAL_METRICS } from "./font_metrics";
import { normalize_caption_style } from "./style";
import type { CaptionStyle, Word } from "./types";

const run = promisify(execFile);
const repo = fileURLToPath(new URL("../../../", import.meta.url));
const fontsDir = join(repo, "build", "fonts");
const W = 1280;
const H = 720;

const dir = mkdtempSync(join(tmpdir(), "lirvane-ass-render-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const w = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 1 });

/** The frame at `time` (seconds) of the ASS text drawn over black, as RGB bytes. */
async function render(ass: string, time: number): Promise<Buffer> {
  const file = join(dir, `f${Math.random().toString(36).slice(2)}.ass`);
  writeFileSync(file, ass);
  const { stdout } = await run(
    "ffmpeg",
    [
      "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `color=c=black:s=${W}x${H}:r=10:d=4`,
      "-vf", `trim=start=${time},ass=filename=${file}:fontsdir=${fontsDir}`, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-",
    ],
    { encoding: "buffer", maxBuffer: 1 << 24 },
  );
  expect(stdout.length).toBe(W * H * 3);
  return stdout;
}

/** First and last rows holding a pixel that passes `hit`, or null. */
function rows_where(frame: Buffer, hit: (r: number, g: number, b: number) => boolean): [number, number] | null {
  let first = -1;
  let last = -1;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = 3 * (y * W + x);
      if (hit(frame[i], frame[i + 1], frame[i + 2])) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return first < 0 ? null : [first, last];
}

const height = (rows: [number, number] | null) => (rows ? rows[1] - rows[0] + 1 : 0);
const bright = (r: number, g: number, b: number) => r + g + b > 3 * 128;

/** Units per em and the height of the letter H's outline, in font units, read from each bundled font file. */
async function letter_heights(families: string[]): Promise<Map<string, { em: number; cap: number }>> {
  const script = [
    "import sys, json",
    "from fontTools.ttLib import TTFont",
    "from fontTools.pens.boundsPen import BoundsPen",
    "out = {}",
    "for family, path in json.loads(sys.argv[1]).items():",
    "    f = TTFont(path); gs = f.getGlyphSet(); pen = BoundsPen(gs)",
    "    gs[f.getBestCmap()[ord('H')]].draw(pen)",
    "    out[family] = {'em': f['head'].unitsPerEm, 'cap': pen.bounds[3] - pen.bounds[1]}",
    "print(json.dumps(out))",
  ].join("\n");
  const files = Object.fromEntries(families.map((f) => [f, join(fontsDir, f.replace(/[^A-Za-z0-9]/g, "") + ".ttf")]));
  const { stdout } = await run("/usr/bin/python3", ["-c", script, JSON.stringify(files)]);
  return new Map(Object.entries(JSON.parse(stdout) as Record<string, { em: number; cap: number }>));
}

// Families whose line height ranges from near the em (Squada One, 1.06 em) to far beyond it (Bangers, 1.76 em).
const FAMILIES = ["Inter", "Anton", "Bangers", "Luckiest Guy", "Montserrat", "Squada One", "Roboto Medium", "Bebas Neue"];

function plain_style(family: string, extra: Partial<CaptionStyle> = {}): CaptionStyle {
  return normalize_caption_style({
    font_name: family, font_size: 80, font_weight: "normal", outline_size: 0, position: "center",
    highlight_current_word: false, words_per_caption: 3, ...extra,
  });
}

describe("the ASS file drawn by libass with the bundled fonts", () => {
  let caps = new Map<string, { em: number; cap: number }>();
  beforeAll(async () => {
    expect(existsSync(join(fontsDir, "Inter.ttf")), `the bundled fonts are built into ${fontsDir}`).toBe(true);
    caps = await letter_heights(FAMILIES);
  });

  it.each(FAMILIES)("%s: the letters are as tall as the canvas draws them at the same size, within 3 %%", async (family) => {
    const { em, cap } = caps.get(family)!;
    const canvas = (80 * cap) / em;
    const drawn = height(rows_where(await render(write_ass([w("HHH", 0, 2)], plain_style(family), { width: W, height: H }), 1), bright));
    expect(Math.abs(drawn - canvas) / canvas, `${family}: libass ${drawn} px, canvas ${canvas.toFixed(1)} px`).toBeLessThan(0.03);
  });

  it.each([4, 10])("an outline of stroke width %d reaches half of it past the glyph on each side, as the canvas's stroke does", async (stroke) => {
    const style = (outline: number) => plain_style("Inter", { outline_size: outline, outline_color: "#808080" });
    const lit = (r: number, g: number, b: number) => r + g + b > 3 * 40;
    const bare = height(rows_where(await render(write_ass([w("HHH", 0, 2)], style(0), { width: W, height: H }), 1), lit));
    const outlined = height(rows_where(await render(write_ass([w("HHH", 0, 2)], style(stroke), { width: W, height: H }), 1), lit));
    expect(Math.abs(outlined - bare - stroke), `outline adds ${outlined - bare} px to the height`).toBeLessThanOrEqual(1.5);
  });

  it.each([
    ["the first word on the cue's first frame", 1.0, 0],
    ["the second word on the frame at its start", 1.5, 1],
    ["the third word on the frame at its start", 2.0, 2],
  ])("lights %s", async (_n, time, lit) => {
    const style = plain_style("Inter", { highlight_current_word: true, font_color: "#FFFFFF", highlight_color: "#FF0000" });
    // one word a row, so each word's rows tell which word is red
    const words: Word[] = [w("HI", 1.0, 1.4), { ...w("HI", 1.5, 1.9), row_break: true }, { ...w("HI", 2.0, 2.4), row_break: true }];
    const frame = await render(write_ass(words, style, { width: W, height: H }), time);
    const red = rows_where(frame, (r, g, b) => r > 200 && g < 60 && b < 60);
    const white = rows_where(frame, (r, g, b) => r > 200 && g > 200 && b > 200);
    const all = rows_where(frame, (r, g, b) => r + g + b > 3 * 60);
    expect(red, "a red word").not.toBeNull();
    expect(white, "white words").not.toBeNull();
    const band = (all![1] - all![0] + 1) / 3;
    const row_of = (y: number) => Math.min(2, Math.floor((y - all![0]) / band));
    expect([row_of(red![0]), row_of(red![1])]).toEqual([lit, lit]);
  });
});

describe("the font metrics table", () => {
  it("holds every bundled family's vertical metrics as its font file gives them", async () => {
    const { stdout } = await run("/usr/bin/python3", [join(repo, "src", "bundled_fonts", "font_metrics.py"), fontsDir]);
    const rows = [...stdout.matchAll(/^ {2}"([^"]+)": \[(-?\d+(?:, -?\d+){4})\],$/gm)];
    expect(rows.length).toBeGreaterThan(60);
    for (const [, family, values] of rows) {
      expect([family, FONT_VERTICAL_METRICS[family]]).toEqual([family, values.split(", ").map(Number)]);
    }
  });
});
