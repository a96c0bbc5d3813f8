// The editor's exports: choosing the path, one run at a time with its dialog job, progress and
// cancel, the retry to the same path, and saving subtitle files.
import { useCallback, useEffect, useRef, useState } from "react";
import { ExportSession, export_format, type ExportRecord } from "../../export";
import { page_caption_fits } from "../../render";
import type { ConfirmOptions } from "../../shell/confirm";
import type { Settings } from "../../shell/settings/settings";
import type { EditorState } from "../core/editor_doc";
import { CLEANUP_FAILED_FOR_EXPORT, CLEANUP_RUNNING_FOR_EXPORT, subtitle_plan } from "../core/operations";
import { run_export } from "../jobs/run_export";
import { choose_export_path, save_subtitles, type Reporter } from "../jobs/run_operations";
import { displayed_words } from "../core/state";
import { bleeps_of } from "../core/workspace";

/** The clean-up preview as an export reads it. */
export interface ExportSound {
  /** A clean-up option is on, so the export should use the cleaned sound. */
  wanted: boolean;
  ready: string | null;
  error: string | null;
}

export interface ExportRunOptions {
  /** The newest editor state. */
  state: () => EditorState;
  settings: Pick<Settings, "exportQuality" | "exportFormat" | "exportFolder">;
  updateSettings: (patch: Partial<Settings>) => void;
  confirm: (options: ConfirmOptions) => Promise<boolean>;
  sound: ExportSound;
  report: Reporter & { warning: (message: string) => void };
  /** Pauses the preview when a run starts. */
  pause: () => void;
  /** A run finished: the meta's export date. */
  onExported: (exportedAt: string) => void;
}

export interface ExportRun {
  exporting: boolean;
  progress: number;
  /** The export dialog's job, or null while it is closed. */
  job: ExportRecord | null;
  onExport: () => Promise<void>;
  /** Runs an export to a chosen path (also the dialog's retry). */
  runExport: (outputPath: string) => Promise<void>;
  onExportSubtitles: (format: string) => Promise<void>;
  cancel: () => void;
  closeDialog: () => void;
}

export function useExportRun(options: ExportRunOptions): ExportRun {
  const opts = useRef(options);
  opts.current = options;
  const [exporting, setExporting] = useState(false);
  const [progress, setProgress] = useState(0);
  const [job, setJob] = useState<ExportRecord | null>(null);
  const session = useRef<ExportSession | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const runExport = useCallback(async (outputPath: string) => {
    const { state, settings, sound, report, pause, onExported } = opts.current;
    const s = state();
    const words = displayed_words(s);
    if (!s.videoInfo || words.length === 0) return;
    if (sound.wanted && !sound.ready) {
      report.warning(sound.error ? CLEANUP_FAILED_FOR_EXPORT : CLEANUP_RUNNING_FOR_EXPORT);
      return;
    }
    const current = new ExportSession();
    session.current = current;
    setExporting(true);
    pause();
    try {
      await run_export(
        current,
        {
          videoInfo: s.videoInfo,
          words,
          style: s.style,
          outputPath,
          quality: settings.exportQuality,
          format: export_format(settings.exportFormat).value,
          cuts: s.cuts,
          audioFile: sound.wanted ? sound.ready : null,
          bleeps: bleeps_of(s.words, s.videoInfo, s.audio.bleep),
        },
        settings.exportFormat,
        s.videoInfo.duration,
        {
          onJob: (next) => mounted.current && setJob(next),
          onProgress: (percent) => mounted.current && setProgress(percent),
          onExported,
        },
      );
    } finally {
      if (session.current === current) session.current = null;
      if (mounted.current) setExporting(false);
    }
  }, []);

  const onExport = useCallback(async () => {
    const { state, settings, confirm, updateSettings, report } = opts.current;
    const s = state();
    if (!s.videoInfo || displayed_words(s).length === 0) return;
    const path = await choose_export_path(s.videoPath || s.videoInfo.path, settings, confirm, updateSettings, report);
    if (path) await runExport(path);
  }, [runExport]);

  const onExportSubtitles = useCallback(async (format: string) => {
    const { state, settings, report } = opts.current;
    const s = state();
    const words = displayed_words(s);
    if (words.length === 0) return;
    await save_subtitles(subtitle_plan(format, words, s.style, s.videoInfo, s.cuts, settings.exportFolder, page_caption_fits()), report);
  }, []);

  const cancel = useCallback(() => session.current?.cancel(), []);
  const closeDialog = useCallback(() => setJob(null), []);

  return { exporting, progress, job, onExport, runExport, onExportSubtitles, cancel, closeDialog };
}
