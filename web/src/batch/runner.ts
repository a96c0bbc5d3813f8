// The batch run: files through the pipeline, saved as projects, exported and given their subtitle
// files, one at a time. A failing file does not stop the run; a cancellation does.
import { invoke, listen, type UnlistenFn } from "../bridge";
import type { CaptionStyle } from "../captions";
import { as_error, type ExportOptions } from "../export";
import { distinct_project_name, new_project_data, new_project_id, new_project_meta, project_name_from_file } from "../project/document";
import type { ProjectData, ProjectMeta, VideoInfo } from "../project/document";
import { page_caption_fits } from "../render";
import type { CaptionTemplate } from "../render/templates/templates";
import { engine_label } from "../shell/settings/settings_tables";
import type { ToastType } from "../shell/toast";
import { path_name, unique_output_names, unique_subtitle_path, type ExistsFn } from "./paths";
import {
  batch_bleeps,
  batch_cache_key,
  batch_style,
  batch_subtitles,
  batch_video_info,
  BATCH_CANCELLED,
  BATCH_SLOT,
  run_batch_pipeline,
  type BatchTranscript,
  type TranscriptionEngine,
} from "./pipeline";
import type { BatchSettings } from "./settings";

export type BatchStatus =
  | "reading"
  | "ready"
  | "unreadable"
  | "waiting"
  | "cleaning"
  | "transcribing"
  | "cutting"
  | "saving"
  | "exporting"
  | "subtitles"
  | "done"
  | "failed"
  | "cancelled";

export const BATCH_STATUS_LABELS: Readonly<Record<BatchStatus, string>> = Object.freeze({
  reading: "Reading…",
  ready: "Ready",
  unreadable: "Cannot be read",
  waiting: "Waiting",
  cleaning: "Cleaning the sound",
  transcribing: "Transcribing",
  cutting: "Cutting",
  saving: "Saving the project",
  exporting: "Exporting",
  subtitles: "Writing subtitles",
  done: "Done",
  failed: "Failed",
  cancelled: "Cancelled",
});

const BUSY: ReadonlySet<BatchStatus> = new Set(["cleaning", "transcribing", "cutting", "saving", "exporting", "subtitles"]);

export function is_busy_status(status: BatchStatus): boolean {
  return BUSY.has(status);
}

export interface BatchFile {
  id: string;
  path: string;
  name: string;
  info: VideoInfo | null;
  status: BatchStatus;
  progress: number;
  error?: string;
  transcript?: BatchTranscript;
  projectId?: string;
  outputPath?: string;
}

let file_counter = 0;

export function new_batch_file(path: string, now: number = Date.now()): BatchFile {
  file_counter += 1;
  return { id: `f${now.toString(36)}${file_counter}`, path, name: path_name(path), info: null, status: "reading", progress: 0 };
}

/** The end-of-run message and its kind. */
export function batch_end_toast(cancelled: boolean, done: number, failed: number): { type: ToastType; message: string } {
  if (cancelled)
    return { type: "info", message: `Batch cancelled. ${done} ${done === 1 ? "file is" : "files are"} finished.` };
  if (failed > 0)
    return { type: "warning", message: `${done} done, ${failed} failed. Retry the failed ones from the list.` };
  return { type: "success", message: `Batch finished: ${done} ${done === 1 ? "video" : "videos"} exported` };
}

/** Why a batch cannot start with this engine, or null when it can. */
export function missing_key_message(engine: TranscriptionEngine): string | null {
  if (engine.source === "whisper" || engine.apiKey.trim() !== "") return null;
  return `${engine_label(engine.source)} needs an API key. Add it in Settings, or switch to local Whisper.`;
}

/** A message the run treats as a cancellation rather than a failure. */
export function is_cancellation(message: string): boolean {
  return message.includes("cancelled");
}

/** One running export; `ExportSession` is one. */
export interface BatchExport {
  export(options: ExportOptions): Promise<string>;
  cancel(): void;
}

export interface BatchRunState {
  running: boolean;
  cancelled: boolean;
  startedAt: Date | null;
  finishedAt: Date | null;
  /** The ids of the last run's files, for the results view. */
  runIds: string[];
}

export interface BatchRunnerDeps {
  settings: () => BatchSettings;
  engine: () => TranscriptionEngine;
  /** The user's presets followed by the built-in templates. */
  templates: () => readonly CaptionTemplate[];
  saveProject: (data: ProjectData, meta: ProjectMeta) => Promise<ProjectMeta>;
  /** The projects in the library, so a new one never takes the name of another. */
  projects?: () => readonly { id: string; name: string }[];
  captureThumbnail: (id: string, videoPath: string, timeSeconds: number) => Promise<unknown>;
  newExport: () => BatchExport;
  exists: ExistsFn;
  writeTextFile: (path: string, contents: string) => Promise<void>;
  toast: (type: ToastType, message: string) => void;
  /** Told of every change of the file list or the run state. */
  onChange?: (files: readonly BatchFile[], state: BatchRunState) => void;
  now?: () => Date;
}

export interface BatchRunner {
  files: () => readonly BatchFile[];
  set_files: (files: readonly BatchFile[]) => void;
  /** Changes one file, for instance once its information was read. */
  update_file: (id: string, patch: Partial<BatchFile>) => void;
  state: () => BatchRunState;
  /** Checks the engine's key first; with a missing key an error toast is shown and nothing runs. */
  start_batch: () => Promise<void>;
  run_batch: (ids?: readonly string[]) => Promise<void>;
  cancel_batch: () => void;
}

/** The files a run takes: readable, with sound, and either the ids given or those not done yet. */
export function batch_run_files(files: readonly BatchFile[], ids?: readonly string[]): BatchFile[] {
  const wanted = ids ? new Set(ids) : null;
  return files.filter(
    (f) =>
      f.info !== null &&
      f.info.has_audio !== false &&
      f.status !== "unreadable" &&
      (wanted ? wanted.has(f.id) : f.status !== "done"),
  );
}

export function create_batch_runner(deps: BatchRunnerDeps): BatchRunner {
  const now = deps.now ?? (() => new Date());
  let files: readonly BatchFile[] = [];
  let state: BatchRunState = { running: false, cancelled: false, startedAt: null, finishedAt: null, runIds: [] };
  let cancel_flag = false;
  let current: string | null = null;
  let running_export: BatchExport | null = null;
  // The names given to the projects of this screen, which the library may not list yet.
  const named = new Map<string, string>();
  // Warnings of the exports (fonts that could not be loaded), each told once per run.
  let warned = new Set<string>();

  const changed = () => deps.onChange?.(files, state);
  const update = (id: string, patch: Partial<BatchFile>) => {
    files = files.map((f) => (f.id === id ? { ...f, ...patch } : f));
    changed();
  };
  const set_state = (patch: Partial<BatchRunState>) => {
    state = { ...state, ...patch };
    changed();
  };

  async function run_one(
    file: BatchFile,
    output: string,
    settings: BatchSettings,
    engine: TranscriptionEngine,
    style: CaptionStyle,
  ) {
    const info = batch_video_info(file.info as VideoInfo, settings);
    const key = batch_cache_key(settings, engine);
    const kept = files.find((f) => f.id === file.id)?.transcript;
    const transcript =
      kept && kept.key === key
        ? kept
        : await run_batch_pipeline(info, settings, engine, {
            onStatus: (status) => update(file.id, { status, progress: 0 }),
            onProgress: (percent) => update(file.id, { progress: percent }),
            isCancelled: () => cancel_flag,
          });
    update(file.id, { transcript });

    update(file.id, { status: "saving", progress: 0 });
    // A file run again (a retry) writes over the project its earlier run made for it.
    const id = files.find((f) => f.id === file.id)?.projectId ?? new_project_id();
    const others = [...(deps.projects?.() ?? []).map((p) => [p.id, p.name] as const), ...named];
    const name = distinct_project_name(
      project_name_from_file(info.filename),
      others.filter(([owner]) => owner !== id).map(([, n]) => n),
    );
    named.set(id, name);
    const data: ProjectData = {
      ...new_project_data(id),
      videoInfo: info,
      videoPath: file.path,
      words: transcript.words,
      pristineWords: transcript.pristine,
      language: settings.language,
      style,
      translateToEnglish: settings.translate,
      cuts: transcript.cuts,
      keepFillers: settings.keepFillers || settings.cutFillers,
      cleanTranscribe: settings.cleanTranscribe,
      audio: settings.cleanup,
    };
    const meta = await deps.saveProject(data, new_project_meta(id, name));
    update(file.id, { projectId: id });
    deps.captureThumbnail(id, file.path, Math.min(info.duration * 0.25, 3)).catch(() => {});
    if (cancel_flag) throw new Error(BATCH_CANCELLED);

    update(file.id, { status: "exporting", progress: 0 });
    const job = deps.newExport();
    running_export = job;
    await job.export({
      videoInfo: info,
      words: transcript.words,
      style,
      outputPath: output,
      quality: settings.quality,
      format: settings.format,
      cuts: transcript.cuts,
      audioFile: transcript.audioFile,
      bleeps: batch_bleeps(transcript.words, info, settings),
      onProgress: ({ percent }) => update(file.id, { progress: percent }),
      onWarning: (message) => {
        if (warned.has(message)) return;
        warned.add(message);
        deps.toast("warning", message);
      },
    });
    running_export = null;

    invoke("record_export", { durationSecs: info.duration }).catch(() => {});
    await deps.saveProject(data, { ...meta, exportedAt: now().toISOString() });

    const subs = batch_subtitles(transcript.words, info, transcript.cuts, style, settings, output, page_caption_fits());
    if (subs.length > 0) {
      update(file.id, { status: "subtitles", progress: 0 });
      for (const sub of subs) {
        await deps.writeTextFile(await unique_subtitle_path(sub.path, deps.exists), sub.content);
      }
    }
    update(file.id, { status: "done", progress: 100, outputPath: output });
  }

  async function run_batch(ids?: readonly string[]): Promise<void> {
    if (state.running) return;
    const run = batch_run_files(files, ids);
    if (run.length === 0) return;
    const settings = deps.settings();
    const engine = deps.engine();
    // One look for the whole run, even when a preset changes while it goes.
    const style = batch_style(settings, deps.templates());
    cancel_flag = false;
    warned = new Set();
    const runIds = run.map((f) => f.id);
    const inRun = new Set(runIds);
    files = files.map((f) => (inRun.has(f.id) ? { ...f, status: "waiting", progress: 0, error: undefined } : f));
    set_state({ running: true, cancelled: false, startedAt: now(), finishedAt: null, runIds });

    let unlisten: UnlistenFn | null = null;
    let done = 0;
    let failed = 0;
    try {
      const names = await unique_output_names(run, settings, deps.exists);
      try {
        unlisten = await listen<{ slot?: string; percent?: number }>("enhance-progress", ({ payload }) => {
          if (payload?.slot === BATCH_SLOT && current !== null && typeof payload.percent === "number")
            update(current, { progress: payload.percent });
        });
      } catch {
        unlisten = null;
      }
      for (const file of run) {
        if (cancel_flag) break;
        current = file.id;
        try {
          const output = names.get(file.id) as string | Error;
          if (output instanceof Error) throw output;
          await run_one(file, output, settings, engine, style);
          done += 1;
        } catch (e) {
          running_export = null;
          const message = as_error(e).message;
          if (cancel_flag || is_cancellation(message)) {
            update(file.id, { status: "cancelled", progress: 0 });
            cancel_flag = true;
            break;
          }
          update(file.id, { status: "failed", progress: 0, error: message });
          failed += 1;
        }
      }
    } finally {
      current = null;
      unlisten?.();
      files = files.map((f) => (f.status === "waiting" ? { ...f, status: "ready" } : f));
      set_state({ running: false, cancelled: cancel_flag, finishedAt: now() });
    }
    const toast = batch_end_toast(cancel_flag, done, failed);
    deps.toast(toast.type, toast.message);
  }

  return {
    files: () => files,
    set_files: (list) => {
      files = [...list];
      changed();
    },
    update_file: update,
    state: () => state,
    start_batch: async () => {
      const missing = missing_key_message(deps.engine());
      if (missing !== null) {
        deps.toast("error", missing);
        return;
      }
      await run_batch();
    },
    run_batch,
    cancel_batch: () => {
      cancel_flag = true;
      running_export?.cancel();
      invoke("cancel_enhance", { slot: BATCH_SLOT }).catch(() => {});
    },
  };
}
