// The editor workspace's own rules: the rail tab at opening, the status line, what a drop or a
// new media file does to the project, the relink probe and the thumbnail time.
import { bleep_ranges, is_swear_word, type Word } from "../../captions";
import type { ConfirmOptions } from "../../shell/confirm";
import { is_media_file } from "../../shell/media";
import { UNTITLED_PROJECT, project_name_from_file, type VideoInfo } from "../../project/document";
import { NO_DELAY, type EditState } from "./state";

export type RailTab = "media" | "text" | "audio" | "translate";
export const RAIL_TABS: readonly RailTab[] = ["media", "text", "audio", "translate"];
export const rail_storage_key = (projectId: string) => `lirvane_rail_${projectId}`;

/** "media" for a project without words, else the stored tab when it is one of the four, else "text". */
export function initial_rail_tab(hasWords: boolean, stored: string | null): RailTab {
  if (!hasWords) return "media";
  return RAIL_TABS.find((t) => t === stored) ?? "text";
}

export interface Progress {
  current: number;
  total: number;
}

export interface StatusInput {
  transcribing: boolean;
  converting: boolean;
  convertProgress: Progress | null;
  translating: boolean;
  translateProgress: Progress | null;
  exporting: boolean;
  exportPercent: number;
  hasMedia: boolean;
  wordCount: number;
}

export function status_text(s: StatusInput): string {
  if (s.transcribing) return "Transcribing…";
  if (s.converting) {
    const p = s.convertProgress;
    return p && p.total > 1 ? `Converting script ${p.current}/${p.total}` : "Converting script…";
  }
  if (s.translating) {
    const p = s.translateProgress;
    return p && p.total > 1 ? `Translating ${p.current}/${p.total}` : "Translating…";
  }
  if (s.exporting) return `Exporting ${Math.round(s.exportPercent)}%`;
  if (s.hasMedia && s.wordCount > 0) return `${s.wordCount} words`;
  if (s.hasMedia) return "Ready to transcribe";
  return "Ready — load a video";
}

export const is_busy = (s: Pick<StatusInput, "exporting" | "transcribing" | "translating" | "converting">): boolean =>
  s.exporting || s.transcribing || s.translating || s.converting;

export const NOT_MEDIA_WARNING = "Drop a video or audio file (MP4, MOV, MKV, WebM, MP3, WAV, M4A…)";

const last_part = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/** The first dropped media file, or null when none is one. */
export function dropped_media(paths: readonly string[]): string | null {
  return paths.find(is_media_file) ?? null;
}

export function replace_media_confirmation(path: string, wordCount: number): ConfirmOptions {
  return {
    title: `Replace the media with "${last_part(path)}"?`,
    message: `This project's ${wordCount} transcribed words are cleared, and the new file needs transcribing.`,
    confirmLabel: "Replace",
    cancelLabel: "Keep current",
    variant: "danger",
  };
}

export type DropPlan = "warn" | "confirm-then-load" | "stage" | "load";

/** Words ask first; a project with neither media nor words stages the file on the start card. */
export function drop_plan(path: string | null, hasMedia: boolean, wordCount: number): DropPlan {
  if (path === null) return "warn";
  if (wordCount > 0) return "confirm-then-load";
  return hasMedia ? "load" : "stage";
}

export interface MediaState extends EditState {
  videoPath: string;
  translationTargetLang: string;
}

/**
 * New media in the project. A new file clears the transcript with every script variant and the
 * script mode, as a new transcription does; relinking the project's own moved media keeps them.
 */
export function apply_loaded_media<S extends MediaState>(
  s: S,
  info: VideoInfo,
  path: string,
  projectName: string,
  relink: boolean,
): { state: S; projectName: string; toast: string } {
  const name = projectName === UNTITLED_PROJECT ? project_name_from_file(last_part(path)) : projectName;
  const media = { ...s, videoInfo: info, videoPath: path, selectedCaption: null, delay: NO_DELAY, currentTime: 0 };
  const state: S = relink
    ? media
    : {
        ...media,
        words: [],
        pristineWords: null,
        cuts: [],
        romanizedWords: [],
        translatedWords: [],
        translatedSentences: [],
        romanizedTranslatedWords: [],
        translationTargetLang: "",
        scriptMode: "native",
      };
  return { state, projectName: name, toast: `Loaded ${last_part(path)}` };
}

export const RELINK_WARNING =
  'The video for this project has moved or been deleted. Use "Replace video" to relink it — your captions are safe.';

/** The relink probe's merged result, or the stored value itself when nothing that matters changed. */
export function relinked_info(stored: VideoInfo, merged: VideoInfo): VideoInfo {
  const same =
    stored.path === merged.path &&
    stored.width === merged.width &&
    stored.height === merged.height &&
    stored.duration === merged.duration &&
    stored.fps === merged.fps &&
    stored.background === merged.background;
  return same ? stored : merged;
}

/** Where the thumbnail is taken: a quarter in, at most 3 s. */
export const thumbnail_time = (duration: number): number => Math.min(duration * 0.25, 3);

export function bleeps_of(words: readonly Word[], info: VideoInfo | null, bleep: boolean) {
  return bleep && info && info.has_audio !== false ? bleep_ranges(words, info.duration) : [];
}

export const swear_count = (words: readonly Word[]): number => words.filter((w) => is_swear_word(w.text)).length;
