import { describe, expect, it } from "vitest";
import { default_batch_settings, type BatchSettings } from "./settings";
import { batch_output_path, subtitle_path, unique_output_names, unique_subtitle_path } from "./paths";

const settings = (patch: Partial<BatchSettings> = {}): BatchSettings => ({ ...default_batch_settings(), ...patch });

describe("batch_output_path", () => {
  it.each<[string, string, Partial<BatchSettings>, string]>([
    ["beside the source", "/v/clip.mp4", {}, "/v/clip_subtitled_1080p.mp4"],
    ["into a folder", "/v/clip.mp4", { folder: "/out" }, "/out/clip_subtitled_1080p.mp4"],
    ["a folder ending with its separator", "/v/clip.mp4", { folder: "/out/" }, "/out/clip_subtitled_1080p.mp4"],
    ["a backslash in a file name is no separator", "/v/take\\1.mp4", { folder: "/out" }, "/out/take\\1_subtitled_1080p.mp4"],
    ["a backslash in a folder name is part of the name", "/v/clip.mov", { folder: "/media/a\\b", format: "webm" }, "/media/a\\b/clip_captions_1080p.webm"],
    ["a PNG sequence is a folder name", "/v/clip.mp4", { format: "png", quality: "source" }, "/v/clip_captions_png"],
  ])("%s", (_name, source, patch, expected) => {
    expect(batch_output_path(source, settings(patch))).toBe(expected);
  });
});

/** An existence test over a fixed set of paths; paths in `broken` make it reject. */
function disk(paths: string[], broken: string[] = []) {
  const present = new Set(paths);
  return async (path: string) => {
    if (broken.includes(path)) throw new Error("permission denied");
    return present.has(path);
  };
}

describe("unique_output_names", () => {
  it.each<[string, string[], Partial<BatchSettings>, string[], string[], string[]]>([
    [
      "two sources of one name into one folder",
      ["/a/talk.mp4", "/b/talk.mp4"],
      { folder: "/out" },
      [],
      [],
      ["/out/talk_subtitled_1080p.mp4", "/out/talk_subtitled_1080p (2).mp4"],
    ],
    [
      "names compared ignoring case",
      ["/a/Talk.mp4", "/b/talk.MP4"],
      { folder: "/out" },
      [],
      [],
      ["/out/Talk_subtitled_1080p.mp4", "/out/talk_subtitled_1080p (2).mp4"],
    ],
    [
      "an earlier export beside the source",
      ["/v/clip.mp4"],
      {},
      ["/v/clip_subtitled_1080p.mp4"],
      [],
      ["/v/clip_subtitled_1080p (2).mp4"],
    ],
    [
      "the next run after a numbered one",
      ["/v/clip.mp4"],
      {},
      ["/v/clip_subtitled_1080p.mp4", "/v/clip_subtitled_1080p (2).mp4"],
      [],
      ["/v/clip_subtitled_1080p (3).mp4"],
    ],
    [
      "a failed existence test counts as taken",
      ["/v/clip.mp4"],
      {},
      [],
      ["/v/clip_subtitled_1080p.mp4"],
      ["/v/clip_subtitled_1080p (2).mp4"],
    ],
    [
      "a PNG folder is numbered at the end of its name",
      ["/v/my.talk.mp4"],
      { format: "png" },
      ["/v/my.talk_captions_1080p_png"],
      [],
      ["/v/my.talk_captions_1080p_png (2)"],
    ],
    [
      "a subtitle file of the export's name moves the export on, so the pair keeps one name",
      ["/v/clip.mp4"],
      { subtitles: ["srt"] },
      ["/v/clip_subtitled_1080p.srt"],
      [],
      ["/v/clip_subtitled_1080p (2).mp4"],
    ],
    [
      "a transcript that cannot be tested counts as taken",
      ["/v/clip.mp4"],
      { subtitles: ["srt", "txt"] },
      [],
      ["/v/clip_subtitled_1080p_transcript.txt"],
      ["/v/clip_subtitled_1080p (2).mp4"],
    ],
    [
      "a later file skips a number whose subtitle lies there",
      ["/a/talk.mp4", "/b/talk.mp4"],
      { folder: "/out", subtitles: ["vtt"] },
      ["/out/talk_subtitled_1080p (2).vtt"],
      [],
      ["/out/talk_subtitled_1080p.mp4", "/out/talk_subtitled_1080p (3).mp4"],
    ],
    [
      "a PNG folder's subtitle beside it counts",
      ["/v/clip.mp4"],
      { format: "png", subtitles: ["ass"] },
      ["/v/clip_captions_1080p_png.ass"],
      [],
      ["/v/clip_captions_1080p_png (2)"],
    ],
    [
      "a dot in a folder name is not an extension",
      ["/v.d/noext"],
      { quality: "source", format: "png" },
      ["/v.d/noext_captions_png"],
      [],
      ["/v.d/noext_captions_png (2)"],
    ],
  ])("%s", async (_name, sources, patch, present, broken, expected) => {
    const files = sources.map((path, i) => ({ id: `f${i}`, path }));
    const names = await unique_output_names(files, settings(patch), disk(present, broken));
    expect(files.map((f) => names.get(f.id))).toEqual(expected);
  });
});

describe("subtitle_path", () => {
  it.each([
    ["/o/clip.mp4", "srt", "mp4", "/o/clip.srt"],
    ["/o/clip (2).mov", "vtt", "prores", "/o/clip (2).vtt"],
    ["/o/clip.webm", "ass", "webm", "/o/clip.ass"],
    ["/o/clip.mp4", "txt", "mp4", "/o/clip_transcript.txt"],
    ["/o/clip_captions_png", "srt", "png", "/o/clip_captions_png.srt"],
    ["/o/my.clip_captions_png", "txt", "png", "/o/my.clip_captions_png_transcript.txt"],
  ])("%s as %s beside %s", (output, format, exportFormat, expected) => {
    expect(subtitle_path(output, format, exportFormat)).toBe(expected);
  });

  it.each<[string, string[], string[], string]>([
    ["a free name is kept", [], [], "/o/clip.srt"],
    ["an existing file is not replaced", ["/o/clip.srt"], [], "/o/clip (2).srt"],
    ["a failed test counts as taken", ["/o/clip (2).srt"], ["/o/clip.srt"], "/o/clip (3).srt"],
  ])("unique subtitle path: %s", async (_name, present, broken, expected) => {
    expect(await unique_subtitle_path("/o/clip.srt", disk(present, broken))).toBe(expected);
  });
});
