import { describe, expect, it } from "vitest";
import { words_of } from "../../captions/test_words";
import { edit_state, video_info } from "./edit_fixture";
import {
  apply_loaded_media,
  bleeps_of,
  drop_plan,
  dropped_media,
  initial_rail_tab,
  is_busy,
  relinked_info,
  replace_media_confirmation,
  status_text,
  swear_count,
  thumbnail_time,
  type MediaState,
  type StatusInput,
} from "./workspace";

describe("rail tab at opening", () => {
  it.each([
    { words: false, stored: "audio", tab: "media" },
    { words: true, stored: "audio", tab: "audio" },
    { words: true, stored: "translate", tab: "translate" },
    { words: true, stored: "settings", tab: "text" },
    { words: true, stored: null, tab: "text" },
  ])("words $words, stored $stored opens $tab", ({ words, stored, tab }) => {
    expect(initial_rail_tab(words, stored)).toBe(tab);
  });
});

describe("status line", () => {
  const idle: StatusInput = {
    transcribing: false,
    converting: false,
    convertProgress: null,
    translating: false,
    translateProgress: null,
    exporting: false,
    exportPercent: 0,
    hasMedia: true,
    wordCount: 12,
  };
  it.each([
    { over: { transcribing: true, exporting: true }, text: "Transcribing…", busy: true },
    { over: { converting: true, convertProgress: { current: 2, total: 5 } }, text: "Converting script 2/5", busy: true },
    { over: { converting: true, convertProgress: { current: 1, total: 1 } }, text: "Converting script…", busy: true },
    { over: { translating: true, translateProgress: { current: 3, total: 4 } }, text: "Translating 3/4", busy: true },
    { over: { translating: true }, text: "Translating…", busy: true },
    { over: { exporting: true, exportPercent: 41.6 }, text: "Exporting 42%", busy: true },
    { over: {}, text: "12 words", busy: false },
    { over: { wordCount: 0 }, text: "Ready to transcribe", busy: false },
    { over: { hasMedia: false }, text: "Ready — load a video", busy: false },
  ])("$text", ({ over, text, busy }) => {
    const s = { ...idle, ...over };
    expect(status_text(s)).toBe(text);
    expect(is_busy(s)).toBe(busy);
  });
});

describe("dropping files", () => {
  it.each([
    { paths: ["/a.txt"], media: true, words: 3, pick: null, plan: "warn" },
    { paths: ["/a.txt", "/b.MP4"], media: true, words: 3, pick: "/b.MP4", plan: "confirm-then-load" },
    { paths: ["/b.wav"], media: false, words: 0, pick: "/b.wav", plan: "stage" },
    { paths: ["/b.mkv"], media: true, words: 0, pick: "/b.mkv", plan: "load" },
  ])("$paths into media $media with $words words: $plan", ({ paths, media, words, pick, plan }) => {
    const path = dropped_media(paths);
    expect(path).toBe(pick);
    expect(drop_plan(path, media, words)).toBe(plan);
  });

  it("asks before replacing transcribed words", () => {
    expect(replace_media_confirmation("/m/new clip.mov", 42)).toEqual({
      title: 'Replace the media with "new clip.mov"?',
      message: "This project's 42 transcribed words are cleared, and the new file needs transcribing.",
      confirmLabel: "Replace",
      cancelLabel: "Keep current",
      variant: "danger",
    });
  });
});

describe("loading media", () => {
  const state = (): MediaState => ({
    ...edit_state({
      scriptMode: "translated",
      translatedWords: words_of("x y"),
      romanizedWords: words_of("r"),
      cuts: [{ start: 1, end: 2 }],
      selectedCaption: 1,
      currentTime: 4,
      delay: { base: [], recorded: true, value: 10 },
    }),
    videoPath: "/old.mp4",
    translationTargetLang: "fr",
  });
  const fresh = video_info({ path: "/m/my_clip-final.mp4", filename: "my_clip-final.mp4" });

  it("a new file clears the transcript, its variants, the cuts and the script mode", () => {
    const out = apply_loaded_media(state(), fresh, "/m/my_clip-final.mp4", "Untitled project", false);
    expect(out.state).toMatchObject({
      videoInfo: fresh,
      videoPath: "/m/my_clip-final.mp4",
      words: [],
      pristineWords: null,
      cuts: [],
      romanizedWords: [],
      translatedWords: [],
      translatedSentences: [],
      romanizedTranslatedWords: [],
      translationTargetLang: "",
      scriptMode: "native",
      selectedCaption: null,
      currentTime: 0,
    });
    expect(out.state.delay.base).toBeNull();
    expect(out.projectName).toBe("my clip final");
    expect(out.toast).toBe("Loaded my_clip-final.mp4");
  });

  it("relinking the project's moved media keeps the captions and the project's name", () => {
    const before = state();
    const out = apply_loaded_media(before, fresh, "/m/my_clip-final.mp4", "Talk", true);
    expect(out.state.words).toBe(before.words);
    expect(out.state.translatedWords).toBe(before.translatedWords);
    expect(out.state.scriptMode).toBe("translated");
    expect(out.state.cuts).toBe(before.cuts);
    expect(out.state.videoPath).toBe("/m/my_clip-final.mp4");
    expect(out.projectName).toBe("Talk");
  });
});

describe("relink probe", () => {
  it("an unchanged file keeps the stored value, so nothing is saved", () => {
    const stored = video_info({ file_size_mb: 3 });
    expect(relinked_info(stored, video_info({ file_size_mb: 4 }))).toBe(stored);
  });

  it.each([{ duration: 11 }, { fps: 30 }, { width: 1280 }, { path: "/x.mp4" }, { background: "#000000" }])(
    "a change of %o replaces it",
    (change) => {
      const merged = video_info(change);
      expect(relinked_info(video_info(), merged)).toBe(merged);
    },
  );
});

describe("derived values", () => {
  it.each([
    { duration: 4, at: 1 },
    { duration: 60, at: 3 },
  ])("the thumbnail of $duration s is taken at $at s", ({ duration, at }) => {
    expect(thumbnail_time(duration)).toBe(at);
  });

  it("bleeps only with the option on and sound in the media", () => {
    const words = words_of("oh shit no");
    expect(bleeps_of(words, video_info(), true).length).toBe(1);
    expect(bleeps_of(words, video_info(), false)).toEqual([]);
    expect(bleeps_of(words, video_info({ has_audio: false }), true)).toEqual([]);
    expect(bleeps_of(words, null, true)).toEqual([]);
    expect(swear_count(words)).toBe(1);
    expect(swear_count(words_of("oh no"))).toBe(0);
  });
});
