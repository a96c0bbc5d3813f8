// Subtitle files from the caption model: SRT, WebVTT and plain text here, ASS in ass.ts.
import { write_ass, type CaptionFitsFor } from "./ass";
import { cue_row_text, subtitle_cues, type FrameSize } from "./cues";
import { normalize_caption_style } from "./style";
import { filter_word_text, NO_TEXT_FILTERS, text_filters_from_style, type TextFilters } from "./text_filters";
import { mask_swear_word } from "./profanity";
import type { CaptionStyle, Word } from "./types";

const SHORTEST_CUE = 0.01;
const PARAGRAPH_PAUSE = 1.5;
const PARAGRAPH_WORDS = 120;

export type { FrameSize };
export type SubtitleFormatValue = "srt" | "vtt" | "ass" | "txt";

export interface SubtitleFormat {
  value: SubtitleFormatValue;
  label: string;
  note: string;
  extension: string;
}

export const SUBTITLE_FORMATS: readonly SubtitleFormat[] = [
  { value: "srt", label: "SRT", note: "Plain subtitles; YouTube, Premiere, every player", extension: "srt" },
  { value: "vtt", label: "WebVTT", note: "Subtitles for web players and HTML video", extension: "vtt" },
  { value: "ass", label: "ASS (styled)", note: "Your font, colours, outline and position, words lit as spoken", extension: "ass" },
  { value: "txt", label: "Plain text", note: "The transcript as paragraphs, no timings", extension: "txt" },
];

function pad(n: number, width: number): string {
  return String(n).padStart(width, "0");
}

/** hh:mm:ss followed by the separator and milliseconds. */
function clock_ms(seconds: number, separator: string): string {
  const ms = Math.max(0, Math.round(seconds * 1000));
  const h = Math.floor(ms / 3_600_000);
  const m = Math.floor(ms / 60_000) % 60;
  const s = Math.floor(ms / 1000) % 60;
  return `${pad(h, 2)}:${pad(m, 2)}:${pad(s, 2)}${separator}${pad(ms % 1000, 3)}`;
}

export const srt_time = (seconds: number): string => clock_ms(seconds, ",");
export const vtt_time = (seconds: number): string => clock_ms(seconds, ".");

export function write_srt(words: readonly Word[], wordsPerCaption: unknown, filters: TextFilters = NO_TEXT_FILTERS): string {
  if (words.length === 0) return "";
  const lines: string[] = [];
  let number = 0;
  for (const cue of subtitle_cues(words, wordsPerCaption, filters, 0)) {
    const text = cue_row_text(cue);
    if (text.length === 0) continue;
    number++;
    lines.push(String(number), `${srt_time(cue.start)} --> ${srt_time(cue.end)}`, text, "");
  }
  return lines.join("\n");
}

function vtt_escape(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function vtt_settings(style: Partial<CaptionStyle>): string {
  if (typeof style.y === "number" && Number.isFinite(style.y)) {
    return ` line:${Math.min(100, Math.max(0, Math.round(style.y)))}%`;
  }
  if (style.position === "top") return " line:5%";
  if (style.position === "center") return " line:50%";
  return "";
}

export function write_vtt(
  words: readonly Word[],
  style: CaptionStyle,
  filters: TextFilters = text_filters_from_style(style),
): string {
  const lines = ["WEBVTT", ""];
  const settings = vtt_settings(style);
  subtitle_cues(words, style.words_per_caption, filters, SHORTEST_CUE).forEach((cue, i) => {
    lines.push(String(i + 1), `${vtt_time(cue.start)} --> ${vtt_time(cue.end)}${settings}`, vtt_escape(cue_row_text(cue)), "");
  });
  return lines.join("\n");
}

const SENTENCE_END = /[.!?\u2026][\u0022\u0027\u201D\u2019)]*$/u;

/** The transcript as paragraphs; only the swear-word mask applies. */
export function write_txt(words: readonly Word[], filters: TextFilters = NO_TEXT_FILTERS): string {
  const paragraphs: string[][] = [];
  let current: string[] = [];
  words.forEach((w, i) => {
    const shown = (filters.profanity ? mask_swear_word(w.text) : w.text).trim().replace(/\s+/gu, " ");
    if (shown.length === 0) return;
    const prev = words[i - 1];
    if (current.length > 0 && prev) {
      const pause = w.start - prev.end >= PARAGRAPH_PAUSE;
      const long = current.length >= PARAGRAPH_WORDS && SENTENCE_END.test(prev.text.trim());
      if (pause || long) {
        paragraphs.push(current);
        current = [];
      }
    }
    current.push(shown);
  });
  if (current.length > 0) paragraphs.push(current);
  return paragraphs.map((p) => p.join(" ")).join("\n\n") + "\n";
}

/**
 * The file text of one subtitle format; an unknown format writes SRT. `fits` measures where the
 * export places each caption, so that an ASS file shows it there too.
 */
export function build_subtitles(format: string, words: readonly Word[], style: unknown, frame: FrameSize, fits: CaptionFitsFor | null = null): string {
  const s = normalize_caption_style(style);
  const filters = text_filters_from_style(s);
  switch (format) {
    case "vtt":
      return write_vtt(words, s, filters);
    case "ass":
      return write_ass(words, s, frame, filters, fits ? fits(words, s, frame) : null);
    case "txt":
      return write_txt(words, filters);
    default:
      return write_srt(words, s.words_per_caption, filters);
  }
}
