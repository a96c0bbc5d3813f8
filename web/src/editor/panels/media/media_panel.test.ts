import { describe, expect, it } from "vitest";
import { apply_reframe } from "../../../project/reframe";
import { video_info } from "../../core/edit_fixture";
import {
  audio_frame_choice,
  elapsed_text,
  is_cropped,
  key_warning,
  media_aspect,
  media_meta,
  needs_key,
  pan_hint,
  staged_parts,
  transcribe_button_text,
} from "./media_panel";

describe("media panel texts and rules", () => {
  it.each([
    { source: "whisper", key: "", needs: false },
    { source: "groq", key: "   ", needs: true },
    { source: "deepgram", key: "k", needs: false },
    { source: "openai", key: "", needs: true },
  ])("engine $source with key '$key' needs a key: $needs", ({ source, key, needs }) => {
    expect(needs_key(source, key)).toBe(needs);
  });

  it.each([
    [0, "0s"],
    [9, "9s"],
    [59.9, "59s"],
    [60, "1m 0s"],
    [75, "1m 15s"],
    [3600, "60m 0s"],
  ])("%s s running reads %s", (seconds, text) => {
    expect(elapsed_text(seconds)).toBe(text);
  });

  it.each([
    { path: "/home/me/clips/talk.mp4", name: "talk.mp4", folder: "/home/me/clips" },
    { path: "C:\\Videos\\talk.mov", name: "talk.mov", folder: "C:\\Videos" },
    { path: "talk.mp4", name: "talk.mp4", folder: "Ready to add" },
    { path: "/talk.mp4", name: "talk.mp4", folder: "Ready to add" },
  ])("staged $path", ({ path, name, folder }) => {
    expect(staged_parts(path)).toEqual({ name, folder });
  });

  it.each([
    { info: video_info({ fps: 29.97, codec: "h264" }), meta: "1920×1080 · 30 fps · H264", aspect: "16:9" },
    { info: video_info({ width: 1080, height: 1920, codec: "hevc" }), meta: "1080×1920 · 25 fps · HEVC", aspect: "9:16" },
    { info: video_info({ audio_only: true, codec: "mp3", width: 1080, height: 1080 }), meta: "Audio · MP3", aspect: "1:1" },
  ])("meta $meta, aspect $aspect", ({ info, meta, aspect }) => {
    expect(media_meta(info)).toBe(meta);
    expect(media_aspect(info)).toBe(aspect);
  });

  it.each([
    { name: "a landscape video cut to 9:16 crops across", info: apply_reframe(video_info(), { aspect: "9:16", pan: 0.5 }), cropped: true, hint: "Left to right" },
    { name: "a portrait video cut to 1:1 crops down", info: apply_reframe(video_info({ width: 1080, height: 1920 }), { aspect: "1:1", pan: 0.5 }), cropped: true, hint: "Top to bottom" },
    { name: "a portrait video at 9:16 keeps its frame", info: apply_reframe(video_info({ width: 1080, height: 1920 }), { aspect: "9:16", pan: 0.5 }), cropped: false },
    { name: "no reframe", info: video_info(), cropped: false },
  ])("$name", ({ info, cropped, hint }) => {
    expect(is_cropped(info)).toBe(cropped);
    if (hint) expect(pan_hint(info)).toBe(`${hint}, or drag the picture in the preview`);
  });

  it.each([
    { width: 1080, height: 1920, choice: "9:16" },
    { width: 1920, height: 1080, choice: "16:9" },
    { width: 1000, height: 1000, choice: null },
  ])("an audio frame of $width × $height shows $choice", ({ width, height, choice }) => {
    expect(audio_frame_choice({ width, height })).toBe(choice);
  });

  it.each([
    { source: "groq", text: "Groq needs an API key." },
    { source: "deepgram", text: "Deepgram needs an API key." },
    { source: "openai", text: "OpenAI needs an API key." },
  ])("$source warning", ({ source, text }) => {
    expect(key_warning(source)).toBe(text);
  });

  it.each([
    { s: { isTranscribing: true, cleaning: 42.6, elapsed: 3, hasWords: false }, text: "Cleaning the sound… 43%" },
    { s: { isTranscribing: true, cleaning: null, elapsed: 75, hasWords: true }, text: "Transcribing… 1m 15s" },
    { s: { isTranscribing: false, cleaning: null, elapsed: 0, hasWords: true }, text: "Transcribe again" },
    { s: { isTranscribing: false, cleaning: 10, elapsed: 0, hasWords: false }, text: "Transcribe" },
  ])("button reads $text", ({ s, text }) => {
    expect(transcribe_button_text(s)).toBe(text);
  });
});
