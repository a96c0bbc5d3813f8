// Texts and rules of the media panel: what the loaded file is, whether transcription can start,
// and the running time of a transcription.
import type { ReframeAspect, VideoInfo } from "../../../project/document";
import { audio_frame_presets } from "../../../shell/media";
import { engine_label } from "../../../shell/settings/settings_tables";

export const reframe_aspects: readonly ReframeAspect[] = ["9:16", "1:1", "4:5", "16:9"];

/** A cloud engine whose key is blank after trimming. */
export function needs_key(source: string, key: string): boolean {
  return source !== "whisper" && key.trim() === "";
}

/** "9s" below a minute, "1m 15s" from 60 s on. */
export function elapsed_text(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return s >= 60 ? `${Math.floor(s / 60)}m ${s % 60}s` : `${s}s`;
}

/** The staged file's name and its folder ("Ready to add" when the path has no folder part). */
export function staged_parts(path: string): { name: string; folder: string } {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const folder = cut < 0 ? "" : path.slice(0, cut);
  return { name: path.slice(cut + 1), folder: folder === "" ? "Ready to add" : folder };
}

/** "Audio · MP3", or "1920×1080 · 30 fps · H264". */
export function media_meta(info: VideoInfo): string {
  const codec = info.codec.toUpperCase();
  if (info.audio_only) return `Audio · ${codec}`;
  return `${info.width}×${info.height} · ${info.fps.toFixed(0)} fps · ${codec}`;
}

export function media_aspect(info: Pick<VideoInfo, "width" | "height">): string {
  if (info.height > info.width) return "9:16";
  return info.height === info.width ? "1:1" : "16:9";
}

/** The crop is narrower or lower than the source frame. */
export function is_cropped(info: VideoInfo): boolean {
  const crop = info.crop;
  if (!crop) return false;
  return crop.w < (info.source_width ?? info.width) || crop.h < (info.source_height ?? info.height);
}

export function pan_hint(info: VideoInfo): string {
  const narrower = info.crop !== undefined && info.crop.w < (info.source_width ?? info.width);
  return narrower ? "Left to right, or drag the picture in the preview" : "Top to bottom, or drag the picture in the preview";
}

/** The audio frame choice of the media's size, or null when none matches. */
export function audio_frame_choice(info: Pick<VideoInfo, "width" | "height">): string | null {
  return audio_frame_presets.find((p) => p.width === info.width && p.height === info.height)?.label ?? null;
}

/** "Groq needs an API key." */
export function key_warning(source: string): string {
  return `${engine_label(source).replace(/ API$/, "")} needs an API key.`;
}

export interface TranscribeButtonState {
  isTranscribing: boolean;
  cleaning: number | null;
  elapsed: number;
  hasWords: boolean;
}

/** The local engine's percent of a running transcription, and when it reported its first (ms). */
export interface TranscribeProgress {
  percent: number;
  startedAt: number;
}

export interface TranscribeProgressLine {
  label: string;
  value: string;
  /** The bar's fill; null when the engine gives no figure (the audio is still being read, or a cloud service works). */
  percent: number | null;
}

/**
 * The line over a running transcription's bar. The local engine gives a percent once the speech
 * audio is ready, and a time left from its pace since then; a cloud service gives no figure, so
 * the line says what it waits for and how long it has.
 */
export function transcribe_progress_line(
  source: string,
  progress: TranscribeProgress | null,
  elapsedSeconds: number,
  now: number,
): TranscribeProgressLine {
  if (source !== "whisper") return { label: `Waiting for ${engine_label(source)}`, value: elapsed_text(elapsedSeconds), percent: null };
  if (!progress) return { label: "Reading the audio", value: elapsed_text(elapsedSeconds), percent: null };
  const p = Math.round(progress.percent);
  let value = `${p}%`;
  if (p >= 5 && p < 100) {
    const spent = Math.max(0, now - progress.startedAt) / 1000;
    value += ` · about ${elapsed_text(Math.round((spent / p) * (100 - p)))} left`;
  }
  return { label: "Recognising the speech", value, percent: p };
}

export function transcribe_button_text(s: TranscribeButtonState): string {
  if (s.isTranscribing && s.cleaning !== null) return `Cleaning the sound… ${Math.round(s.cleaning)}%`;
  if (s.isTranscribing) return `Transcribing… ${elapsed_text(s.elapsed)}`;
  return s.hasWords ? "Transcribe again" : "Transcribe";
}
