// The projects screen's visible list: search and the three sort orders.
import { is_audio_file } from "../shell/media";
import type { ProjectLibraryEntry } from "../project/ProjectsProvider";

export type ProjectSort = "updated" | "created" | "name";

export const project_sort_options: { value: ProjectSort; label: string }[] = [
  { value: "updated", label: "Last edited" },
  { value: "created", label: "Date created" },
  { value: "name", label: "Name (A–Z)" },
];

function time_of(text: unknown): number {
  const t = typeof text === "string" ? Date.parse(text) : NaN;
  return Number.isFinite(t) ? t : 0;
}

export function visible_projects(
  projects: ProjectLibraryEntry[],
  search: string,
  sort: ProjectSort,
  compare: (a: string, b: string) => number = (a, b) => a.localeCompare(b),
): ProjectLibraryEntry[] {
  const query = search.trim().toLowerCase();
  const matches = query
    ? projects.filter(
        (p) =>
          String(p.meta.name ?? "").toLowerCase().includes(query) ||
          String(p.meta.videoFilename ?? "").toLowerCase().includes(query),
      )
    : [...projects];
  // Array.prototype.sort is stable, so equal keys keep the library's order.
  if (sort === "name") return matches.sort((a, b) => compare(String(a.meta.name), String(b.meta.name)));
  const key = sort === "created" ? "createdAt" : "updatedAt";
  return matches.sort((a, b) => time_of(b.meta[key]) - time_of(a.meta[key]));
}

export function projects_summary(count: number, words: number, loading: boolean): string {
  if (count === 0) return loading ? "Reading your library…" : "Nothing saved yet — your first project is one video away.";
  return `${count} project${count === 1 ? "" : "s"} · ${words.toLocaleString()} words transcribed`;
}

export function delete_message(wordCount: number): string {
  return wordCount > 0
    ? `This permanently deletes the project and its ${wordCount} transcribed words. Your video file is not touched.`
    : "This permanently deletes the project. Your video file is not touched.";
}

/** The thumbnail address carries the edit time so a new picture is never served from the cache. */
export function thumbnail_version(updatedAt: unknown): number {
  return time_of(updatedAt);
}

/** The icon of a card without a thumbnail: the media's kind, or a crossed-out video when it is gone. */
export function media_icon(project: Pick<ProjectLibraryEntry, "meta" | "video_exists">): string {
  if (!project.video_exists) return "video-off";
  const file = String(project.meta.videoFilename || project.meta.videoPath || "");
  return is_audio_file(file) ? "music" : "film";
}
