// The styled ASS writer: one style line from the project style, and per cue the caption's rows
// and roles as the painter lays them out, with each word lit while it is spoken. Sizes are written
// so that a subtitle renderer draws the glyphs as large as the caption canvas does, and each
// caption sits where the export places it.
import { FONT_VERTICAL_METRICS } from "./font_metrics";
import { caption_line_gap, layout_for, row_centres, type WordRole } from "./layouts";
import { kept_row_breaks } from "./model";
import { effective_caption_style, has_anchor } from "./style";
import { subtitle_cues, type FrameSize, type SubtitleCue } from "./cues";
import { text_filters_from_style, type TextFilters } from "./text_filters";
import type { Caption, CaptionStyle, Word } from "./types";

const SHORTEST_CUE = 0.01;

/** The face the caption canvas falls back to for a family it does not have. */
const FALLBACK_FAMILY = "Arial";

/**
 * Where the export draws one caption: the uniform scale s and the shift that map a point p of the
 * caption as laid out around its anchor to s p + (tx, ty), as the painter's title-safe fit does.
 */
export interface CaptionFit {
  s: number;
  tx: number;
  ty: number;
}

/** The export's fit of a caption, or null to place it at its own anchor. */
export type CaptionFitOf = (caption: Caption) => CaptionFit | null;

/** Measures the export's fit of every caption of these words in this style on a frame of this size. */
export type CaptionFitsFor = (words: readonly Word[], style: CaptionStyle, frame: FrameSize) => CaptionFitOf;

/** A number with at most two decimals, without trailing zeros. */
function ass_number(v: number): string {
  return String(Math.round(v * 100) / 100);
}

interface VerticalMetrics {
  em: number;
  /** What a subtitle renderer sizes the font by: the ascent plus the descent is the font size. */
  ascent: number;
  descent: number;
  /** How far the painter's reference text reaches above and below the baseline. */
  inkAscent: number;
  inkDescent: number;
}

/** A family's vertical metrics in font units (exact name first, then ignoring case); the canvas's fallback face's otherwise. */
function vertical_metrics(family: string): VerticalMetrics {
  let m = FONT_VERTICAL_METRICS[family];
  if (!m) {
    const lower = family.toLowerCase();
    m = Object.entries(FONT_VERTICAL_METRICS).find(([name]) => name.toLowerCase() === lower)?.[1] ?? FONT_VERTICAL_METRICS[FALLBACK_FAMILY];
  }
  const [em, ascent, descent, inkAscent, inkDescent] = m;
  return { em, ascent, descent, inkAscent, inkDescent };
}

/**
 * The ASS font size at which a subtitle renderer draws `family` as large as the caption canvas
 * draws it at `emSize` pixels. The canvas sizes the em square; the renderer sizes the font's line
 * height (the OS/2 win ascent + descent), which is larger than the em in most fonts.
 */
export function ass_font_size(family: string, emSize: number): number {
  const m = vertical_metrics(family);
  const height = m.ascent + m.descent;
  return m.em > 0 && height > 0 ? (emSize * height) / m.em : emSize;
}

/**
 * How far below the point \pos gives a renderer puts the baselines of these rows, minus how far
 * below the anchor the painter puts them, averaged over the rows (per row its largest face, and
 * the stroke width `stroke`). A renderer stacks the rows by their line heights and centres the
 * stack on the point; the painter centres each row's reference text in a box 1.2 em tall at the
 * row's centre.
 */
function baseline_offset(rows: readonly { family: string; size: number }[], centres: readonly number[], stroke: number): number {
  if (rows.length === 0) return 0;
  const k = Math.max(0, stroke);
  const px = rows.map(({ family, size }) => {
    const m = vertical_metrics(family);
    const u = m.em > 0 ? size / m.em : 0;
    return { size, ascent: m.ascent * u, descent: m.descent * u, inkAscent: m.inkAscent * u, inkDescent: m.inkDescent * u };
  });
  const total = px.reduce((sum, r) => sum + r.ascent + r.descent, 0);
  let top = -total / 2;
  let sum = 0;
  px.forEach((r, i) => {
    const ink = r.inkAscent + r.inkDescent;
    const box = Math.max(1.2 * r.size, ink + k);
    const painted = (centres[i] ?? 0) - box / 2 + k / 2 + r.inkAscent + Math.max(0, (1.2 * r.size - ink) / 2);
    sum += top + r.ascent - painted;
    top += r.ascent + r.descent;
  });
  return sum / px.length;
}

/**
 * The ASS border width for the canvas's stroke width: the canvas strokes the glyph's outline
 * centred on it and fills over the inner half, while the border is drawn wholly outside the glyph.
 */
export function ass_border(strokeWidth: number): number {
  return Math.max(0, strokeWidth) / 2;
}

function clamp01(v: number): number {
  return Math.min(1, Math.max(0, v));
}

function channel(part: string): number | null {
  const m = /^([+-]?\d*\.?\d+)(%?)$/.exec(part);
  if (!m) return null;
  const v = Number(m[1]);
  return Math.round(Math.min(255, Math.max(0, m[2] ? (v / 100) * 255 : v)));
}

function alpha_part(part: string): number | null {
  const m = /^([+-]?\d*\.?\d+)(%?)$/.exec(part);
  if (!m) return null;
  return clamp01(m[2] ? Number(m[1]) / 100 : Number(m[1]));
}

/** Red, green, blue (0 to 255) and opacity of "#rgb", "#rrggbb", "rgb()" or "rgba()"; null when unreadable. */
export function read_colour(colour: string): { r: number; g: number; b: number; a: number } | null {
  const text = colour.trim();
  const hex = /^#?([0-9a-f]{6}|[0-9a-f]{3})$/i.exec(text);
  if (hex) {
    const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d).join("") : hex[1];
    const n = parseInt(digits, 16);
    return { r: (n >> 16) & 255, g: (n >> 8) & 255, b: n & 255, a: 1 };
  }
  const fn = /^rgba?\(([^)]*)\)$/i.exec(text);
  if (!fn) return null;
  const parts = fn[1].trim().split(/\s*[,/]\s*|\s+/).filter((p) => p.length > 0);
  if (parts.length !== 3 && parts.length !== 4) return null;
  const rgb = parts.slice(0, 3).map(channel);
  const a = parts.length === 4 ? alpha_part(parts[3]) : 1;
  if (rgb.some((v) => v === null) || a === null) return null;
  return { r: rgb[0]!, g: rgb[1]!, b: rgb[2]!, a };
}

function hex2(n: number): string {
  return n.toString(16).toUpperCase().padStart(2, "0");
}

/** "&H" + alpha + blue + green + red; white when the colour cannot be read. */
export function ass_color(colour: string | undefined, alpha = 1): string {
  const c = read_colour(colour ?? "") ?? { r: 255, g: 255, b: 255, a: 1 };
  const opacity = clamp01(alpha) * c.a;
  return `&H${hex2(Math.round((1 - opacity) * 255))}${hex2(c.b)}${hex2(c.g)}${hex2(c.r)}`;
}

/** A font name that cannot break the style line's fields or an override block. */
export function ass_font_name(name: string | undefined): string {
  const clean = (name ?? "").replace(/[,\\{}\r\n]+/g, " ").replace(/\s+/g, " ").trim();
  return clean.length > 0 ? clean : "Arial";
}

function ass_escape(text: string): string {
  return text.replace(/\\/g, "/").replace(/\{/g, "(").replace(/\}/g, ")");
}

/** h:mm:ss.cc from whole centiseconds; negative times become 0. */
export function ass_time(seconds: number): string {
  const cs = Math.max(0, Math.round(seconds * 100));
  const h = Math.floor(cs / 360_000);
  const m = Math.floor(cs / 6000) % 60;
  const s = Math.floor(cs / 100) % 60;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${h}:${pad(m)}:${pad(s)}.${pad(cs % 100)}`;
}

interface RoleLook {
  size: number;
  font: string;
  colour: string;
  italic: boolean;
  weight: string;
  letterCase: string;
}

function role_look(s: CaptionStyle, role: WordRole): RoleLook {
  if (role === "hero") {
    return {
      size: Math.round(s.font_size * (s.hero_scale ?? 1.6)),
      font: ass_font_name(s.hero_font || s.font_name),
      colour: ass_color(s.hero_color ?? s.highlight_color),
      italic: s.hero_italic ?? s.font_italic,
      weight: s.hero_weight ?? s.font_weight,
      letterCase: s.hero_case ?? s.text_case,
    };
  }
  if (role === "accent") {
    return {
      size: Math.round(s.font_size * (s.accent_scale ?? 0.85)),
      font: ass_font_name(s.accent_font || s.font_name),
      colour: ass_color(s.accent_color ?? s.highlight_color),
      italic: s.accent_italic ?? true,
      weight: s.accent_weight,
      letterCase: s.accent_case,
    };
  }
  return {
    size: Math.round(s.font_size),
    font: ass_font_name(s.font_name),
    colour: ass_color(s.font_color),
    italic: s.font_italic,
    weight: s.font_weight,
    letterCase: s.text_case,
  };
}

function apply_case(text: string, letterCase: string): string {
  if (letterCase === "upper") return text.toLocaleUpperCase();
  if (letterCase === "lower") return text.toLocaleLowerCase();
  return text;
}

function anchor_of(s: CaptionStyle, frame: FrameSize): { x: number; y: number } {
  if (has_anchor(s)) return { x: (s.x! / 100) * frame.width, y: (s.y! / 100) * frame.height };
  const k = Math.min(frame.width, frame.height) / 1080;
  if (s.position === "top") return { x: frame.width / 2, y: 50 * k };
  if (s.position === "center") return { x: frame.width / 2, y: frame.height / 2 };
  return { x: frame.width / 2, y: frame.height - 70 * k };
}

function dialogue_text(cue: SubtitleCue, project: CaptionStyle, frame: FrameSize, fitOf: CaptionFitOf | null): string {
  const s = effective_caption_style(project, cue.caption.words[0]);
  const fit = fitOf?.(cue.caption) ?? { s: 1, tx: 0, ty: 0 };
  const breaks = kept_row_breaks(cue.caption.words, cue.kept);
  const kept: Word[] = cue.kept.map((i, j) => {
    const w = cue.caption.words[i];
    if (breaks[j] === (w.row_break === true)) return w;
    const copy = { ...w };
    if (breaks[j]) copy.row_break = true;
    else delete copy.row_break;
    return copy;
  });
  const rows = layout_for(s.caption_layout)(kept, s);

  // Times inside the event count from its start as written, in whole centiseconds.
  const eventStart = Math.max(0, Math.round(cue.start * 100)) * 10;
  const fromStart = (t: number) => Math.max(0, Math.round(t * 1000) - eventStart);

  const word_block = (j: number, role: WordRole): string => {
    const w = kept[j];
    const look = role_look(s, role);
    const lit = s.highlight_current_word && role === "normal";
    // The export lights a word from its start time on and up to its end time inclusive. A
    // transform \t(t1,t2) still shows the old colour at t1, so the lighting one ends at the
    // word's start (a word starting with the cue is lit from the cue's first frame) and the
    // dimming one starts at the word's end.
    const a = lit ? fromStart(w.start) : 0;
    const colour = lit && a === 0 ? ass_color(s.highlight_color) : look.colour;
    let tags = `\\fs${ass_number(fit.s * ass_font_size(look.font, look.size))}\\fn${look.font}\\1c${colour}\\i${look.italic ? 1 : 0}\\b${look.weight === "normal" ? 0 : 1}`;
    if (lit) {
      const b = Math.max(a, fromStart(Math.min(w.end, cue.end)));
      if (a > 0) tags += `\\t(${a - 1},${a},\\1c${ass_color(s.highlight_color)})`;
      tags += `\\t(${b},${b + 1},\\1c${ass_color(s.font_color)})`;
    }
    const next = j + 1 < kept.length ? kept[j + 1].start : cue.end;
    tags += `\\k${Math.max(1, Math.round(100 * (next - w.start)))}`;
    return `{${tags}}${ass_escape(apply_case(cue.texts[j], look.letterCase))}`;
  };

  const body = rows.map((row) => row.map((slot) => word_block(slot.wordIndex, slot.role)).join(" ")).join("\\N");
  const leadIn = kept[0].start > cue.start ? `{\\k${Math.round(100 * (kept[0].start - cue.start))}}` : "";

  const anchor = anchor_of(s, frame);
  const heights = rows.map((row) => Math.max(...row.map((slot) => role_look(s, slot.role).size)));
  const stack = row_centres(heights, s.font_size, caption_line_gap(s), s.position, has_anchor(s));
  // the point whose stack of rows puts each row's baseline where the painter draws it, on average
  const faces = rows.map((row) => {
    const size = Math.max(...row.map((slot) => role_look(s, slot.role).size));
    const slot = row.find((r) => role_look(s, r.role).size === size) ?? row[0];
    return { family: role_look(s, slot.role).font, size };
  });
  const y = anchor.y - baseline_offset(faces, stack.centres, s.outline_size);
  const x = fit.s * anchor.x + fit.tx;
  const border = fit.s === 1 || s.caption_bg_opacity > 0 ? "" : `\\bord${ass_number(fit.s * ass_border(s.outline_size))}`;
  return `{\\an5\\pos(${Math.round(x)},${Math.round(fit.s * y + fit.ty)})${border}}${leadIn}${body}`;
}

/**
 * The ASS file of the words in the style for a frame of this size. `fitOf` gives the export's fit
 * of each caption into the title-safe area; without it every caption sits at its own anchor.
 */
export function write_ass(
  words: readonly Word[],
  style: CaptionStyle,
  frame: FrameSize,
  filters: TextFilters = text_filters_from_style(style),
  fitOf: CaptionFitOf | null = null,
): string {
  const card = style.caption_bg_opacity > 0;
  const styleLine = [
    "Style: Lirvane",
    ass_font_name(style.font_name),
    ass_number(ass_font_size(ass_font_name(style.font_name), style.font_size)),
    ass_color(style.font_color),
    ass_color(style.font_color),
    card ? ass_color(style.caption_bg_color, style.caption_bg_opacity) : ass_color(style.outline_color),
    ass_color("#000000", 0),
    style.font_weight === "normal" ? 0 : -1,
    style.font_italic ? -1 : 0,
    0, 0, 100, 100, 0, 0,
    card ? 3 : 1,
    card ? Math.round(0.18 * style.font_size) : ass_number(ass_border(style.outline_size)),
    0, 5, 0, 0, 0, 1,
  ].join(",");
  const lines = [
    "[Script Info]",
    "; Made with Lirvane",
    "ScriptType: v4.00+",
    `PlayResX: ${frame.width}`,
    `PlayResY: ${frame.height}`,
    "ScaledBorderAndShadow: yes",
    "WrapStyle: 2",
    "YCbCr Matrix: TV.709",
    "",
    "[V4+ Styles]",
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding",
    styleLine,
    "",
    "[Events]",
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
  ];
  for (const cue of subtitle_cues(words, style.words_per_caption, filters, SHORTEST_CUE)) {
    lines.push(`Dialogue: 0,${ass_time(cue.start)},${ass_time(cue.end)},Lirvane,,0,0,0,,${dialogue_text(cue, style, frame, fitOf)}`);
  }
  return lines.join("\n") + "\n";
}
