import { describe, expect, it } from "vitest";
import type { VideoInfo } from "./document";
import { apply_reframe } from "./reframe";

const video = (width: number, height: number, extra: Partial<VideoInfo> = {}): VideoInfo => ({
  path: "/v/clip.mp4",
  filename: "clip.mp4",
  width,
  height,
  duration: 10,
  file_size_mb: 1,
  fps: 30,
  codec: "h264",
  audio_only: false,
  has_audio: true,
  ...extra,
});

describe("apply_reframe", () => {
  it.each<[string, [number, number], string, number, { x: number; y: number; w: number; h: number }]>([
    ["landscape to portrait, centred", [1920, 1080], "9:16", 0.5, { x: 656, y: 0, w: 608, h: 1080 }],
    ["landscape to portrait, left edge", [1920, 1080], "9:16", 0, { x: 0, y: 0, w: 608, h: 1080 }],
    ["landscape to portrait, right edge", [1920, 1080], "9:16", 1, { x: 1312, y: 0, w: 608, h: 1080 }],
    ["landscape to square", [1920, 1080], "1:1", 0.5, { x: 420, y: 0, w: 1080, h: 1080 }],
    ["portrait to landscape", [1080, 1920], "16:9", 0.5, { x: 0, y: 656, w: 1080, h: 608 }],
    ["portrait to 4:5", [1080, 1920], "4:5", 0.5, { x: 0, y: 286, w: 1080, h: 1350 }],
    ["odd source sizes give even crops", [1279, 721], "1:1", 0.5, { x: 280, y: 0, w: 720, h: 720 }],
    ["a pan beyond 1 is clamped", [1920, 1080], "9:16", 4, { x: 1312, y: 0, w: 608, h: 1080 }],
  ])("%s", (_name, [w, h], aspect, pan, crop) => {
    const out = apply_reframe(video(w, h), { aspect, pan });
    expect(out.crop).toEqual(crop);
    expect([out.width, out.height]).toEqual([crop.w, crop.h]);
    expect([out.source_width, out.source_height]).toEqual([w, h]);
    expect(out.reframe).toEqual({ aspect, pan: Math.min(1, pan) });
  });

  it("reframes again from the whole source frame", () => {
    const once = apply_reframe(video(1920, 1080), { aspect: "9:16", pan: 0.5 });
    const twice = apply_reframe(once, { aspect: "1:1", pan: 0.5 });
    expect(twice.crop).toEqual({ x: 420, y: 0, w: 1080, h: 1080 });
  });

  it.each([
    ["no reframe", null],
    ["an unknown aspect", { aspect: "3:2", pan: 0.5 }],
  ])("%s gives the plain source information", (_name, reframe) => {
    const once = apply_reframe(video(1920, 1080), { aspect: "9:16", pan: 0.5 });
    expect(apply_reframe(once, reframe)).toEqual(video(1920, 1080));
  });

  it("leaves audio-only media unchanged", () => {
    const audio = video(1080, 1920, { audio_only: true, background: "#000" });
    expect(apply_reframe(audio, { aspect: "16:9", pan: 0.5 })).toBe(audio);
  });
});
