// Output names of a batch: where each export and its subtitle files go, numbered so that no
// existing file or folder is ever replaced.
import { SUBTITLE_FORMATS } from "../captions";
import { default_export_name, strip_extension } from "../export";
import type { BatchSettings } from "./settings";

/** Tests whether a file or folder of that name exists; it may reject. */
export type ExistsFn = (path: string) => Promise<boolean>;

function last_separator(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

/** The last component of a path, with either separator. */
export function path_name(path: string): string {
  return path.slice(last_separator(path) + 1);
}

export function batch_output_path(source: string, settings: Pick<BatchSettings, "quality" | "format" | "folder">): string {
  const name = default_export_name(source, settings.quality, settings.format);
  const folder = settings.folder;
  if (folder === null || folder === "") return name;
  const separator = folder.includes("\\") ? "\\" : "/";
  return (folder.endsWith(separator) ? folder : folder + separator) + path_name(name);
}

/**
 * The path with " (k)" added: before the extension of its last component, or at the very end for
 * a folder (a PNG sequence), whose name may hold dots that are not an extension.
 */
export function numbered_path(path: string, k: number, isFolder: boolean): string {
  const dot = path.lastIndexOf(".");
  if (isFolder || dot <= last_separator(path)) return `${path} (${k})`;
  return `${path.slice(0, dot)} (${k})${path.slice(dot)}`;
}

/** A failed test counts as taken, so an unreadable place is never written over. */
async function is_taken(path: string, exists: ExistsFn): Promise<boolean> {
  try {
    return await exists(path);
  } catch {
    return true;
  }
}

/**
 * The first of base, base (2), base (3), ... that is free: not chosen already (compared in lower
 * case), not the source itself (ignoring case) and not on disk.
 */
export async function first_free_path(
  base: string,
  isFolder: boolean,
  exists: ExistsFn,
  chosen: ReadonlySet<string> = new Set(),
  source = "",
): Promise<string> {
  const own = source.toLowerCase();
  let candidate = base;
  for (let k = 2; ; k++) {
    const lower = candidate.toLowerCase();
    if (!chosen.has(lower) && lower !== own && !(await is_taken(candidate, exists))) return candidate;
    candidate = numbered_path(base, k, isFolder);
  }
}

/** Decided once before a run, in list order: file id to output path. */
export async function unique_output_names(
  files: readonly { id: string; path: string }[],
  settings: Pick<BatchSettings, "quality" | "format" | "folder">,
  exists: ExistsFn,
): Promise<Map<string, string>> {
  const chosen = new Set<string>();
  const names = new Map<string, string>();
  for (const file of files) {
    const path = await first_free_path(
      batch_output_path(file.path, settings),
      settings.format === "png",
      exists,
      chosen,
      file.path,
    );
    chosen.add(path.toLowerCase());
    names.set(file.id, path);
  }
  return names;
}

/** "clip.mp4" gives "clip.srt", or "clip_transcript.txt" for plain text; a PNG folder keeps its name. */
export function subtitle_path(output: string, subtitleFormat: string, exportFormat: string): string {
  const base = exportFormat === "png" ? output : strip_extension(output);
  const format = SUBTITLE_FORMATS.find((f) => f.value === subtitleFormat) ?? SUBTITLE_FORMATS[0];
  return `${base}${format.value === "txt" ? "_transcript" : ""}.${format.extension}`;
}

/** A subtitle path numbered like an export when a file of that name exists already. */
export function unique_subtitle_path(path: string, exists: ExistsFn): Promise<string> {
  return first_free_path(path, false, exists);
}
