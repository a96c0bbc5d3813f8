// The editor state the edit and operation tests start from: 3 captions of 3 words, one second
// per word ("a" at 0..0.5, "b" at 1..1.5, ...), a 10 s video at 25 fps.
import { new_caption_style, type Word } from "../../captions";
import { words_of } from "../../captions/test_words";
import type { VideoInfo } from "../../project/document";
import { NO_DELAY, type EditState } from "./state";

export const NINE = "a b c d e f g h i";

export function video_info(extra: Partial<VideoInfo> = {}): VideoInfo {
  return {
    path: "/media/clip.mp4",
    filename: "clip.mp4",
    width: 1920,
    height: 1080,
    duration: 10,
    file_size_mb: 1,
    fps: 25,
    codec: "h264",
    audio_only: false,
    has_audio: true,
    ...extra,
  };
}

export function edit_state(extra: Partial<EditState> = {}, marks: Partial<Word>[] = []): EditState {
  const words = words_of(NINE, marks);
  return {
    words,
    romanizedWords: [],
    translatedWords: [],
    romanizedTranslatedWords: [],
    style: { ...new_caption_style(), words_per_caption: 3 },
    cuts: [],
    pristineWords: words_of(NINE),
    translatedSentences: [],
    scriptMode: "native",
    videoInfo: video_info(),
    currentTime: 0,
    selectedCaption: null,
    delay: NO_DELAY,
    ...extra,
  };
}

/** Texts of the words with their marks, compact enough to compare in a table. */
export function marked(words: readonly Word[]): string {
  return words
    .map((w) => (w.line_start ? "|" : "") + w.text + (w.hero ? "*" : "") + (w.row_break ? "^" : "") + (w.line_pos ? "@" : ""))
    .join(" ");
}
