// The texts and numbers of the export dialog, apart from the component that shows them.
import type { OutputFormat } from "./options";
import type { ExportStage } from "./session";

export const RING_RADIUS = 52;
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

export interface ExportRecord {
  phase: "rendering" | "done" | "error";
  outputPath: string;
  format: OutputFormat;
  /** Milliseconds. */
  startedAt: number;
  finishedAt?: number;
  message?: string;
  /** Told before the frames were sent, such as fonts that could not be loaded. */
  warning?: string;
  /** The step running now (rendering only). */
  stage?: ExportStage;
}

/** What runs before the percent moves, and while the encoder finishes after the last frame. */
export function stage_text(stage: ExportStage | undefined, percent: number): string | null {
  if (stage === "captions") return "Preparing the captions…";
  if (stage === "encoder") return "Starting the encoder…";
  if (stage === "frames" && percent <= 0) return "Rendering the first frames…";
  if (stage === "finishing") return "Finishing the file…";
  return null;
}

/** Whole seconds, never below 0: "42s", or "3m 05s" from a minute on. */
export function format_span(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}m ${String(s % 60).padStart(2, "0")}s`;
}

export function ring_offset(percent: number): number {
  return RING_CIRCUMFERENCE * (1 - percent / 100);
}

/** "12s elapsed", with the time left once the percent is between 3 and 100. */
export function elapsed_text(elapsedMs: number, percent: number): string {
  const base = `${format_span(elapsedMs)} elapsed`;
  if (percent < 3 || percent >= 100) return base;
  const remaining = (elapsedMs / percent) * (100 - percent);
  return `${base} · about ${format_span(remaining)} left`;
}

export function rendering_title(format: OutputFormat): string {
  return format === "mp4" ? "Rendering your video" : "Rendering your captions";
}

export function open_label(format: OutputFormat): string {
  if (format === "png") return "Open folder";
  if (format === "mp4") return "Open video";
  return "Open file";
}

/** The last part of a path, with either separator. */
export function file_name(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p.length > 0);
  return parts[parts.length - 1] ?? path;
}

/** The first image of a PNG sequence inside its folder. */
export function first_frame_path(folder: string): string {
  const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  return folder.replace(/[\\/]+$/, "") + sep + "000001.png";
}

export const PRORES_NOTE =
  "ProRes 4444 cannot play here. Put it on a track above your video in Premiere, Final Cut, DaVinci Resolve or After Effects.";
