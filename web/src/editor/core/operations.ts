// The rules of the editor's long operations, apart from the code that runs them: the transcription
// request and its result, media information merged with a new probe, the export path and job phases, and subtitle files.
import {
  SUBTITLE_FORMATS,
  build_subtitles,
  keep_ranges,
  remap_words,
  type CaptionFitsFor,
  type CaptionStyle,
  type Cut,
  type SubtitleFormat,
  type Word,
} from "../../captions";
import { CANCELLED, default_export_name, export_format, type ExportFormatOption, type ExportRecord, type OutputFormat } from "../../export";
import { build_prompt, vocabulary_keyterms } from "../../export/vocabulary";
import type { VideoInfo } from "../../project/document";
import { apply_reframe } from "../../project/reframe";
import type { DialogFilter, SaveDialogOptions } from "../../bridge/desktop";
import type { ConfirmOptions } from "../../shell/confirm";
import type { Settings } from "../../shell/settings/settings";
import { NO_DELAY, type EditState, type EditToast } from "./state";
import { deep_copy } from "./undo_history";

export interface TranscriptionInput {
  settings: Pick<Settings, "source" | "vocabulary">;
  activeModel: string;
  transcribeKey: string;
  language: string;
  translateToEnglish: boolean;
  keepFillers: boolean;
  /** The media file, or the cleaned sound when the project cleans before transcribing. */
  audioPath: string;
}

export interface CommandCall {
  command: string;
  args: Record<string, unknown>;
}

/** The native command and its arguments for one transcription. */
export function transcription_call(input: TranscriptionInput): CommandCall {
  const prompt = build_prompt(input.settings.vocabulary, input.keepFillers);
  if (input.settings.source !== "whisper") {
    return {
      command: "transcribe_cloud",
      args: {
        videoPath: input.audioPath,
        provider: input.settings.source,
        apiKey: input.transcribeKey,
        language: input.language,
        model: input.activeModel,
        prompt,
        keyterms: vocabulary_keyterms(input.settings.vocabulary),
        fillerWords: input.keepFillers,
      },
    };
  }
  return {
    command: "transcribe_whisper",
    args: {
      videoPath: input.audioPath,
      model: input.activeModel,
      language: input.language,
      translate: input.translateToEnglish,
      prompt,
    },
  };
}

export interface TranscribedState extends EditState {
  translationTargetLang: string;
}

/** A new transcript replaces every script variant; the undo history is left alone. */
export function apply_transcription<S extends TranscribedState>(s: S, words: Word[]): { state: S; toast: EditToast } {
  return {
    state: {
      ...s,
      words,
      pristineWords: deep_copy(words),
      romanizedWords: [],
      translatedWords: [],
      translatedSentences: [],
      romanizedTranslatedWords: [],
      translationTargetLang: "",
      scriptMode: "native",
      selectedCaption: null,
      delay: NO_DELAY,
    },
    toast: { type: "success", message: `${words.length} words ready. Pick a look in Templates on the right.` },
  };
}

export const transcription_failed = (error: unknown): string => `Transcription failed: ${String(error)}`;

export const AUDIO_BACKGROUND = "#111114";

/** A fresh probe laid over the stored description, keeping the user's frame and reframe. */
export function merge_video_info(fresh: VideoInfo, previous: VideoInfo | null | undefined): VideoInfo {
  if (fresh.audio_only) {
    if (previous?.audio_only) {
      return { ...fresh, width: previous.width, height: previous.height, background: previous.background ?? AUDIO_BACKGROUND };
    }
    return { ...fresh, background: AUDIO_BACKGROUND };
  }
  if (previous && !previous.audio_only && previous.reframe) return apply_reframe(fresh, previous.reframe);
  return fresh;
}

const last_separator = (path: string) => Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
const file_name = (path: string) => path.slice(last_separator(path) + 1);

/** The save dialog's default path: the default name, inside the export folder when one is set. */
export function export_default_path(
  mediaPath: string,
  settings: Pick<Settings, "exportQuality" | "exportFolder">,
  format: string,
): string {
  const name = default_export_name(mediaPath, settings.exportQuality, format);
  if (!settings.exportFolder) return name;
  return settings.exportFolder + (name.includes("\\") ? "\\" : "/") + file_name(name);
}

export function export_dialog_options(format: ExportFormatOption, defaultPath: string): SaveDialogOptions {
  if (format.extension === null) return { title: "Name the folder for the PNG frames", defaultPath };
  return { title: `Export ${format.label}`, defaultPath, filters: [{ name: format.label, extensions: [format.extension] }] };
}

/** "." + the extension unless the path already ends with it, whatever its case. */
export function with_export_extension(path: string, format: ExportFormatOption): string {
  if (format.extension === null) return path;
  const ext = `.${format.extension}`;
  return path.toLowerCase().endsWith(ext.toLowerCase()) ? path : path + ext;
}

/**
 * A path in one spelling: repeated separators, "." and ".." folded, no trailing separator. The
 * comparison of an export with its source uses it, so two spellings of one file are caught
 * while files whose names differ only in case stay different.
 */
export function lexical_canonical_path(path: string): string {
  const absolute = path.startsWith("/");
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length > 0 && parts[parts.length - 1] !== "..") parts.pop();
      else if (!absolute) parts.push("..");
      continue;
    }
    parts.push(part);
  }
  const joined = parts.join("/");
  return absolute ? `/${joined}` : joined || ".";
}

/** The folder of a path: everything before its last separator. */
export function folder_of(path: string): string {
  const at = last_separator(path);
  return at < 0 ? "" : path.slice(0, at);
}

export const PNG_FOLDER_EXISTS =
  "A file or folder with that name already exists. Choose a new name for the frames folder.";
export const EXPORT_IS_SOURCE = "Choose a different name — the export cannot replace its own source video.";

export interface ExportPathIo {
  exists: (path: string) => Promise<boolean>;
  /** Resolves a path to its canonical spelling; the lexical form when none is given. */
  canonical?: (path: string) => Promise<string>;
  /** Asks whether an existing file may be replaced. */
  confirmReplace: (path: string) => Promise<boolean>;
}

export type ExportPathCheck =
  | { ok: true; path: string; /** The folder to store as the setting, or null to leave it. */ folder: string | null }
  | { ok: false; error: string | null };

async function exists_or_false(io: ExportPathIo, path: string): Promise<boolean> {
  try {
    return await io.exists(path);
  } catch {
    return false;
  }
}

/**
 * The picked path made final: the extension added first, so the overwrite question covers the
 * name actually written (the dialog only asked about the picked one), then the checks that refuse
 * a taken frames folder and the source video itself.
 */
export async function check_export_path(
  picked: string,
  format: ExportFormatOption,
  mediaPath: string,
  exportFolder: string | null,
  io: ExportPathIo,
): Promise<ExportPathCheck> {
  const path = with_export_extension(picked, format);
  if (format.extension === null && (await exists_or_false(io, path))) return { ok: false, error: PNG_FOLDER_EXISTS };
  const canonical = io.canonical ?? (async (p: string) => lexical_canonical_path(p));
  const [a, b] = await Promise.all([canonical(path).catch(() => lexical_canonical_path(path)), canonical(mediaPath).catch(() => lexical_canonical_path(mediaPath))]);
  if (a === b) return { ok: false, error: EXPORT_IS_SOURCE };
  if (path !== picked && (await exists_or_false(io, path)) && !(await io.confirmReplace(path))) {
    return { ok: false, error: null };
  }
  const folder = folder_of(path);
  return { ok: true, path, folder: folder !== "" && folder !== exportFolder ? folder : null };
}

export function replace_confirmation(path: string): ConfirmOptions {
  return {
    title: `Replace "${file_name(path)}"?`,
    message: "A file with that name already exists. Exporting replaces it.",
    confirmLabel: "Replace",
    cancelLabel: "Cancel",
    variant: "danger",
  };
}

export const save_dialog_failed = (error: unknown): string => `Could not open the save dialog: ${String(error)}`;

export function export_job_started(outputPath: string, format: string, now: number): ExportRecord {
  return { phase: "rendering", outputPath, format: export_format(format).value as OutputFormat, startedAt: now };
}

export function export_job_done(job: ExportRecord, now: number): ExportRecord {
  return { ...job, phase: "done", finishedAt: now };
}

/** A cancelled export closes the dialog (null); any other failure shows its message. */
export function export_job_failed(job: ExportRecord, error: unknown): ExportRecord | null {
  const message = error instanceof Error ? error.message || String(error) : String(error);
  if (message === CANCELLED) return null;
  return { ...job, phase: "error", message };
}

export const CLEANUP_FAILED_FOR_EXPORT =
  "Cleaning the sound failed. Try it again in the Audio tab, or switch the cleanup off to export.";
export const CLEANUP_RUNNING_FOR_EXPORT = "The sound is still being cleaned in the Audio tab. Export when it finishes.";

export interface SubtitlePlan {
  format: SubtitleFormat;
  text: string;
  dialog: { defaultPath: string; filters: DialogFilter[] };
}

export function subtitle_format(value: string): SubtitleFormat {
  return SUBTITLE_FORMATS.find((f) => f.value === value) ?? SUBTITLE_FORMATS[0];
}

/**
 * The subtitle text and its save dialog; with cuts the words are timed on the cut video. The
 * dialog opens where the video export's does: the folder of the last export, else the media's.
 */
export function subtitle_plan(
  value: string,
  words: Word[],
  style: CaptionStyle,
  info: VideoInfo | null,
  cuts: readonly Cut[],
  exportFolder: string | null = null,
  fits: CaptionFitsFor | null = null,
): SubtitlePlan {
  const format = subtitle_format(value);
  const fps = info && info.fps > 0 ? info.fps : 30;
  const timed = info && cuts.length > 0 ? remap_words(words, keep_ranges(cuts, info.duration, fps)) : words;
  const frame = { width: info?.width || 1920, height: info?.height || 1080 };
  const text = build_subtitles(format.value, timed, style, frame, fits);
  const base = info ? file_name(info.path).replace(/\.[^.]*$/u, "") || file_name(info.path) : "subtitles";
  const name = `${base}${format.value === "txt" ? "_transcript" : ""}.${format.extension}`;
  // Either folder ends with its separator here, so the name follows directly.
  const sep = info?.path.includes("\\") ? "\\" : "/";
  const folder = exportFolder
    ? exportFolder.replace(/[\\/]+$/u, "") + sep
    : info
      ? info.path.slice(0, last_separator(info.path) + 1)
      : "";
  const defaultPath = folder + name;
  return { format, text, dialog: { defaultPath, filters: [{ name: format.label, extensions: [format.extension] }] } };
}

export const subtitles_saved = (format: SubtitleFormat, path: string): string =>
  `${format.value === "txt" ? "Transcript" : "Subtitles"} saved to ${path}`;
export const subtitles_failed = (format: SubtitleFormat, error: unknown): string =>
  `${format.label} export failed: ${String(error)}`;
