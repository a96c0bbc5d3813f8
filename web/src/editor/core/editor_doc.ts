// The open project's state as the editor holds it, built from the stored document, and the
// document written back at a save.
import type { CleanupOptions } from "../../project/cleanup";
import type { ProjectData, ProjectMeta } from "../../project/document";
import { NO_DELAY } from "./state";
import type { MediaState } from "./workspace";

export interface EditorState extends MediaState {
  language: string;
  translateToEnglish: boolean;
  keepFillers: boolean;
  cleanTranscribe: boolean;
  audio: CleanupOptions;
}

/** The fields a save writes; `currentTime` is added at the moment of saving. */
export type ProjectDocument = Omit<ProjectData, "currentTime">;

/** The document's fields the editor holds as state, in a fixed order. */
export const DOCUMENT_FIELDS = [
  "videoInfo",
  "videoPath",
  "words",
  "pristineWords",
  "romanizedWords",
  "translatedWords",
  "translatedSentences",
  "romanizedTranslatedWords",
  "scriptMode",
  "language",
  "translationTargetLang",
  "style",
  "translateToEnglish",
  "cuts",
  "keepFillers",
  "cleanTranscribe",
  "audio",
] as const satisfies readonly (keyof ProjectDocument & keyof EditorState)[];

type DocumentFields = Pick<ProjectDocument, (typeof DOCUMENT_FIELDS)[number]>;

function document_fields(source: DocumentFields): DocumentFields {
  return Object.fromEntries(DOCUMENT_FIELDS.map((k) => [k, source[k]])) as unknown as DocumentFields;
}

export function editor_state_of(data: ProjectData): EditorState {
  return { ...document_fields(data), currentTime: data.currentTime, selectedCaption: null, delay: NO_DELAY };
}

/**
 * The document of a state. Keys the editor does not know (kept by the loader from newer
 * versions) travel on from the stored data.
 */
export function document_of(base: ProjectData, s: EditorState): ProjectDocument {
  const { currentTime: _dropped, ...rest } = base;
  return { ...rest, ...document_fields(s) };
}

/** The values whose identity decides whether the document is new. */
export const document_inputs = (s: EditorState): unknown[] => DOCUMENT_FIELDS.map((k) => s[k]);

/**
 * The meta to keep after a save: the one the save returned, with every field changed meanwhile
 * (an export's date, a rename) laid over it, so a change made while the save ran is not lost.
 */
export function meta_after_save(sent: ProjectMeta, saved: ProjectMeta, now: ProjectMeta): ProjectMeta {
  const changed = (Object.keys(now) as (keyof ProjectMeta)[]).filter((k) => now[k] !== sent[k]);
  return { ...saved, ...Object.fromEntries(changed.map((k) => [k, now[k]])) };
}
