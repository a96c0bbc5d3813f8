// The project document ("project.json") and summary ("meta.json"): constructors, the normalisers
// that make any stored text safe to open, and the rule that refreshes the summary.
import {
  new_caption_style,
  normalize_caption_style,
  normalize_cuts,
  normalize_words,
  type CaptionStyle,
  type Cut,
  type Word,
} from "../captions";
import { DEFAULT_CLEANUP, normalize_cleanup, type CleanupOptions } from "./cleanup";

export interface Crop {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type ReframeAspect = "9:16" | "1:1" | "4:5" | "16:9";

export interface Reframe {
  aspect: ReframeAspect;
  /** 0 to 1: where the crop sits along the free axis. */
  pan: number;
}

/** The media information as probed, with what the interface adds for reframing and audio frames. */
export interface VideoInfo {
  path: string;
  filename: string;
  width: number;
  height: number;
  duration: number;
  file_size_mb: number;
  fps: number;
  codec: string;
  audio_only: boolean;
  has_audio: boolean;
  crop?: Crop;
  reframe?: Reframe;
  source_width?: number;
  source_height?: number;
  /** For audio-only media: the colour of the frame the captions are drawn on. */
  background?: string;
}

export type ScriptMode = "native" | "roman" | "translated" | "translated-roman";

export interface ProjectData {
  version: number;
  id: string;
  videoInfo: VideoInfo | null;
  videoPath: string;
  words: Word[];
  pristineWords: Word[] | null;
  romanizedWords: Word[];
  translatedWords: Word[];
  translatedSentences: Word[];
  romanizedTranslatedWords: Word[];
  scriptMode: ScriptMode;
  language: string;
  translationTargetLang: string;
  style: CaptionStyle;
  currentTime: number;
  translateToEnglish: boolean;
  cuts: Cut[];
  keepFillers: boolean;
  cleanTranscribe: boolean;
  audio: CleanupOptions;
}

export interface ProjectMeta {
  version: number;
  id: string;
  name: string;
  createdAt: string;
  updatedAt: string;
  videoPath: string;
  videoFilename: string;
  durationSeconds: number;
  width: number;
  height: number;
  wordCount: number;
  language: string;
  hasTranslation: boolean;
  exportedAt: string | null;
}

export const UNTITLED_PROJECT = "Untitled project";
const NAME_LIMIT = 80;

/** "p-" + the time in base 36 + "-" + up to six random base-36 characters. */
export function new_project_id(now: number = Date.now(), random: number = Math.random()): string {
  return `p-${now.toString(36)}-${random.toString(36).slice(2, 8)}`;
}

/** A project name from a media file name: no extension, "_" and "-" runs as spaces, 80 characters. */
export function project_name_from_file(name: string): string {
  const base = name
    .replace(/\.[^.]*$/, "")
    .replace(/[_-]+/g, " ")
    .trim();
  if (base.length === 0) return UNTITLED_PROJECT;
  // Whole code points, so a cut never splits a surrogate pair.
  return Array.from(base).slice(0, NAME_LIMIT).join("");
}

/**
 * The first of name, "name (2)", "name (3)", ... that no name in `taken` holds (case ignored), so
 * a second project of the same file can be told from the first on the projects page.
 */
export function distinct_project_name(name: string, taken: Iterable<string>): string {
  const used = new Set([...taken].map((n) => n.toLowerCase()));
  for (let k = 1; ; k++) {
    const suffix = k === 1 ? "" : ` (${k})`;
    const candidate = Array.from(name).slice(0, NAME_LIMIT - suffix.length).join("") + suffix;
    if (!used.has(candidate.toLowerCase())) return candidate;
  }
}

export function new_project_data(id: string): ProjectData {
  return {
    version: 1,
    id,
    videoInfo: null,
    videoPath: "",
    words: [],
    pristineWords: null,
    romanizedWords: [],
    translatedWords: [],
    translatedSentences: [],
    romanizedTranslatedWords: [],
    scriptMode: "native",
    language: "auto",
    translationTargetLang: "",
    style: new_caption_style(),
    currentTime: 0,
    translateToEnglish: false,
    cuts: [],
    keepFillers: false,
    cleanTranscribe: false,
    audio: { ...DEFAULT_CLEANUP },
  };
}

export function new_project_meta(id: string, name: string = UNTITLED_PROJECT, now: Date = new Date()): ProjectMeta {
  const time = now.toISOString();
  return {
    version: 1,
    id,
    name,
    createdAt: time,
    updatedAt: time,
    videoPath: "",
    videoFilename: "",
    durationSeconds: 0,
    width: 0,
    height: 0,
    wordCount: 0,
    language: "auto",
    hasTranslation: false,
    exportedAt: null,
  };
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function stored_cuts(value: unknown): Cut[] {
  if (!Array.isArray(value)) return [];
  const sound = value.filter(
    (c): c is Cut => typeof c === "object" && c !== null && finite((c as Cut).start) && finite((c as Cut).end),
  );
  return normalize_cuts(sound);
}

const WORD_LISTS = ["words", "romanizedWords", "translatedWords", "translatedSentences", "romanizedTranslatedWords"] as const;

/**
 * Any stored value as a document of the given id: missing or damaged parts take their defaults,
 * words and cuts are repaired, keys this version does not know are kept.
 */
export function normalize_project_data(value: unknown, id: string): ProjectData {
  if (typeof value !== "object" || value === null) return new_project_data(id);
  const stored = value as Record<string, unknown>;
  const out = { ...new_project_data(id), ...stored } as unknown as Record<string, unknown>;
  out.version = finite(stored.version) ? stored.version : 1;
  out.id = id;
  for (const key of WORD_LISTS) out[key] = normalize_words(stored[key]) ?? [];
  out.pristineWords = normalize_words(stored.pristineWords);
  out.cuts = stored_cuts(stored.cuts);
  out.keepFillers = stored.keepFillers === true;
  out.cleanTranscribe = stored.cleanTranscribe === true;
  out.audio = normalize_cleanup(stored.audio);
  out.style = normalize_caption_style(stored.style);
  out.currentTime = finite(stored.currentTime) ? stored.currentTime : 0;
  return out as unknown as ProjectData;
}

/** Any stored value as a summary of the given id. */
export function normalize_project_meta(value: unknown, id: string): ProjectMeta {
  if (typeof value !== "object" || value === null) return new_project_meta(id);
  return { ...new_project_meta(id), ...(value as Partial<ProjectMeta>), id };
}

/** The summary refreshed from the document at a save; name, creation and export times stay. */
export function meta_from_project(data: ProjectData, meta: ProjectMeta, now: Date = new Date()): ProjectMeta {
  const info = data.videoInfo;
  return {
    ...meta,
    version: 1,
    id: data.id,
    updatedAt: now.toISOString(),
    videoPath: data.videoPath,
    videoFilename: info ? info.filename : meta.videoFilename,
    durationSeconds: info ? info.duration : meta.durationSeconds,
    width: info ? info.width : meta.width,
    height: info ? info.height : meta.height,
    wordCount: data.words.length,
    language: data.language,
    hasTranslation: data.translatedWords.length > 0,
  };
}
export { meta_from_project as meta_from_data };

/** The same media at the same size, length and frame rate. */
export function same_video_info(a: VideoInfo | null | undefined, b: VideoInfo | null | undefined): boolean {
  if (!a || !b) return a === b;
  return a.path === b.path && a.width === b.width && a.height === b.height && a.duration === b.duration && a.fps === b.fps;
}
