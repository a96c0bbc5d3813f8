// The batch settings: one record for every file of a run, kept in local storage and repaired on
// every read so that a stale or hand-edited entry can never break a run.
import { DEFAULT_SILENCE, SUBTITLE_FORMATS, type SilenceSettings, type SubtitleFormatValue } from "../captions";
import { EXPORT_FORMATS, EXPORT_QUALITIES, type ExportQualityValue, type OutputFormat } from "../export";
import { DEFAULT_CLEANUP, normalize_cleanup, type CleanupOptions } from "../project/cleanup";
import { is_reframe_aspect } from "../project/reframe";
import { audio_frame_presets } from "../shell/media";
import { parse_stored_json, read_storage, write_storage } from "../shell/settings/storage";

export const BATCH_SETTINGS_KEY = "lirvane_batch_settings";

export type BatchPosition = "top" | "center" | "bottom";

export interface BatchSettings {
  language: string;
  /** Local engine only: translate the speech to English. */
  translate: boolean;
  keepFillers: boolean;
  /** Transcribe from a denoised copy of the sound. */
  cleanTranscribe: boolean;
  vocabulary: string;
  /** Template or user preset name; null: the default look. */
  template: string | null;
  /** Null: the template's own count; else 1 to 12. */
  wordsPerCaption: number | null;
  /** Null: the template's place. */
  position: BatchPosition | null;
  hidePunctuation: boolean;
  hideEmojis: boolean;
  maskProfanity: boolean;
  addEmojis: boolean;
  closeGaps: boolean;
  /** "source" or a reframe aspect label. */
  reframe: string;
  /** Frame label for audio-only files. */
  audioFrame: string;
  audioBackground: string;
  cleanup: CleanupOptions;
  cutPauses: boolean;
  silence: SilenceSettings;
  cutFillers: boolean;
  format: OutputFormat;
  quality: ExportQualityValue;
  /** The resolution was picked in the batch; until then the run follows the Settings default. */
  qualityChosen: boolean;
  /** Null: each export beside its source; else one absolute output folder. */
  folder: string | null;
  subtitles: SubtitleFormatValue[];
}

export function default_batch_settings(language = "auto", vocabulary = ""): BatchSettings {
  return {
    language,
    translate: false,
    keepFillers: false,
    cleanTranscribe: false,
    vocabulary,
    template: null,
    wordsPerCaption: null,
    position: null,
    hidePunctuation: false,
    hideEmojis: false,
    maskProfanity: false,
    addEmojis: false,
    closeGaps: false,
    reframe: "source",
    audioFrame: "9:16",
    audioBackground: "#101014",
    cleanup: { ...DEFAULT_CLEANUP },
    cutPauses: false,
    silence: { ...DEFAULT_SILENCE },
    cutFillers: false,
    format: "mp4",
    quality: "1080",
    qualityChosen: false,
    folder: null,
    subtitles: [],
  };
}

/** The run's resolution: the one picked in the batch, else the Settings default export resolution. */
export function with_default_quality(settings: BatchSettings, defaultQuality: unknown): BatchSettings {
  if (settings.qualityChosen) return settings;
  const quality = EXPORT_QUALITIES.find((q) => q.value === defaultQuality)?.value;
  return quality && quality !== settings.quality ? { ...settings, quality } : settings;
}

const BOOL_FIELDS = [
  "translate",
  "keepFillers",
  "cleanTranscribe",
  "hidePunctuation",
  "hideEmojis",
  "maskProfanity",
  "addEmojis",
  "closeGaps",
  "cutPauses",
  "cutFillers",
] as const;

const POSITIONS: readonly string[] = ["top", "center", "bottom"];

/** A path from the root; "C:\x" or "\\server" are relative names on this system. */
export function is_absolute_path(path: string): boolean {
  return path.startsWith("/");
}

function repair_silence(value: unknown): SilenceSettings {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const number = (x: unknown, fallback: number) => (typeof x === "number" && Number.isFinite(x) && x >= 0 ? x : fallback);
  return { minPause: number(v.minPause, DEFAULT_SILENCE.minPause), padding: number(v.padding, DEFAULT_SILENCE.padding) };
}

/** The stored value laid over the defaults, with every field it cannot use put back to its default. */
export function normalize_batch_settings(value: unknown, defaults: BatchSettings): BatchSettings {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return defaults;
  const v = value as Record<string, unknown>;
  const out: BatchSettings = { ...defaults };
  for (const field of BOOL_FIELDS) if (typeof v[field] === "boolean") out[field] = v[field];
  if (typeof v.language === "string" && v.language !== "") out.language = v.language;
  if (typeof v.vocabulary === "string") out.vocabulary = v.vocabulary;
  if (typeof v.template === "string" || v.template === null) out.template = v.template;
  if (v.wordsPerCaption === null) out.wordsPerCaption = null;
  else if (typeof v.wordsPerCaption === "number" && Number.isInteger(v.wordsPerCaption))
    out.wordsPerCaption = v.wordsPerCaption >= 1 && v.wordsPerCaption <= 12 ? v.wordsPerCaption : null;
  if (v.position === null || (typeof v.position === "string" && POSITIONS.includes(v.position)))
    out.position = v.position as BatchPosition | null;
  out.reframe = v.reframe === "source" || is_reframe_aspect(v.reframe) ? (v.reframe as string) : "source";
  if (audio_frame_presets.some((f) => f.label === v.audioFrame)) out.audioFrame = v.audioFrame as string;
  // The export draws only "#" and six hexadecimal digits; anything else would fail every audio file.
  if (typeof v.audioBackground === "string" && /^#[0-9a-fA-F]{6}$/.test(v.audioBackground))
    out.audioBackground = v.audioBackground;
  out.cleanup = normalize_cleanup(v.cleanup ?? defaults.cleanup);
  out.silence = repair_silence(v.silence);
  out.format = EXPORT_FORMATS.find((f) => f.value === v.format)?.value ?? defaults.format;
  out.quality = EXPORT_QUALITIES.find((q) => q.value === v.quality)?.value ?? defaults.quality;
  out.qualityChosen = v.qualityChosen === true && out.quality === v.quality;
  out.folder = typeof v.folder === "string" && is_absolute_path(v.folder) ? v.folder : null;
  const known = (f: unknown): f is SubtitleFormatValue => SUBTITLE_FORMATS.some((s) => s.value === f);
  out.subtitles = Array.isArray(v.subtitles) ? [...new Set(v.subtitles.filter(known))] : [];
  return out;
}

/** The stored settings; missing or unreadable storage gives the defaults. */
export function parse_batch_settings(text: string | null, language: string, vocabulary: string): BatchSettings {
  const defaults = default_batch_settings(language, vocabulary);
  if (text === null) return defaults;
  try {
    return normalize_batch_settings(parse_stored_json(text), defaults);
  } catch {
    return defaults;
  }
}

export function load_batch_settings(language: string, vocabulary: string): BatchSettings {
  return parse_batch_settings(read_storage(BATCH_SETTINGS_KEY), language, vocabulary);
}

/** Saved after every change; a failed save is ignored. */
export function save_batch_settings(settings: BatchSettings): void {
  write_storage(BATCH_SETTINGS_KEY, JSON.stringify(settings));
}
