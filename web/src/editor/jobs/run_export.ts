// One export run from the editor: the dialog's job through its phases, the progress, the export
// date in the meta and the usage record; a cancel closes the dialog without an error.
import { invoke } from "../../bridge";
import type { ExportOptions, ExportRecord } from "../../export";
import { export_job_done, export_job_failed, export_job_started } from "../core/operations";

export interface ExportRunner {
  export: (options: ExportOptions) => Promise<unknown>;
}

export interface ExportRunHooks {
  /** The dialog's job, or null when it closes. */
  onJob: (job: ExportRecord | null) => void;
  onProgress: (percent: number) => void;
  /** The export finished: the meta's `exportedAt` is this ISO text (the editor raises its meta counter). */
  onExported: (exportedAt: string) => void;
  onWarning?: (message: string) => void;
  now?: () => number;
}

export async function run_export(
  session: ExportRunner,
  options: Omit<ExportOptions, "onProgress" | "onWarning" | "onStage">,
  format: string,
  durationSecs: number,
  hooks: ExportRunHooks,
): Promise<void> {
  const now = hooks.now ?? Date.now;
  let job = export_job_started(options.outputPath, format, now());
  hooks.onProgress(0);
  hooks.onJob(job);
  try {
    await session.export({
      ...options,
      onProgress: ({ percent }) => hooks.onProgress(percent),
      onStage: (stage) => {
        job = { ...job, stage };
        hooks.onJob(job);
      },
      onWarning: (message) => {
        job = { ...job, warning: message };
        hooks.onJob(job);
        hooks.onWarning?.(message);
      },
    });
  } catch (e) {
    hooks.onJob(export_job_failed(job, e));
    return;
  }
  hooks.onProgress(100);
  const finished = now();
  hooks.onJob(export_job_done(job, finished));
  hooks.onExported(new Date(finished).toISOString());
  // The usage count is a courtesy; a failure there never touches the finished export.
  invoke("record_export", { durationSecs }).catch(() => undefined);
}
