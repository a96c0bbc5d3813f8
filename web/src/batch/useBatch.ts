// The batch screen's state: the settings (saved on every change), the file list and the run,
// wired to the settings store, the project store, the toasts and the desktop file services.
import { useCallback, useMemo, useRef, useState } from "react";
import { exists as desktop_exists, writeTextFile as desktop_write } from "../bridge/desktop";
import { ExportSession } from "../export";
import { useProjects } from "../project/ProjectsProvider";
import type { CaptionTemplate } from "../render/templates/templates";
import { useSettings } from "../shell/settings/SettingsProvider";
import { useToast } from "../shell/toast";
import { NOT_MEDIA_WARNING, new_batch_files, read_batch_file } from "./files";
import type { ExistsFn } from "./paths";
import { batch_cache_key, batch_video_info, run_batch_pipeline, type PipelineStatus, type TranscriptionEngine } from "./pipeline";
import {
  create_batch_runner,
  missing_key_message,
  type BatchExport,
  type BatchFile,
  type BatchRunState,
} from "./runner";
import { load_batch_settings, save_batch_settings, with_default_quality, type BatchSettings } from "./settings";

export interface BatchServices {
  newExport: () => BatchExport;
  exists: ExistsFn;
  writeTextFile: (path: string, contents: string) => Promise<void>;
}

const desktop_services: BatchServices = {
  newExport: () => new ExportSession(),
  exists: desktop_exists,
  writeTextFile: desktop_write,
};

/** `templates`: the user's presets followed by the built-in templates. */
export function useBatch(templates: readonly CaptionTemplate[], services: BatchServices = desktop_services) {
  const { settings: app, activeModel, transcribeKey } = useSettings();
  const projects = useProjects();
  const toast = useToast();
  const [stored, setSettings] = useState<BatchSettings>(() => load_batch_settings(app.defaultLanguage, app.vocabulary));
  const settings = useMemo(() => with_default_quality(stored, app.exportQuality), [stored, app.exportQuality]);
  const [files, setFiles] = useState<readonly BatchFile[]>([]);
  const [run, setRun] = useState<BatchRunState>({ running: false, cancelled: false, startedAt: null, finishedAt: null, runIds: [] });

  const engine = useMemo<TranscriptionEngine>(
    () => ({ source: String(app.source), model: activeModel, apiKey: transcribeKey }),
    [app.source, activeModel, transcribeKey],
  );

  // The runner lives as long as the screen and reads the newest values through this.
  const latest = useRef({ settings, templates, projects, toast, services, engine });
  latest.current = { settings, templates, projects, toast, services, engine };

  const runner = useMemo(
    () =>
      create_batch_runner({
        settings: () => latest.current.settings,
        engine: () => latest.current.engine,
        templates: () => latest.current.templates,
        saveProject: (data, meta) => latest.current.projects.saveProject(data, meta),
        projects: () => latest.current.projects.projects.map((e) => ({ id: e.id, name: String(e.meta.name) })),
        captureThumbnail: (id, path, time) => latest.current.projects.captureThumbnail(id, path, time),
        newExport: () => latest.current.services.newExport(),
        exists: (path) => latest.current.services.exists(path),
        writeTextFile: (path, text) => latest.current.services.writeTextFile(path, text),
        toast: (type, message) => latest.current.toast[type](message),
        onChange: (list, state) => {
          setFiles(list);
          setRun(state);
        },
      }),
    [],
  );

  const updateSettings = useCallback((patch: Partial<BatchSettings>) => {
    setSettings((previous) => {
      const next = { ...previous, ...patch };
      if (patch.quality !== undefined) next.qualityChosen = true;
      save_batch_settings(next);
      return next;
    });
  }, []);

  /** Adds the media paths not listed yet and reads their information at once. */
  const addPaths = useCallback(
    (paths: readonly string[]) => {
      const { added, leftOut } = new_batch_files(runner.files(), paths);
      if (leftOut) latest.current.toast.warning(NOT_MEDIA_WARNING);
      if (added.length === 0) return;
      runner.set_files([...runner.files(), ...added]);
      for (const file of added) void read_batch_file(file).then((patch) => runner.update_file(file.id, patch));
    },
    [runner],
  );

  const removeFile = useCallback(
    (id: string) => runner.set_files(runner.files().filter((f) => f.id !== id)),
    [runner],
  );

  /**
   * Proofs one file with the current settings (never cancelled); the transcript is kept on the
   * file, where the run reuses it while its key stays the same.
   */
  const preview = useCallback(
    async (id: string, onStatus: (status: PipelineStatus) => void) => {
      const file = runner.files().find((f) => f.id === id);
      if (!file?.info) return;
      const { settings: current, engine: now } = latest.current;
      const transcript = await run_batch_pipeline(batch_video_info(file.info, current), current, now, {
        onStatus,
        isCancelled: () => false,
      });
      runner.update_file(id, { transcript });
    },
    [runner],
  );

  return {
    settings,
    engine,
    cacheKey: batch_cache_key(settings, engine),
    missingKey: missing_key_message(engine),
    preview,
    updateSettings,
    files,
    run,
    addPaths,
    removeFile,
    clearFiles: useCallback(() => runner.set_files([]), [runner]),
    start: runner.start_batch,
    retry: runner.run_batch,
    cancel: runner.cancel_batch,
  };
}
