// The batch screen's rules and texts, apart from React: its steps and which may be opened, the
// file lines, the template lists, the review summary and the figures of the results view.
import { SUBTITLE_FORMATS, type Cut } from "../captions";
import { export_format, export_quality, output_size, size_tags } from "../export";
import { vocabulary_keyterms } from "../export/vocabulary";
import { STRENGTH_OPTIONS, cleanup_active } from "../project/cleanup";
import { format_duration } from "../project/format";
import type { CaptionTemplate } from "../render/templates/templates";
import { language_options } from "../shell/languages";
import { engine_label, model_label } from "../shell/settings/settings_tables";
import { batch_output_path, path_name } from "./paths";
import { batch_video_info, type TranscriptionEngine } from "./pipeline";
import { BATCH_STATUS_LABELS, is_busy_status, type BatchFile } from "./runner";
import type { BatchSettings } from "./settings";

export type BatchStep = "files" | "transcribe" | "captions" | "audio" | "output" | "preview" | "review";

export const BATCH_STEPS: readonly { id: BatchStep; label: string; hint: string }[] = [
  { id: "files", label: "Files", hint: "What to caption" },
  { id: "transcribe", label: "Transcription", hint: "Language and spelling" },
  { id: "captions", label: "Captions", hint: "Template and clean-ups" },
  { id: "audio", label: "Sound & frame", hint: "Cleanup, cuts, shape" },
  { id: "output", label: "Output", hint: "Format and where" },
  { id: "preview", label: "Preview", hint: "Proof one file" },
  { id: "review", label: "Review", hint: "Check and start" },
];

export function step_index(step: BatchStep): number {
  return BATCH_STEPS.findIndex((s) => s.id === step);
}

/** "1 file", "2 files". */
export function count_of(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

/** Files with information that could be read. */
export function usable_files(files: readonly BatchFile[]): BatchFile[] {
  return files.filter((f) => f.info !== null && f.status !== "unreadable");
}

/** Usable files that have sound: the ones a run takes. */
export function files_with_sound(files: readonly BatchFile[]): BatchFile[] {
  return usable_files(files).filter((f) => f.info?.has_audio !== false);
}

/** No step opens while a run goes; else those up to the current one, or any once a file is usable. */
export function can_open_step(target: BatchStep, current: BatchStep, running: boolean, usable: number): boolean {
  if (running) return false;
  return step_index(target) <= step_index(current) || usable > 0;
}

export function total_duration(files: readonly BatchFile[]): number {
  return files.reduce((sum, f) => sum + (f.info?.duration ?? 0), 0);
}

export function header_subtitle(files: readonly BatchFile[]): string {
  const usable = usable_files(files);
  if (usable.length === 0) return "Caption and export many files with one set of settings";
  return `${count_of(usable.length, "file")} · ${format_duration(total_duration(files_with_sound(files)))} of media`;
}

export function footer_text(step: BatchStep, usable: number): string {
  const base = `Step ${step_index(step) + 1} of ${BATCH_STEPS.length}`;
  return step === "files" ? base : `${base} · ${count_of(usable, "file")}`;
}

/** Megabytes as " GB" from 1024 MB up; else one decimal below 10 MB, none above, never below 0.1. */
export function format_size_mb(mb: number): string {
  const value = Number.isFinite(mb) ? mb : 0;
  if (value >= 1024) return `${(value / 1024).toFixed(1)} GB`;
  const shown = Math.max(value, 0.1);
  return shown < 10 ? `${shown.toFixed(1)} MB` : `${Math.round(shown)} MB`;
}

/** The line under a file's name in the files step. */
export function file_line(file: BatchFile): string {
  if (file.status === "reading") return BATCH_STATUS_LABELS.reading;
  if (file.status === "unreadable" || file.info === null) return file.error || BATCH_STATUS_LABELS.unreadable;
  const info = file.info;
  const shape = info.audio_only ? "Audio" : `${info.width}×${info.height}`;
  const line = `${format_duration(info.duration)} · ${shape} · ${format_size_mb(info.file_size_mb)}`;
  return info.has_audio === false ? `${line} · No sound: it will be skipped` : line;
}

/** The warning under the file list, or null when every file can be run. */
export function files_warning(files: readonly BatchFile[]): string | null {
  const silent = usable_files(files).filter((f) => f.info?.has_audio === false).length;
  const unreadable = files.filter((f) => f.status === "unreadable").length;
  const parts: string[] = [];
  if (silent > 0) parts.push(`${silent} without sound will be skipped.`);
  if (unreadable > 0) parts.push(`${unreadable} could not be read.`);
  return parts.length > 0 ? parts.join(" ") : null;
}

export function term_count(vocabulary: string): number {
  return vocabulary_keyterms(vocabulary).length;
}

export function vocabulary_hint(vocabulary: string): string {
  const n = term_count(vocabulary);
  return `Spellings to get right, one per line${n > 0 ? ` · ${count_of(n, "term")}` : ""}. Filled from Settings.`;
}

function favourites_first(templates: readonly CaptionTemplate[], favorites: readonly string[]): CaptionTemplate[] {
  const liked = new Set(favorites);
  return [...templates.filter((t) => liked.has(t.name)), ...templates.filter((t) => !liked.has(t.name))];
}

/** "All" and the categories in order of first appearance. */
export function template_chips(templates: readonly CaptionTemplate[]): string[] {
  return ["All", ...new Set(templates.map((t) => t.category))];
}

/** The captions step's cards: the category, then name or description holding the search text, favourites first. */
export function visible_templates(
  templates: readonly CaptionTemplate[],
  category: string,
  search: string,
  favorites: readonly string[],
): CaptionTemplate[] {
  const needle = search.trim().toLowerCase();
  const kept = templates.filter(
    (t) =>
      (category === "All" || t.category === category) &&
      (needle === "" || t.name.toLowerCase().includes(needle) || t.description.toLowerCase().includes(needle)),
  );
  return favourites_first(kept, favorites);
}

/** The preview's side list: the chosen template, then up to 23 others, favourites first. */
export function preview_templates(
  templates: readonly CaptionTemplate[],
  chosen: string | null,
  favorites: readonly string[],
): CaptionTemplate[] {
  const first = chosen === null ? undefined : templates.find((t) => t.name === chosen);
  const others = favourites_first(
    templates.filter((t) => t !== first),
    favorites,
  );
  return first ? [first, ...others.slice(0, 23)] : others.slice(0, 23);
}

export function find_template(templates: readonly CaptionTemplate[], name: string | null): CaptionTemplate | undefined {
  return name === null ? undefined : templates.find((t) => t.name === name);
}

/** Last path parts of the first four usable files' outputs, and how many more there are. */
export function planned_outputs(
  files: readonly BatchFile[],
  settings: BatchSettings,
): { shown: { name: string; path: string }[]; more: number } {
  const usable = usable_files(files);
  const shown = usable.slice(0, 4).map((f) => {
    const path = batch_output_path(f.path, settings);
    return { name: path_name(path), path };
  });
  return { shown, more: Math.max(0, usable.length - 4) };
}

/**
 * The resolution card's meta: the first usable file and its output size, tagged as the editor
 * tags its choices when that is larger than the file ("upscaled") or held to the size limit ("capped").
 */
export function resolution_meta(files: readonly BatchFile[], settings: BatchSettings): string | null {
  const first = usable_files(files)[0];
  if (!first?.info) return null;
  const size = output_size(batch_video_info(first.info, settings), settings.quality, settings.format);
  return [`${first.name}: ${size.width}×${size.height}`, ...size_tags(size)].join(" · ");
}

export function cut_seconds(cuts: readonly Cut[]): number {
  return cuts.reduce((sum, c) => sum + Math.max(0, c.end - c.start), 0);
}

export function preview_stats(
  transcript: { words: readonly unknown[]; cuts: readonly Cut[]; audioFile: string | null },
  bleeps: number,
): string {
  let text = `${transcript.words.length} words`;
  if (transcript.cuts.length > 0)
    text += ` · ${transcript.cuts.length} cuts, −${cut_seconds(transcript.cuts).toFixed(1)} s`;
  if (transcript.audioFile) text += " · cleaned sound";
  if (bleeps > 0) text += ` · ${bleeps} bleeped`;
  return `${text} · reused when the batch runs`;
}

/** The file the preview starts on: the first with a transcript, else the first. */
export function first_preview_file(files: readonly BatchFile[]): BatchFile | undefined {
  return files.find((f) => f.transcript) ?? files[0];
}

export interface ReviewBlock {
  title: string;
  step: BatchStep;
  rows: [string, string][];
}

const joined_or = (parts: (string | false)[], none: string) => {
  const on = parts.filter((p): p is string => p !== false);
  return on.length > 0 ? on.join(", ") : none;
};

export function review_blocks(
  files: readonly BatchFile[],
  settings: BatchSettings,
  engine: TranscriptionEngine,
  templates: readonly CaptionTemplate[],
): ReviewBlock[] {
  const usable = usable_files(files);
  const sound = files_with_sound(files);
  const skipped = usable.length - sound.length;
  const language = language_options.find((o) => o.value === settings.language)?.label ?? settings.language;
  const translated = settings.translate && engine.source === "whisper";
  const terms = term_count(settings.vocabulary);
  const template = find_template(templates, settings.template);
  const c = settings.cleanup;
  const strength = STRENGTH_OPTIONS.find((s) => s.value === c.strength)?.label ?? c.strength;
  const format = export_format(settings.format);
  const quality = export_quality(settings.quality);
  const subtitles = settings.subtitles.map((v) => SUBTITLE_FORMATS.find((s) => s.value === v)?.label ?? v);
  return [
    {
      title: "Files",
      step: "files",
      rows: [
        ["Files", `${sound.length} to process${skipped > 0 ? `, ${skipped} without sound skipped` : ""}`],
        ["Length", format_duration(total_duration(sound))],
      ],
    },
    {
      title: "Transcription",
      step: "transcribe",
      rows: [
        ["Engine", `${engine_label(engine.source)} · ${model_label(engine.source, engine.model)}`],
        ["Language", `${language}${translated ? ", translated to English" : ""}`],
        ["Names and terms", terms > 0 ? count_of(terms, "term") : "None"],
        ["Options", joined_or([settings.keepFillers && "Keep filler words", settings.cleanTranscribe && "Clean before transcribing"], "None")],
      ],
    },
    {
      title: "Captions",
      step: "captions",
      rows: [
        ["Template", template ? template.name : "Default look"],
        ["Words per line", settings.wordsPerCaption === null ? "Template's own" : String(settings.wordsPerCaption)],
        ["Position", settings.position ?? "Template's own"],
        [
          "Clean-ups",
          joined_or(
            [
              settings.hidePunctuation && "Hide punctuation",
              settings.hideEmojis && "Hide emojis",
              settings.maskProfanity && "Mask swear words",
              settings.addEmojis && "Add emojis",
              settings.closeGaps && "Close gaps",
            ],
            "None",
          ),
        ],
      ],
    },
    {
      title: "Sound & frame",
      step: "audio",
      rows: [
        ["Frame", settings.reframe === "source" ? "Source" : `Reframed to ${settings.reframe}`],
        [
          "Sound",
          joined_or(
            [
              c.enhance && `Enhance voice (${strength})`,
              c.hum !== "off" && `Remove hum ${c.hum} Hz`,
              c.boost && "Voice boost",
              c.loudness && "Loudness −14 LUFS",
              c.bleep && "Bleep swear words",
            ],
            "Original sound",
          ),
        ],
        [
          "Cuts",
          joined_or(
            [settings.cutPauses && `Pauses over ${settings.silence.minPause.toFixed(1)} s`, settings.cutFillers && "Filler words"],
            "None",
          ),
        ],
      ],
    },
    {
      title: "Output",
      step: "output",
      rows: [
        ["Format", `${format.label}, ${quality.label}`],
        ["Where", settings.folder ?? "Beside each file"],
        ["Subtitle files", subtitles.length > 0 ? subtitles.join(", ") : "None"],
        ["Projects", "One per file, on the Projects page"],
      ],
    },
  ];
}

/** How many files with sound keep a transcript made under the current key. */
export function previewed_count(files: readonly BatchFile[], key: string): number {
  return files_with_sound(files).filter((f) => f.transcript?.key === key).length;
}

export function review_note(previewed: number): string {
  if (previewed === 0) return "No file previewed yet. The Preview step proofs one before you start.";
  return `${previewed} previewed ${previewed === 1 ? "file keeps its" : "files keep their"} transcript; the rest are transcribed when the batch runs.`;
}

/**
 * The share of a file's work each step ends at: the sound clean-up (when the run cleans), the
 * transcription, then the export, which takes the rest. Only figures reported by the work move a
 * file along, so that no step is counted done before it has started.
 */
export const STEP_SHARES = { cleaning: 0.1, transcribing: 0.4 } as const;

function file_fraction(f: BatchFile, cleans: boolean): number {
  const p = Math.max(0, Math.min(100, f.progress)) / 100;
  const cleaned = cleans ? STEP_SHARES.cleaning : 0;
  switch (f.status) {
    case "done":
    case "failed":
    case "subtitles":
      return 1;
    case "cleaning":
      return STEP_SHARES.cleaning * p;
    case "transcribing":
      return cleaned + (STEP_SHARES.transcribing - cleaned) * p;
    case "cutting":
    case "saving":
      return STEP_SHARES.transcribing;
    case "exporting":
      return STEP_SHARES.transcribing + (1 - STEP_SHARES.transcribing) * p;
    default:
      return 0;
  }
}

/** Whether the run's files go through the sound clean-up before they are transcribed. */
export const batch_cleans = (settings: Pick<BatchSettings, "cleanup" | "cleanTranscribe">): boolean =>
  cleanup_active(settings.cleanup) || settings.cleanTranscribe;

/** Share of the run's work done, each file weighed by its length. */
export function run_fraction(files: readonly BatchFile[], cleans = false): number {
  let total = 0;
  let done = 0;
  for (const f of files) {
    const weight = Math.max(1, f.info?.duration ?? 1);
    total += weight;
    done += weight * file_fraction(f, cleans);
  }
  return total > 0 ? done / total : 0;
}

/** Seconds left, guessed from the time so far; null while the guess means nothing. */
export function remaining_seconds(elapsed: number, fraction: number, running: boolean): number | null {
  if (!running || fraction <= 0.02) return null;
  return elapsed / fraction - elapsed;
}

/**
 * The time-left guess as the results show it: made again only when the share done moves, and
 * counted down between, so it does not climb while a step works without reporting.
 */
export interface TimeLeft {
  fraction: number;
  /** Elapsed seconds when the guess was made. */
  at: number;
  /** Seconds left at that moment, or null while there is no guess. */
  left: number | null;
}

export function next_time_left(previous: TimeLeft | null, fraction: number, elapsed: number, running: boolean): TimeLeft {
  if (!running) return { fraction, at: elapsed, left: null };
  if (previous && Math.abs(previous.fraction - fraction) < 1e-9) return previous;
  return { fraction, at: elapsed, left: remaining_seconds(elapsed, fraction, running) };
}

/** Seconds left now: the guess less the time since it was made, never below 0. */
export function time_left_now(guess: TimeLeft, elapsed: number): number | null {
  return guess.left === null ? null : Math.max(0, guess.left - (elapsed - guess.at));
}

export function results_heading(running: boolean, cancelled: boolean): string {
  if (running) return "Batch running";
  return cancelled ? "Batch cancelled" : "Batch finished";
}

/** `left`: the seconds left to show (time_left_now), or null for none. */
export function results_line(files: readonly BatchFile[], elapsed: number, left: number | null): string {
  const done = files.filter((f) => f.status === "done").length;
  const failed = files.filter((f) => f.status === "failed").length;
  let text = `${done} of ${files.length} done`;
  if (failed > 0) text += ` · ${failed} failed`;
  text += ` · ${format_duration(elapsed)} elapsed`;
  if (left !== null && left >= 1) text += ` · about ${format_duration(left)} left`;
  return text;
}

/** A row's status in the results view. */
export function result_status(file: BatchFile): string {
  if (file.status === "ready") return "Not run";
  let text = BATCH_STATUS_LABELS[file.status];
  if ((file.status === "exporting" || file.status === "cleaning" || file.status === "transcribing") && file.progress > 0)
    text += ` ${Math.round(file.progress)}%`;
  if (file.status === "failed" && file.error) text += `: ${file.error}`;
  if (file.status === "done" && file.outputPath) text += ` · ${path_name(file.outputPath)}`;
  return text;
}
