// The open project's state as the editor holds it, built from the stored document, and the
// document written back at a save.
import type { CleanupOptions } from "../project/cleanup";
import type { ProjectData } from "../project/document";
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

export function editor_state_of(data: ProjectData): EditorState {
  return {
    videoInfo: data.videoInfo,
    videoPath: data.videoPath,
    words: data.words,
    pristineWords: data.pristineWords,
    romanizedWords: data.romanizedWords,
    translatedWords: data.translatedWords,
    translatedSentences: data.translatedSentences,
    romanizedTranslatedWords: data.romanizedTranslatedWords,
    scriptMode: data.scriptMode,
    language: data.language,
    translationTargetLang: data.translationTargetLang,
    style: data.style,
    translateToEnglish: data.translateToEnglish,
    cuts: data.cuts,
    keepFillers: data.keepFillers,
    cleanTranscribe: data.cleanTranscribe,
    audio: data.audio,
    currentTime: data.currentTime,
    selectedCaption: null,
    delay: NO_DELAY,
  };
}

/**
 * The document of a state. Keys the editor does not know (kept by the loader from newer
 * versions) travel on from the stored data.
 */
export function document_of(base: ProjectData, s: EditorState): ProjectDocument {
  const { currentTime: _dropped, ...rest } = base;
  return {
    ...rest,
    version: base.version,
    id: base.id,
    videoInfo: s.videoInfo,
    videoPath: s.videoPath,
    words: s.words,
    pristineWords: s.pristineWords,
    romanizedWords: s.romanizedWords,
    translatedWords: s.translatedWords,
    translatedSentences: s.translatedSentences,
    romanizedTranslatedWords: s.romanizedTranslatedWords,
    scriptMode: s.scriptMode,
    language: s.language,
    translationTargetLang: s.translationTargetLang,
    style: s.style,
    translateToEnglish: s.translateToEnglish,
    cuts: s.cuts,
    keepFillers: s.keepFillers,
    cleanTranscribe: s.cleanTranscribe,
    audio: s.audio,
  };
}

/** The document fields, in a fixed order, whose identity decides whether the document is new. */
export const document_inputs = (s: EditorState): unknown[] => [
  s.videoInfo,
  s.videoPath,
  s.words,
  s.pristineWords,
  s.romanizedWords,
  s.translatedWords,
  s.translatedSentences,
  s.romanizedTranslatedWords,
  s.scriptMode,
  s.language,
  s.translationTargetLang,
  s.style,
  s.translateToEnglish,
  s.cuts,
  s.keepFillers,
  s.cleanTranscribe,
  s.audio,
];
