// Export catalogues and names: output resolutions and the frame size they give, output formats
// with their extensions, and the default path of an export.

export type ExportQualityValue = "source" | "720" | "1080" | "1440" | "2160";
export type OutputFormat = "mp4" | "prores" | "webm" | "png";

export interface ExportQuality {
  value: ExportQualityValue;
  label: string;
  note: string;
  /** Short side of the output in pixels; null keeps the source size. */
  short: number | null;
}

export const EXPORT_QUALITIES: readonly ExportQuality[] = [
  { value: "source", label: "Source", note: "Same as the original", short: null },
  { value: "720", label: "720p", note: "HD — smallest file", short: 720 },
  { value: "1080", label: "1080p", note: "Full HD — best for social", short: 1080 },
  { value: "1440", label: "2K", note: "QHD — sharper text", short: 1440 },
  { value: "2160", label: "4K", note: "UHD — large files, slow", short: 2160 },
];

export interface ExportFormatOption {
  value: OutputFormat;
  label: string;
  note: string;
  /** File extension; null for the PNG sequence, which is a folder. */
  extension: string | null;
}

export const EXPORT_FORMATS: readonly ExportFormatOption[] = [
  { value: "mp4", label: "MP4 video", note: "Captions burned into the video", extension: "mp4" },
  { value: "prores", label: "ProRes 4444", note: "Transparent captions (.mov) for Premiere, Final Cut, DaVinci", extension: "mov" },
  { value: "webm", label: "WebM with alpha", note: "Transparent captions, small file, for the web", extension: "webm" },
  { value: "png", label: "PNG sequence", note: "Transparent captions, one image per frame, in a folder", extension: null },
];

export const LONG_SIDE_LIMIT = 8192;

/** The catalogue row of a quality value; an unknown value is "source". */
export function export_quality(value: string): ExportQuality {
  return EXPORT_QUALITIES.find((q) => q.value === value) ?? EXPORT_QUALITIES[0];
}

/** The catalogue row of a format value; an unknown value is "mp4". */
export function export_format(value: string): ExportFormatOption {
  return EXPORT_FORMATS.find((f) => f.value === value) ?? EXPORT_FORMATS[0];
}

export interface OutputSize {
  width: number;
  height: number;
  /** Output ÷ source. */
  scale: number;
  isUpscale: boolean;
  /** The long side was capped at the limit. */
  isClamped: boolean;
  label: string;
}

const even = (v: number) => Math.max(2, Math.round(v / 2) * 2);
const label_of = (w: number, h: number) => `${w} × ${h}`;

/**
 * The frame size of an export at a quality. The source size passes through unchanged, except that
 * an mp4 (whose encoder refuses odd sizes) drops an odd pixel row or column.
 */
export function output_size(info: { width: number; height: number }, quality: string, format?: string): OutputSize {
  const { width, height } = info;
  const q = export_quality(quality);
  const short = Math.min(width, height);
  if (q.short === null || !(short > 0)) {
    if (format === "mp4" && short > 0 && (width % 2 !== 0 || height % 2 !== 0)) {
      const w = Math.max(2, Math.floor(width / 2) * 2);
      const h = Math.max(2, Math.floor(height / 2) * 2);
      return { width: w, height: h, scale: w / width, isUpscale: false, isClamped: false, label: label_of(w, h) };
    }
    return { width, height, scale: 1, isUpscale: false, isClamped: false, label: label_of(width, height) };
  }
  const wanted = q.short / short;
  let s = wanted;
  const long = Math.max(width, height);
  if (long * s > LONG_SIDE_LIMIT) s = LONG_SIDE_LIMIT / long;
  const w = even(width * s);
  const h = even(height * s);
  return { width: w, height: h, scale: s, isUpscale: s > 1.001, isClamped: s < wanted - 0.001, label: label_of(w, h) };
}

/** The tags a resolution choice shows: "upscaled" past the source's size, "capped" at the size limit. */
export function size_tags(size: Pick<OutputSize, "isUpscale" | "isClamped">): string[] {
  return [...(size.isUpscale ? ["upscaled"] : []), ...(size.isClamped ? ["capped"] : [])];
}

/** The name of a media's own resolution class by its short side. */
export function resolution_label(info: { width: number; height: number }): string {
  const short = Math.min(info.width, info.height);
  if (short >= 2160) return "4K";
  if (short >= 1440) return "2K";
  if (short >= 1080) return "1080p";
  if (short >= 720) return "720p";
  return `${short}p`;
}
export { resolution_label as source_quality_label };

/** Every format but mp4 holds the captions alone, on a transparent picture. */
export function is_transparent_format(format: string): boolean {
  return format !== "mp4";
}

/** The path without the extension of its last component; dots in folder names stay. */
export function strip_extension(path: string): string {
  const slash = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const dot = path.lastIndexOf(".");
  return dot > slash ? path.slice(0, dot) : path;
}

/** "clip.mp4" at 1080p as webm gives "clip_captions_1080p.webm"; a PNG sequence gets a folder name. */
export function default_export_name(path: string, quality: string, format = "mp4"): string {
  const f = export_format(format);
  let suffix = f.value === "mp4" ? "_subtitled" : "_captions";
  if (quality !== "source") suffix += `_${EXPORT_QUALITIES.find((q) => q.value === quality)?.label ?? quality}`;
  const base = strip_extension(path) + suffix;
  return f.extension === null ? `${base}_png` : `${base}.${f.extension}`;
}

export interface LanguageEntry {
  value: string;
  name: string;
}

/** The English name of a language code from the settings' language list, or the code itself. */
export function language_name(code: string, languages: readonly LanguageEntry[]): string {
  return languages.find((l) => l.value === code)?.name ?? code;
}
