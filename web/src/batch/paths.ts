// Output names of a batch: where each export and its subtitle files go, numbered so that no
// existing file or folder is ever replaced.
import { SUBTITLE_FORMATS } from "../captions";
import { default_export_name, strip_extension } from "../export";
import type { BatchSettings } from "./settings";

/** Tests whether a file or folder of that name exists; it may reject. */
export type ExistsFn = (path: string) => Promise<boolean>;

// Paths are "/"-separated here; a "\" is an ordinary character of a name.
function last_separator(path: string): number {
  return path.lastIndexOf("/");
}

/** The last component of a path. */
export function path_name(path: string): string {
  return path.slice(last_separator(path) + 1);
}

export function batch_output_path(source: string, settings: Pick<BatchSettings, "quality" | "format" | "folder">): string {
  const name = default_export_name(source, settings.quality, settings.format);
  const folder = settings.folder;
  if (folder === null || folder === "") return name;
  return (folder.endsWith("/") ? folder : folder + "/") + path_name(name);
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

/** Failed existence tests in a row after which a name is given up rather than tried forever. */
export const MAX_FAILED_TESTS = 20;

/** A failed test counts as taken, so an unreadable place is never written over; the error is kept. */
async function is_taken(path: string, exists: ExistsFn): Promise<{ taken: boolean; error?: unknown }> {
  try {
    return { taken: await exists(path) };
  } catch (error) {
    return { taken: true, error };
  }
}

function error_text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The first of base, base (2), base (3), ... that is free: not chosen already (compared in lower
 * case), not the source itself (ignoring case) and not on disk. `companions` names the files
 * written beside a candidate (its subtitle files): they must be free too, so that they keep the
 * candidate's own name.
 */
export async function first_free_path(
  base: string,
  isFolder: boolean,
  exists: ExistsFn,
  chosen: ReadonlySet<string> = new Set(),
  source = "",
  companions: (candidate: string) => string[] = () => [],
): Promise<string> {
  const own = source.toLowerCase();
  let candidate = base;
  let failures = 0;
  for (let k = 2; ; k++) {
    const paths = [candidate, ...companions(candidate)];
    if (paths.every((p) => !chosen.has(p.toLowerCase())) && candidate.toLowerCase() !== own) {
      let taken = false;
      let error: unknown;
      for (const path of paths) {
        const test = await is_taken(path, exists);
        if (test.error !== undefined) error = test.error;
        if (test.taken) {
          taken = true;
          break;
        }
      }
      if (!taken) return candidate;
      // A place that cannot be tested at all (for instance outside the folders the app may
      // look into) would otherwise be numbered forever.
      if (error === undefined) failures = 0;
      else if (++failures >= MAX_FAILED_TESTS)
        throw new Error(`Could not check whether ${base} exists: ${error_text(error)}`);
    }
    candidate = numbered_path(base, k, isFolder);
  }
}

/**
 * Decided once before a run, in list order: file id to output path, or to the error that kept a
 * name from being found (that file fails; the others still run). An output is only chosen when
 * its subtitle files are free as well.
 */
export async function unique_output_names(
  files: readonly { id: string; path: string }[],
  settings: Pick<BatchSettings, "quality" | "format" | "folder" | "subtitles">,
  exists: ExistsFn,
): Promise<Map<string, string | Error>> {
  const chosen = new Set<string>();
  const names = new Map<string, string | Error>();
  const subtitles = (output: string) => settings.subtitles.map((f) => subtitle_path(output, f, settings.format));
  for (const file of files) {
    try {
      const path = await first_free_path(
        batch_output_path(file.path, settings),
        settings.format === "png",
        exists,
        chosen,
        file.path,
        subtitles,
      );
      for (const p of [path, ...subtitles(path)]) chosen.add(p.toLowerCase());
      names.set(file.id, path);
    } catch (error) {
      names.set(file.id, error instanceof Error ? error : new Error(String(error)));
    }
  }
  return names;
}

/** "clip.mp4" gives "clip.srt", or "clip_transcript.txt" for plain text; a PNG folder keeps its name. */
export function subtitle_path(output: string, subtitleFormat: string, exportFormat: string): string {
  const base = exportFormat === "png" ? output : strip_extension(output);
  const format = SUBTITLE_FORMATS.find((f) => f.value === subtitleFormat) ?? SUBTITLE_FORMATS[0];
  return `${base}${format.value === "txt" ? "_transcript" : ""}.${format.extension}`;
}

/**
 * A subtitle path numbered like an export when a file of that name exists already: the names are
 * chosen free before the run, so this only numbers one that appeared since.
 */
export function unique_subtitle_path(path: string, exists: ExistsFn): Promise<string> {
  return first_free_path(path, false, exists);
}
