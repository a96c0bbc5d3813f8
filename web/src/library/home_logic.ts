// Figures of the home screen: amounts, the chart scale, the greeting and the library totals.
import type { ProjectLibraryEntry } from "../project/ProjectsProvider";

export interface UsageDay {
  date: string;
  videos_processed: number;
  minutes_transcribed: number;
  videos_exported: number;
  minutes_exported?: number;
}

export type UsageStatus = Partial<Record<string, number>>;

/** "0" for nothing, one decimal below 10, whole numbers with digit grouping from there. */
export function format_amount(value: number, locale?: string): string {
  if (!Number.isFinite(value) || value <= 0) return "0";
  if (value < 10) return value.toFixed(1);
  return Math.round(value).toLocaleString(locale);
}

/** The top of the chart: the smallest 1, 2, 2.5, 5 or 10 times a power of ten that holds the peak. */
export function chart_max(peak: number): number {
  if (!(peak > 0)) return 1;
  const base = Math.pow(10, Math.floor(Math.log10(peak)));
  for (const step of [1, 2, 2.5, 5, 10]) {
    const top = step * base;
    if (top >= peak - 1e-9 * base) return top;
  }
  return 10 * base;
}

export function greeting(hour: number): string {
  if (hour < 5) return "Working late";
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

export type ActivityMetricKey = "minutes" | "videos" | "exports";

export interface ActivityMetric {
  label: string;
  unit: (n: number) => string;
  read: (day: UsageDay) => number;
}

export const activity_metrics: Record<ActivityMetricKey, ActivityMetric> = {
  minutes: {
    label: "Minutes transcribed",
    unit: (n) => `${format_amount(n)} min`,
    read: (d) => Number(d.minutes_transcribed) || 0,
  },
  videos: { label: "Videos transcribed", unit: (n) => plural(n, "video"), read: (d) => Number(d.videos_processed) || 0 },
  exports: { label: "Videos exported", unit: (n) => plural(n, "export"), read: (d) => Number(d.videos_exported) || 0 },
};

/** The three scale labels of the chart; a fractional count has no label. */
export function scale_labels(top: number, metric: ActivityMetricKey): string[] {
  const label = (v: number) => {
    if (metric === "minutes") return format_amount(v);
    return Number.isInteger(v) ? String(v) : "";
  };
  return [label(top), label(top / 2), "0"];
}

export interface LibraryTotals {
  count: number;
  words: number;
  seconds: number;
  exported: number;
  translated: number;
  bytes: number;
  missing: number;
}

export function library_totals(projects: ProjectLibraryEntry[]): LibraryTotals {
  const totals: LibraryTotals = { count: 0, words: 0, seconds: 0, exported: 0, translated: 0, bytes: 0, missing: 0 };
  for (const p of projects) {
    totals.count += 1;
    totals.words += Number(p.meta.wordCount) || 0;
    totals.seconds += Number(p.meta.durationSeconds) || 0;
    if (p.meta.exportedAt) totals.exported += 1;
    if (p.meta.hasTranslation) totals.translated += 1;
    totals.bytes += Number(p.size_bytes) || 0;
    if (p.video_exists === false) totals.missing += 1;
  }
  return totals;
}

export function missing_footage_text(n: number): string {
  return `${n} project${n === 1 ? " has" : "s have"} missing footage — the captions are safe, the video file moved.`;
}

export function active_days_note(allTimeMinutes: number, activeDays: number): string {
  return `${format_amount(allTimeMinutes)} min all time · ${activeDays.toLocaleString()} active day${activeDays === 1 ? "" : "s"}`;
}

/** Which dropped paths start a project, and what the user is told. */
export function drop_plan(paths: string[], is_media: (p: string) => boolean): {
  first: string | null;
  warning: string | null;
  info: string | null;
} {
  const media = paths.filter(is_media);
  if (media.length === 0) {
    return { first: null, warning: "Drop a video or audio file (MP4, MOV, MKV, WebM, MP3, WAV, M4A…)", info: null };
  }
  return {
    first: media[0],
    warning: null,
    info:
      media.length > 1
        ? `Opened the first of ${media.length} files. To caption them all at once, use Batch.`
        : null,
  };
}
