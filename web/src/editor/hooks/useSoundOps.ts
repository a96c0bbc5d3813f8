// The editor's sound state as hooks: the clean-up preview that follows the project's options, and
// the speech scan behind the pause cuts.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { Cut } from "../../captions";
import { cleanup_key, type CleanupOptions } from "../../project/cleanup";
import type { VideoInfo } from "../../project/document";
import {
  cancel_preview,
  detect_pauses,
  preview_ready,
  preview_step,
  preview_wanted,
  scan_ranges,
  start_preview,
  type EnhanceProgress,
  type EnhancedPreview,
  type Hearing,
  type SpeechScan,
} from "../jobs/run_sound";
import type { EditToast } from "../core/state";

export interface CleanupPreview {
  preview: EnhancedPreview | null;
  progress: EnhanceProgress | null;
  error: string | null;
  /** An option needs cleaned sound and the media has sound. */
  wanted: boolean;
  /** The cleaned file matches the media and the options. */
  ready: boolean;
  /** The ready cleaned file, whatever the user hears. */
  cleanedAudio: string | null;
  /** The cleaned file while the user hears "enhanced", else null. */
  enhancedAudio: string | null;
  hearing: Hearing;
  onHearingChange: Dispatch<SetStateAction<Hearing>>;
  onRetryEnhance: () => void;
  /** The preview as it is now, for operations that started before the latest render. */
  latestPreview: () => EnhancedPreview | null;
}

export function useCleanupPreview(path: string, info: VideoInfo | null, audio: CleanupOptions): CleanupPreview {
  const [preview, setPreview] = useState<EnhancedPreview | null>(null);
  const [progress, setProgress] = useState<EnhanceProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);
  const [hearing, setHearing] = useState<Hearing>("enhanced");
  const latest = useRef({ preview, audio, info });
  latest.current = { preview, audio, info };

  const wanted = preview_wanted(audio, info);
  const key = cleanup_key(audio);

  useEffect(() => {
    const now = latest.current;
    const step = preview_step(now.preview, path, now.audio, now.info);
    if (step === "cancel") {
      void cancel_preview();
      setProgress(null);
      return;
    }
    if (step === "ready") {
      // Back on options whose cleaned file exists: what an abandoned or failed job of other
      // options left behind no longer applies.
      setProgress(null);
      setError(null);
      return;
    }
    return start_preview(path, now.audio, {
      progress: setProgress,
      error: setError,
      done: (p) => {
        setPreview(p);
        setHearing("enhanced");
      },
    });
  }, [wanted, path, key, retry]);

  const ready = preview_ready(preview, path, audio, info);
  const cleanedAudio = ready && preview ? preview.file : null;
  return {
    preview,
    progress,
    error,
    wanted,
    ready,
    cleanedAudio,
    enhancedAudio: hearing === "enhanced" ? cleanedAudio : null,
    hearing,
    onHearingChange: setHearing,
    onRetryEnhance: useCallback(() => setRetry((n) => n + 1), []),
    latestPreview: useCallback(() => latest.current.preview, []),
  };
}

export interface SpeechScanState {
  /** The ranges of the current media, or null when none were found for it. */
  speech: Cut[] | null;
  isDetecting: boolean;
  onDetectSpeech: () => Promise<void>;
  clear: () => void;
}

export function useSpeechScan(path: string, toast: (t: EditToast) => void): SpeechScanState {
  const [scan, setScan] = useState<SpeechScan | null>(null);
  const [isDetecting, setDetecting] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const onDetectSpeech = useCallback(async () => {
    if (!path) return;
    setDetecting(true);
    const out = await detect_pauses(path);
    if (!mounted.current) return;
    if (out.scan) setScan(out.scan);
    if (out.toast) toast(out.toast);
    setDetecting(false);
  }, [path, toast]);
  return { speech: scan_ranges(scan, path), isDetecting, onDetectSpeech, clear: useCallback(() => setScan(null), []) };
}
