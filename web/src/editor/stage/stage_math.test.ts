import { describe, expect, it } from "vitest";
import type { VideoInfo } from "../../project/document";
import { dragged_pan, fit_scale, frame_step, frame_size, is_cropped, media_key, pan_axis, zoom_step } from "./stage_math";

describe("stage sizing", () => {
  it.each<[number, 1 | -1, number]>([
    [100, 1, 125],
    [125, 1, 150],
    [200, 1, 200],
    [25, -1, 25],
    [100, -1, 75],
    [110, -1, 100],
    [110, 1, 150],
    [300, -1, 150],
  ])("zoom %d step %d -> %d", (zoom, dir, next) => {
    expect(zoom_step(zoom, dir)).toBe(next);
  });

  it.each([
    [1048, 1128, 1920, 1080, 1000 / 1920],
    [1048, 548, 1920, 1080, 500 / 1080],
    [58, 58, 1920, 1080, 0.05],
  ])("area %dx%d, frame %dx%d -> %d", (aw, ah, fw, fh, scale) => {
    expect(fit_scale(aw, ah, fw, fh)).toBeCloseTo(scale, 12);
  });
});

const VIDEO: VideoInfo = {
  path: "/m/clip.mp4", filename: "clip.mp4", width: 1920, height: 1080, duration: 30, file_size_mb: 1, fps: 30,
  codec: "h264", audio_only: false, has_audio: true,
};
const PORTRAIT_CROP: VideoInfo = {
  ...VIDEO, width: 608, height: 1080, crop: { x: 656, y: 0, w: 608, h: 1080 }, reframe: { aspect: "9:16", pan: 0.5 },
  source_width: 1920, source_height: 1080,
};
const SQUARE_OF_PORTRAIT: VideoInfo = {
  ...VIDEO, width: 1080, height: 1080, crop: { x: 0, y: 420, w: 1080, h: 1080 }, reframe: { aspect: "1:1", pan: 0.5 },
  source_width: 1080, source_height: 1920,
};
const UNCROPPED: VideoInfo = { ...VIDEO, crop: { x: 0, y: 0, w: 1920, h: 1080 }, reframe: { aspect: "16:9", pan: 0.5 }, source_width: 1920, source_height: 1080 };

describe("frame, overlay key and crop panning", () => {
  it.each([
    ["plain video", VIDEO, { w: 1920, h: 1080 }, "/m/clip.mp4|1920x1080|video", false, null],
    ["portrait crop of a landscape source", PORTRAIT_CROP, { w: 608, h: 1080 }, "/m/clip.mp4|608x1080|video", true, { horizontal: true, slack: 1312 }],
    ["square crop of a portrait source", SQUARE_OF_PORTRAIT, { w: 1080, h: 1080 }, "/m/clip.mp4|1080x1080|video", true, { horizontal: false, slack: 840 }],
    ["a crop as large as the source", UNCROPPED, { w: 1920, h: 1080 }, "/m/clip.mp4|1920x1080|video", false, null],
    ["audio only", { ...VIDEO, audio_only: true, width: 1080, height: 1920 }, { w: 1080, h: 1920 }, "/m/clip.mp4|1080x1920|audio", false, null],
  ])("%s", (_what, info, frame, key, cropped, axis) => {
    expect(frame_size(info)).toEqual(frame);
    expect(media_key(info)).toBe(key);
    expect(is_cropped(info)).toBe(cropped);
    expect(pan_axis(info)).toEqual(axis);
  });

  it.each([
    // start pan, pointer moved (screen px), scale, slack -> pan
    [0.5, 0, 0.5, 1312, 0.5],
    [0.5, 65.6, 0.5, 1312, 0.4],
    [0.5, -65.6, 0.5, 1312, 0.6],
    [0.5, 10_000, 0.5, 1312, 0],
    [0.5, -10_000, 0.5, 1312, 1],
  ])("pan %d dragged %d px at scale %d over %d px of slack -> %d", (start, delta, scale, slack, pan) => {
    expect(dragged_pan(start, delta, scale, slack)).toBeCloseTo(pan, 9);
  });
});

describe("what a played frame does", () => {
  const cuts = [{ start: 2, end: 4 }, { start: 10, end: 31 }];
  const bleeps = [{ start: 5, end: 5.5 }, { start: 7, end: 7.2 }];
  it.each([
    ["playing into a cut jumps to its end", 2, true, 30, { seekTo: 4, bleep: false }],
    ["the cut's end itself is kept", 4, true, 30, { seekTo: null, bleep: false }],
    ["a cut past the end stops at the duration", 12, true, 30, { seekTo: 30, bleep: false }],
    ["an unknown duration jumps to the cut's end", 12, true, NaN, { seekTo: 31, bleep: false }],
    ["paused inside a cut stays", 3, false, 30, { seekTo: null, bleep: false }],
    ["playing over a bleeped word sounds the tone", 5.2, true, 30, { seekTo: null, bleep: true }],
    ["the tone stops at the range's end", 5.5, true, 30, { seekTo: null, bleep: false }],
    ["paused over a bleeped word is silent", 7.1, false, 30, { seekTo: null, bleep: false }],
  ])("%s", (_what, t, playing, duration, step) => {
    expect(frame_step(t, playing, duration, cuts, bleeps)).toEqual(step);
  });
});
