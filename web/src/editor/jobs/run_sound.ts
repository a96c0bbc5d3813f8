// The sound operations of the editor: the automatic clean-up preview, cleaning the sound before a
// transcription, and finding the speech (for pause cuts). Rules are pure; runners call the host.
import { invoke, listen, type UnlistenFn } from "../../bridge";
import type { Cut } from "../../captions";
import { cleanup_active, cleanup_key, with_enhance, type CleanupOptions, type EnhanceStage } from "../../project/cleanup";
import type { VideoInfo } from "../../project/document";
import type { EditToast } from "../core/state";

export interface EnhancedPreview {
  path: string;
  key: string;
  file: string;
}

export interface EnhanceProgress {
  stage: EnhanceStage | string;
  percent: number;
}

export type Hearing = "enhanced" | "original";

export interface SpeechScan {
  path: string;
  ranges: Cut[];
}

const error_text = (e: unknown): string => (e instanceof Error ? e.message : String(e));
const has_sound = (info: VideoInfo | null): boolean => info !== null && info.has_audio !== false;

export const PREVIEW_SLOT = "preview";
export const TRANSCRIBE_SLOT = "transcribe";

/** A cleaned preview is wanted when an option needs one and the loaded media has sound. */
export const preview_wanted = (audio: CleanupOptions, info: VideoInfo | null): boolean =>
  cleanup_active(audio) && has_sound(info);

/** The preview matches the media and the options (the bleep is not part of the key). */
export function preview_ready(preview: EnhancedPreview | null, path: string, audio: CleanupOptions, info: VideoInfo | null): boolean {
  return preview_wanted(audio, info) && preview !== null && preview.path === path && preview.key === cleanup_key(audio);
}

export type PreviewStep = "cancel" | "ready" | "run";

export function preview_step(preview: EnhancedPreview | null, path: string, audio: CleanupOptions, info: VideoInfo | null): PreviewStep {
  if (!preview_wanted(audio, info)) return "cancel";
  return preview_ready(preview, path, audio, info) ? "ready" : "run";
}

interface EnhancePayload {
  slot?: string;
  stage?: string;
  percent?: number;
}

export interface PreviewHost {
  progress(p: EnhanceProgress | null): void;
  error(message: string | null): void;
  done(preview: EnhancedPreview): void;
}

/**
 * Starts one preview job; the returned function makes it stale, so its result, error and progress
 * are dropped (the native side cancels the older job when a newer one takes the slot).
 */
export function start_preview(path: string, audio: CleanupOptions, host: PreviewHost): () => void {
  let stale = false;
  let unlisten: UnlistenFn | null = null;
  const key = cleanup_key(audio);
  host.error(null);
  host.progress({ stage: audio.enhance ? "process" : "polish", percent: 0 });
  const subscribed = listen<EnhancePayload>("enhance-progress", ({ payload }) => {
    if (stale || !payload || (payload.slot ?? PREVIEW_SLOT) !== PREVIEW_SLOT) return;
    if (typeof payload.percent !== "number" || typeof payload.stage !== "string") return;
    host.progress({ stage: payload.stage, percent: payload.percent });
  }).then(
    (fn) => {
      unlisten = fn;
      if (stale) fn();
    },
    () => {},
  );
  const job = invoke<string>("enhance_audio", { path, cleanup: audio, slot: PREVIEW_SLOT }).then(
    (file) => {
      if (!stale) host.done({ path, key, file });
    },
    (e) => {
      const message = error_text(e);
      if (!stale && !message.includes("cancelled")) host.error(message);
    },
  );
  void Promise.all([subscribed, job]).then(() => {
    unlisten?.();
    if (!stale) host.progress(null);
    stale = true;
  });
  return () => {
    stale = true;
    unlisten?.();
  };
}

/** Stops the preview job natively; a failure changes nothing. */
export async function cancel_preview(): Promise<void> {
  try {
    await invoke("cancel_enhance", {});
  } catch {
    // nothing was running, or the host could not say: either way there is nothing to undo
  }
}

export const CLEANING_FAILED = "The sound could not be cleaned, so the original is transcribed: ";

export interface CleanInput {
  path: string;
  info: VideoInfo | null;
  audio: CleanupOptions;
  preview: EnhancedPreview | null;
}

/**
 * The sound a transcription hears when the project cleans first: the media itself without sound,
 * the ready preview when it was cleaned with the same options, else a fresh "transcribe" job. A
 * failure falls back to the media with a warning.
 */
export async function clean_for_transcription(
  input: CleanInput,
  onPercent: (percent: number | null) => void,
): Promise<{ path: string; toast: EditToast | null }> {
  if (input.info?.has_audio === false) return { path: input.path, toast: null };
  const cleanup = with_enhance(input.audio);
  const p = input.preview;
  if (p && p.path === input.path && p.key === cleanup_key(cleanup)) return { path: p.file, toast: null };
  onPercent(0);
  let unlisten: UnlistenFn | null = null;
  try {
    try {
      unlisten = await listen<EnhancePayload>("enhance-progress", ({ payload }) => {
        if (payload?.slot === TRANSCRIBE_SLOT && typeof payload.percent === "number") onPercent(payload.percent);
      });
    } catch {
      unlisten = null;
    }
    const file = await invoke<string>("enhance_audio", { path: input.path, cleanup, slot: TRANSCRIBE_SLOT });
    return { path: file, toast: null };
  } catch (e) {
    return { path: input.path, toast: { type: "warning", message: CLEANING_FAILED + error_text(e) } };
  } finally {
    unlisten?.();
    onPercent(null);
  }
}

export const NO_SPEECH = "No speech was heard in this file";
export const pauses_failed = (e: unknown): string => `Could not find pauses: ${error_text(e)}`;

/** The speech ranges of the media; null (and the error toast) on failure. */
export async function detect_pauses(path: string): Promise<{ scan: SpeechScan | null; toast: EditToast | null }> {
  try {
    const pairs = await invoke<unknown>("detect_speech", { path });
    const ranges: Cut[] = [];
    if (Array.isArray(pairs)) {
      for (const pair of pairs) {
        if (Array.isArray(pair) && Number.isFinite(pair[0]) && Number.isFinite(pair[1])) ranges.push({ start: pair[0], end: pair[1] });
      }
    }
    return { scan: { path, ranges }, toast: ranges.length === 0 ? { type: "info", message: NO_SPEECH } : null };
  } catch (e) {
    return { scan: null, toast: { type: "error", message: pauses_failed(e) } };
  }
}

/** The ranges the audio panel receives: only those of the current media. */
export const scan_ranges = (scan: SpeechScan | null, path: string): Cut[] | null =>
  scan !== null && scan.path === path ? scan.ranges : null;
