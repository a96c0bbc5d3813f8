// The top bar's texts and step states as plain functions of its props.
import { EXPORT_FORMATS, export_quality, output_size, size_tags, source_quality_label, type ExportQuality } from "../export";
import type { VideoInfo } from "../project/document";
import type { SaveState } from "../shell/save_state";

export type EditorStepId = "media" | "transcribe" | "style" | "export";

export interface EditorStep {
  id: EditorStepId;
  label: string;
  hint: string;
}

export const EDITOR_STEPS: readonly EditorStep[] = [
  { id: "media", label: "Media", hint: "Load a video or audio file" },
  { id: "transcribe", label: "Transcribe", hint: "Turn the speech into captions" },
  { id: "style", label: "Style", hint: "Pick a template and fine-tune the look" },
  { id: "export", label: "Export", hint: "Save the video or a subtitle file" },
];

/** The line under the project name; it has no timer, so it is as fresh as the last render. */
export function save_state_text(state: SaveState, savedAt: number | null, now: number): string {
  if (state === "saving") return "Saving…";
  if (state === "error") return "Not saved";
  if (state === "saved" && savedAt !== null) {
    const minutes = Math.floor((now - savedAt) / 60000);
    if (minutes < 1) return "Saved";
    if (minutes < 60) return `Saved ${minutes} min ago`;
    return `Saved ${Math.floor(minutes / 60)} hr ago`;
  }
  return "Not saved yet";
}

export function current_step(isExporting: boolean, hasMedia: boolean, wordCount: number): EditorStepId {
  if (isExporting) return "export";
  if (hasMedia && wordCount > 0) return "style";
  if (hasMedia) return "transcribe";
  return "media";
}

export type StepState = "done" | "current" | "todo";

export function step_state(index: number, currentIndex: number): StepState {
  if (index < currentIndex) return "done";
  return index === currentIndex ? "current" : "todo";
}

/** The resolution's name: the media's own class for "source" when media is loaded. */
export function resolution_name(quality: ExportQuality, info: VideoInfo | null): string {
  return quality.value === "source" && info ? source_quality_label(info) : quality.label;
}

export interface QualityRow {
  value: string;
  title: string;
  tags: string[];
  detail: string;
}

export function quality_row(quality: ExportQuality, info: VideoInfo | null): QualityRow {
  if (!info) return { value: quality.value, title: quality.label, tags: [], detail: quality.note };
  const size = output_size(info, quality.value);
  const tags = size_tags(size);
  const title = quality.value === "source" ? `Source · ${source_quality_label(info)}` : quality.label;
  return { value: quality.value, title, tags, detail: size.label };
}

export function export_action_label(qualityValue: string, formatValue: string, info: VideoInfo | null): string {
  const format = EXPORT_FORMATS.find((f) => f.value === formatValue);
  return `Export ${resolution_name(export_quality(qualityValue), info)} · ${format ? format.label : "MP4"}`;
}
