// The per-file transcript pipeline of a batch (clean, transcribe, cut) and the pure rules it and
// the run share: the style of every export, the frame of a file and the key a transcript is kept under.
import { invoke } from "../bridge";
import { listen_transcription_progress } from "../shell/transcription_progress";
import {
  bleep_ranges,
  build_subtitles,
  cut_fillers,
  default_caption_style,
  filler_counts,
  keep_ranges,
  normalize_cuts,
  pause_cuts,
  remap_words,
  template_style,
  type CaptionFitsFor,
  type CaptionStyle,
  type Cut,
  type SpeechRange,
  type Word,
} from "../captions";
import { as_error, type TimeRange } from "../export";
import { build_prompt, vocabulary_keyterms } from "../export/vocabulary";
import { cleanup_active, cleanup_key, with_enhance } from "../project/cleanup";
import type { VideoInfo } from "../project/document";
import { apply_reframe } from "../project/reframe";
import type { CaptionTemplate } from "../render/templates/templates";
import { audio_frame_presets } from "../shell/media";
import { subtitle_path } from "./paths";
import type { BatchSettings } from "./settings";

export const NO_SOUND = "This file has no sound to transcribe.";
export const NO_SPEECH = "No speech was found in this file.";
export const BATCH_CANCELLED = "Batch cancelled";
export const BATCH_SLOT = "batch";

/** The transcription engine of the settings store; `apiKey` is empty for the local engine. */
export interface TranscriptionEngine {
  source: string;
  model: string;
  apiKey: string;
}

export interface BatchTranscript {
  /** The batch cache key it was made under. */
  key: string;
  /** After filler cuts. */
  words: Word[];
  /** The words as recognised. */
  pristine: Word[];
  cuts: Cut[];
  /** The cleaned sound the export uses, or null. */
  audioFile: string | null;
}

export type PipelineStatus = "cleaning" | "transcribing" | "cutting";

export interface PipelineContext {
  onStatus: (status: PipelineStatus) => void;
  isCancelled: () => boolean;
  /** The local engine's percent while it transcribes (a cloud service gives none). */
  onProgress?: (percent: number) => void;
}

/** The style of every export of a run: template, count, place and the text filters of the settings. */
export function batch_style(settings: BatchSettings, templates: readonly CaptionTemplate[]): CaptionStyle {
  const template = settings.template === null ? undefined : templates.find((t) => t.name === settings.template);
  const style: CaptionStyle = template
    ? { ...default_caption_style, ...template_style(template.style) }
    : { ...default_caption_style };
  if (settings.wordsPerCaption !== null) style.words_per_caption = settings.wordsPerCaption;
  if (settings.position !== null) {
    style.position = settings.position;
    delete style.x;
    delete style.y;
  }
  style.hide_punctuation = settings.hidePunctuation;
  style.hide_emojis = settings.hideEmojis;
  style.mask_profanity = settings.maskProfanity;
  style.add_emojis = settings.addEmojis;
  style.close_gaps = settings.closeGaps;
  return style;
}

/** The information a file's project and export use: an audio frame, or the source reframed centred. */
export function batch_video_info(info: VideoInfo, settings: BatchSettings): VideoInfo {
  if (info.audio_only) {
    const frame = audio_frame_presets.find((f) => f.label === settings.audioFrame) ?? audio_frame_presets[0];
    return { ...info, width: frame.width, height: frame.height, background: settings.audioBackground };
  }
  if (settings.reframe === "source") return info;
  return apply_reframe(info, { aspect: settings.reframe, pan: 0.5 });
}

/** Everything that changes a transcript or its cuts; style, format and output settings are left out. */
export function batch_cache_key(settings: BatchSettings, engine: TranscriptionEngine): string {
  return JSON.stringify([
    engine.source,
    engine.model,
    settings.language,
    settings.translate,
    settings.keepFillers,
    settings.cleanTranscribe,
    settings.vocabulary,
    cleanup_key(settings.cleanup),
    settings.cutPauses,
    settings.cutPauses ? settings.silence : null,
    settings.cutFillers,
  ]);
}

function check(context: PipelineContext): void {
  if (context.isCancelled()) throw new Error(BATCH_CANCELLED);
}

async function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (e) {
    throw as_error(e);
  }
}

/** Cleans (when asked), transcribes and cuts one file. */
export async function run_batch_pipeline(
  info: VideoInfo,
  settings: BatchSettings,
  engine: TranscriptionEngine,
  context: PipelineContext,
): Promise<BatchTranscript> {
  const key = batch_cache_key(settings, engine);
  if (info.has_audio === false) throw new Error(NO_SOUND);
  const source = info.path;
  let audioFile: string | null = null;
  let input = source;
  const active = cleanup_active(settings.cleanup);
  if (active || settings.cleanTranscribe) {
    context.onStatus("cleaning");
    if (active) {
      audioFile = await call<string>("enhance_audio", { path: source, cleanup: settings.cleanup, slot: BATCH_SLOT });
      check(context);
    }
    if (settings.cleanTranscribe) {
      const denoised = with_enhance(settings.cleanup);
      // The export's cleaned sound is already denoised when the clean-up enhances.
      input =
        audioFile !== null && cleanup_key(denoised) === cleanup_key(settings.cleanup)
          ? audioFile
          : await call<string>("enhance_audio", { path: source, cleanup: denoised, slot: BATCH_SLOT });
      check(context);
    }
  }

  context.onStatus("transcribing");
  const fillers = settings.keepFillers || settings.cutFillers;
  const prompt = build_prompt(settings.vocabulary, fillers);
  const local = engine.source === "whisper";
  const unlisten = local && context.onProgress ? await listen_transcription_progress(input, context.onProgress) : null;
  const recognised = local
    ? await call<Word[]>("transcribe_whisper", {
        videoPath: input,
        model: engine.model,
        language: settings.language,
        translate: settings.translate,
        prompt,
      }).finally(() => unlisten?.())
    : await call<Word[]>("transcribe_cloud", {
        videoPath: input,
        provider: engine.source,
        apiKey: engine.apiKey,
        language: settings.language,
        model: engine.model,
        prompt,
        keyterms: vocabulary_keyterms(settings.vocabulary),
        fillerWords: fillers,
      });
  check(context);
  if (!Array.isArray(recognised) || recognised.length === 0) throw new Error(NO_SPEECH);

  let words = recognised;
  let cuts: Cut[] = [];
  if (settings.cutFillers || settings.cutPauses) {
    context.onStatus("cutting");
    const perCaption = settings.wordsPerCaption ?? 3;
    if (settings.cutFillers) {
      const forms = filler_counts(words).map((f) => f.text);
      if (forms.length > 0) ({ words, cuts } = cut_fillers(words, cuts, perCaption, info.duration, forms));
    }
    if (settings.cutPauses) {
      const speech = await call<SpeechRange[]>("detect_speech", { path: source });
      cuts = normalize_cuts([...cuts, ...pause_cuts(speech, words, info.duration, settings.silence)], info.duration);
    }
    check(context);
  }
  return { key, words, pristine: recognised.map((w) => ({ ...w })), cuts, audioFile };
}

export function batch_bleeps(words: readonly Word[], info: VideoInfo, settings: BatchSettings): TimeRange[] {
  return settings.cleanup.bleep && info.has_audio !== false ? bleep_ranges(words, info.duration) : [];
}

/** The subtitle files of one export, in the order chosen, timed on the cut output. */
export function batch_subtitles(
  words: Word[],
  info: VideoInfo,
  cuts: readonly Cut[],
  style: CaptionStyle,
  settings: BatchSettings,
  output: string,
  fits: CaptionFitsFor | null = null,
): { path: string; content: string }[] {
  if (settings.subtitles.length === 0) return [];
  const timed = cuts.length > 0 ? remap_words(words, keep_ranges(cuts, info.duration, info.fps || 30)) : words;
  return settings.subtitles.map((format) => ({
    path: subtitle_path(output, format, settings.format),
    content: build_subtitles(format, timed, style, { width: info.width, height: info.height }, fits),
  }));
}
