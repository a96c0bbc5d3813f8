import { describe, expect, it, vi } from "vitest";
import { FILLER_PROMPT } from "../../export/vocabulary";
import { EXPORT_FORMATS, export_format } from "../../export";
import { words_of } from "../../captions/test_words";
import type { VideoInfo } from "../../project/document";
import { apply_reframe } from "../../project/reframe";
import { edit_state, video_info } from "./edit_fixture";
import {
  EXPORT_IS_SOURCE,
  PNG_FOLDER_EXISTS,
  apply_transcription,
  check_export_path,
  export_default_path,
  export_dialog_options,
  export_job_done,
  export_job_failed,
  export_job_started,
  lexical_canonical_path,
  merge_video_info,
  subtitle_plan,
  subtitles_failed,
  subtitles_saved,
  transcription_call,
  with_export_extension,
  type ExportPathIo,
} from "./operations";
import { NO_DELAY } from "./state";

const base = {
  activeModel: "base",
  transcribeKey: "k-1",
  language: "en",
  translateToEnglish: true,
  audioPath: "/media/clip.mp4",
};

describe("transcription request", () => {
  it.each([
    { vocabulary: "", keep: false, prompt: null },
    { vocabulary: "  ", keep: true, prompt: FILLER_PROMPT },
    { vocabulary: "Lirvane, FFmpeg; lirvane", keep: false, prompt: "Glossary: Lirvane, FFmpeg." },
    { vocabulary: "Lirvane", keep: true, prompt: `Glossary: Lirvane. ${FILLER_PROMPT}` },
  ])("vocabulary $vocabulary with fillers $keep gives prompt $prompt", ({ vocabulary, keep, prompt }) => {
    const local = transcription_call({ ...base, keepFillers: keep, settings: { source: "whisper", vocabulary } });
    expect(local).toEqual({
      command: "transcribe_whisper",
      args: { videoPath: "/media/clip.mp4", model: "base", language: "en", translate: true, prompt },
    });
    const cloud = transcription_call({ ...base, keepFillers: keep, settings: { source: "groq", vocabulary } });
    expect(cloud.command).toBe("transcribe_cloud");
    expect(cloud.args).toMatchObject({ provider: "groq", apiKey: "k-1", model: "base", prompt, fillerWords: keep });
  });

  it("sends the vocabulary terms as key terms to the cloud", () => {
    const call = transcription_call({ ...base, keepFillers: false, settings: { source: "deepgram", vocabulary: "A\nB,  C  D" } });
    expect(call.args.keyterms).toEqual(["A", "B", "C D"]);
  });

  it("a result replaces every variant and clears the selection and the delay", () => {
    const s = {
      ...edit_state({ selectedCaption: 1, scriptMode: "translated", translatedWords: words_of("x"), romanizedWords: words_of("r") }),
      translationTargetLang: "fr",
      delay: { base: [], recorded: true, value: 100 },
    };
    const words = words_of("new words here");
    const { state, toast } = apply_transcription(s, words);
    expect(state.words).toBe(words);
    expect(state.pristineWords).toEqual(words);
    expect(state.pristineWords).not.toBe(words);
    expect([state.romanizedWords, state.translatedWords, state.translatedSentences, state.romanizedTranslatedWords]).toEqual([[], [], [], []]);
    expect(state.translationTargetLang).toBe("");
    expect(state.scriptMode).toBe("native");
    expect(state.selectedCaption).toBeNull();
    expect(state.delay).toEqual(NO_DELAY);
    expect(toast.message).toBe("3 words ready. Pick a look in Templates on the right.");
  });
});

describe("merge_video_info", () => {
  const audio = (extra: Partial<VideoInfo> = {}) => video_info({ audio_only: true, width: 0, height: 0, ...extra });
  it.each([
    { name: "audio over audio keeps the chosen frame", fresh: audio(), prev: audio({ width: 1080, height: 1920, background: "#ff0000" }), want: { width: 1080, height: 1920, background: "#ff0000" } },
    { name: "audio over video takes the default background", fresh: audio(), prev: video_info(), want: { width: 0, height: 0, background: "#111114" } },
    { name: "audio with nothing before", fresh: audio(), prev: null, want: { background: "#111114" } },
    { name: "video over a reframed video keeps the reframe", fresh: video_info(), prev: apply_reframe(video_info(), { aspect: "1:1", pan: 0 }), want: { width: 1080, height: 1080, crop: { x: 0, y: 0, w: 1080, h: 1080 } } },
    { name: "video over a plain video is taken as it is", fresh: video_info({ width: 640 }), prev: video_info(), want: { width: 640, height: 1080 } },
  ])("$name", ({ fresh, prev, want }) => {
    expect(merge_video_info(fresh, prev)).toMatchObject(want);
  });
});

describe("export path", () => {
  it.each([
    { media: "/v/clip.mp4", quality: "source", folder: null, format: "mp4", path: "/v/clip_subtitled.mp4" },
    { media: "/v/clip.mp4", quality: "1080", folder: "/out", format: "webm", path: "/out/clip_captions_1080p.webm" },
    { media: "C:\\v\\clip.mp4", quality: "source", folder: "D:\\out", format: "png", path: "D:\\out\\clip_captions_png" },
  ])("default for $media into $folder as $format is $path", ({ media, quality, folder, format, path }) => {
    expect(export_default_path(media, { exportQuality: quality, exportFolder: folder }, format)).toBe(path);
  });

  it("the dialog names the format and filters by its extension; the PNG folder has no filter", () => {
    expect(export_dialog_options(export_format("prores"), "/a.mov")).toEqual({
      title: "Export ProRes 4444",
      defaultPath: "/a.mov",
      filters: [{ name: "ProRes 4444", extensions: ["mov"] }],
    });
    expect(export_dialog_options(export_format("png"), "/a_png")).toEqual({ title: "Name the folder for the PNG frames", defaultPath: "/a_png" });
  });

  it.each([
    { picked: "/o/clip", format: "mp4", path: "/o/clip.mp4" },
    { picked: "/o/clip.MP4", format: "mp4", path: "/o/clip.MP4" },
    { picked: "/o/clip.mp4", format: "webm", path: "/o/clip.mp4.webm" },
    { picked: "/o/frames", format: "png", path: "/o/frames" },
  ])("$picked as $format becomes $path", ({ picked, format, path }) => {
    expect(with_export_extension(picked, export_format(format))).toBe(path);
  });

  it.each([
    { path: "/a//b/./c/", canonical: "/a/b/c" },
    { path: "/a/b/../c.mp4", canonical: "/a/c.mp4" },
    { path: "/../a", canonical: "/a" },
    { path: "a/../../b", canonical: "../b" },
    { path: "/A/Clip.MP4", canonical: "/A/Clip.MP4" },
  ])("$path is spelt $canonical", ({ path, canonical }) => {
    expect(lexical_canonical_path(path)).toBe(canonical);
  });

  function io(existing: string[], confirm = true): ExportPathIo & { asked: string[] } {
    const asked: string[] = [];
    return {
      asked,
      exists: async (p) => existing.includes(p),
      confirmReplace: async (p) => {
        asked.push(p);
        return confirm;
      },
    };
  }

  it.each([
    { name: "a new name gets its extension and its folder stored", picked: "/out/clip", format: "mp4", existing: [], result: { ok: true, path: "/out/clip.mp4", folder: "/out" }, asked: [] },
    { name: "the folder already stored is not stored again", picked: "/v/other", format: "mp4", existing: [], result: { ok: true, path: "/v/other.mp4", folder: null }, asked: [] },
    { name: "an existing file under the extended name is confirmed", picked: "/out/clip", format: "mp4", existing: ["/out/clip.mp4"], result: { ok: true, path: "/out/clip.mp4", folder: "/out" }, asked: ["/out/clip.mp4"] },
    { name: "the picked name itself was confirmed by the dialog", picked: "/out/clip.mp4", format: "mp4", existing: ["/out/clip.mp4"], result: { ok: true, path: "/out/clip.mp4", folder: "/out" }, asked: [] },
    { name: "a taken frames folder is refused", picked: "/out/frames", format: "png", existing: ["/out/frames"], result: { ok: false, error: PNG_FOLDER_EXISTS }, asked: [] },
    { name: "the source itself is refused", picked: "/v/clip.mp4", format: "mp4", existing: ["/v/clip.mp4"], result: { ok: false, error: EXPORT_IS_SOURCE }, asked: [] },
    { name: "the source under another spelling is refused", picked: "/v/../v//clip", format: "mp4", existing: ["/v/clip.mp4"], result: { ok: false, error: EXPORT_IS_SOURCE }, asked: [] },
    { name: "a name differing only in case is another file", picked: "/v/Clip", format: "mp4", existing: ["/v/clip.mp4"], result: { ok: true, path: "/v/Clip.mp4", folder: null }, asked: [] },
  ])("$name", async ({ picked, format, existing, result, asked }) => {
    const fake = io(existing);
    expect(await check_export_path(picked, export_format(format), "/v/clip.mp4", "/v", fake)).toEqual(result);
    expect(fake.asked).toEqual(asked);
  });

  it("declining the replacement ends quietly", async () => {
    expect(await check_export_path("/o/a", EXPORT_FORMATS[0], "/v/clip.mp4", null, io(["/o/a.mp4"], false))).toEqual({ ok: false, error: null });
  });

  it("a failing existence check counts as not existing", async () => {
    const failing: ExportPathIo = { exists: () => Promise.reject(new Error("no")), confirmReplace: vi.fn(async () => false) };
    expect(await check_export_path("/o/f", export_format("png"), "/v/clip.mp4", null, failing)).toEqual({ ok: true, path: "/o/f", folder: "/o" });
  });

  it("compares the canonical paths the resolver gives", async () => {
    const linked: ExportPathIo = {
      exists: async () => false,
      confirmReplace: async () => true,
      canonical: async (p) => (p === "/link/clip.mp4" ? "/v/clip.mp4" : p),
    };
    expect(await check_export_path("/link/clip", EXPORT_FORMATS[0], "/v/clip.mp4", null, linked)).toEqual({ ok: false, error: EXPORT_IS_SOURCE });
  });
});

describe("export job phases", () => {
  const job = export_job_started("/o/a.mp4", "webm", 1000);
  it("starts rendering, finishes with its time, fails with the message", () => {
    expect(job).toEqual({ phase: "rendering", outputPath: "/o/a.mp4", format: "webm", startedAt: 1000 });
    expect(export_job_done(job, 4000)).toEqual({ ...job, phase: "done", finishedAt: 4000 });
    expect(export_job_failed(job, new Error("encoder died"))).toEqual({ ...job, phase: "error", message: "encoder died" });
    expect(export_job_failed(job, "plain text")).toMatchObject({ phase: "error", message: "plain text" });
  });

  it("a cancel closes the dialog", () => {
    expect(export_job_failed(job, new Error("Export cancelled"))).toBeNull();
  });

  it("an unknown format setting records mp4", () => {
    expect(export_job_started("/o/a", "gif", 0).format).toBe("mp4");
  });
});

describe("subtitle files", () => {
  const style = { ...edit_state().style, words_per_caption: 1 };
  const words = words_of("a b c");

  it.each([
    { fps: 25, bStart: "00:00:00,520" },
    { fps: 0, bStart: "00:00:00,500" },
  ])("with cuts at $fps fps the words are timed on the kept frames", ({ fps, bStart }) => {
    // the cut 0.51..1.01 rounds to whole frames, so "b" (at 1.0) starts where the first keep ends
    const plan = subtitle_plan("srt", words, style, video_info({ fps }), [{ start: 0.51, end: 1.01 }]);
    expect(plan.text).toContain(`${bStart} --> 00:00:01,`);
  });

  it("without cuts the displayed words are written unchanged", () => {
    const plan = subtitle_plan("srt", words, style, video_info(), []);
    expect(plan.text).toContain("00:00:01,000 --> 00:00:01,500");
    expect(plan.text).toContain("00:00:02,000 --> 00:00:02,500");
  });

  const SRT = { name: "SRT", extensions: ["srt"] };
  it.each([
    { value: "srt", info: video_info(), folder: null, path: "/media/clip.srt", filter: SRT },
    { value: "txt", info: video_info({ path: "/m/talk.final.mov" }), folder: null, path: "/m/talk.final_transcript.txt", filter: { name: "Plain text", extensions: ["txt"] } },
    // the folder of the last video export wins over the media's, as for the video's own dialog
    { value: "srt", info: video_info(), folder: "/exports/", path: "/exports/clip.srt", filter: SRT },
    { value: "srt", info: video_info({ path: "C:\\media\\clip.mp4" }), folder: null, path: "C:\\media\\clip.srt", filter: SRT },
    { value: "srt", info: video_info({ path: "/clip.mp4" }), folder: null, path: "/clip.srt", filter: SRT },
    { value: "nope", info: null, folder: "/exports", path: "/exports/subtitles.srt", filter: SRT },
    { value: "nope", info: null, folder: null, path: "subtitles.srt", filter: SRT },
  ])("$value for $info.path with export folder $folder is saved as $path", ({ value, info, folder, path, filter }) => {
    const plan = subtitle_plan(value, words, style, info, [], folder);
    expect(plan.dialog).toEqual({ defaultPath: path, filters: [filter] });
  });

  it("names what was saved and what failed", () => {
    const txt = subtitle_plan("txt", words, style, null, []).format;
    const vtt = subtitle_plan("vtt", words, style, null, []).format;
    expect(subtitles_saved(txt, "/o/a.txt")).toBe("Transcript saved to /o/a.txt");
    expect(subtitles_saved(vtt, "/o/a.vtt")).toBe("Subtitles saved to /o/a.vtt");
    expect(subtitles_failed(vtt, "disk full")).toBe("WebVTT export failed: disk full");
  });
});
