// Adding files to a batch: only media files, each path once (compared exactly: two paths that
// differ only in case are two files here), then their information read from the native side.
import { invoke } from "../bridge";
import { as_error } from "../export";
import type { VideoInfo } from "../project/document";
import { is_media_file } from "../shell/media";
import { new_batch_file, type BatchFile } from "./runner";

export const NOT_MEDIA_WARNING = "Only video and audio files can be batched; the others were left out.";

/** The new files for the paths given, and whether some were left out for not being media. */
export function new_batch_files(
  existing: readonly BatchFile[],
  paths: readonly string[],
): { added: BatchFile[]; leftOut: boolean } {
  const seen = new Set(existing.map((f) => f.path));
  const added: BatchFile[] = [];
  let leftOut = false;
  for (const path of paths) {
    if (!is_media_file(path)) {
      leftOut = true;
      continue;
    }
    if (seen.has(path)) continue;
    seen.add(path);
    added.push(new_batch_file(path));
  }
  return { added, leftOut };
}

/** What reading a file's information changes on it: ready with the information, or unreadable. */
export async function read_batch_file(file: BatchFile): Promise<Partial<BatchFile>> {
  try {
    const info = await invoke<VideoInfo>("get_video_info", { path: file.path });
    return { info, status: "ready", error: undefined };
  } catch (e) {
    return { info: null, status: "unreadable", error: as_error(e).message };
  }
}
