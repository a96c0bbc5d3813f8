// The editor's file operations through the desktop layer: picking the export path and saving
// subtitle files. The rules are in operations.ts; these run them and report through toasts.
import { canonicalPath, exists, saveDialog, writeTextFile } from "../../bridge/desktop";
import { export_format } from "../../export";
import type { ConfirmOptions } from "../../shell/confirm";
import type { Settings } from "../../shell/settings/settings";
import {
  check_export_path,
  export_default_path,
  export_dialog_options,
  replace_confirmation,
  save_dialog_failed,
  subtitles_failed,
  subtitles_saved,
  type SubtitlePlan,
} from "../core/operations";

export interface Reporter {
  success: (message: string) => void;
  error: (message: string) => void;
}

/** The export's final path, or null when the user cancelled or a check refused the name. */
export async function choose_export_path(
  mediaPath: string,
  settings: Pick<Settings, "exportFormat" | "exportQuality" | "exportFolder">,
  confirm: (options: ConfirmOptions) => Promise<boolean>,
  updateSettings: (patch: Partial<Settings>) => void,
  report: Reporter,
): Promise<string | null> {
  const format = export_format(settings.exportFormat);
  let picked: string | null;
  try {
    picked = await saveDialog(export_dialog_options(format, export_default_path(mediaPath, settings, format.value)));
  } catch (e) {
    report.error(save_dialog_failed(e));
    return null;
  }
  if (!picked) return null;
  const checked = await check_export_path(picked, format, mediaPath, settings.exportFolder, {
    exists,
    canonical: canonicalPath,
    confirmReplace: (path) => confirm(replace_confirmation(path)),
  });
  if (!checked.ok) {
    if (checked.error) report.error(checked.error);
    return null;
  }
  if (checked.folder !== null) updateSettings({ exportFolder: checked.folder });
  return checked.path;
}

/** Asks where to save the subtitle text and writes it; a closed dialog does nothing. */
export async function save_subtitles(plan: SubtitlePlan, report: Reporter): Promise<void> {
  try {
    const path = await saveDialog(plan.dialog);
    if (!path) return;
    await writeTextFile(path, plan.text);
    report.success(subtitles_saved(plan.format, path));
  } catch (e) {
    report.error(subtitles_failed(plan.format, e));
  }
}
