// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { new_caption_style, type CaptionStyle } from "../../captions";
import { words_of } from "../../captions/test_words";
import type { VideoInfo } from "../../project/document";
import { FakeMeasureContext } from "../../render/test_context";
import { measure_caption_extents, SAFE_ZONE_KEY } from "./safe_zones";
import { Stage, type StageProps } from "./Stage";

// The caption canvas needs a real 2D context; the stand-in keeps the real painter over a measuring
// context and records what the stage asks it to draw.
const made = vi.hoisted(() => ({ overlays: [] as Array<{ updates: number[]; destroyed: boolean; painter: unknown }> }));
vi.mock("../../render", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../render")>();
  const { FakeMeasureContext } = await import("../../render/test_context");
  class StandInCanvas {
    canvas = document.createElement("canvas");
    ctx = {};
    painter = new real.CaptionPainter(new FakeMeasureContext());
    updates: number[] = [];
    destroyed = false;
    constructor() {
      made.overlays.push(this);
    }
    init() {
      return this.canvas;
    }
    setWords(words: never) {
      this.painter.setWords(words);
    }
    setStyle(style: never) {
      this.painter.setStyle(style);
    }
    setBackdrop() {}
    update(t: number) {
      this.updates.push(t);
    }
    enableDrag() {}
    disableDrag() {}
    setIdleCursor() {}
    destroy() {
      this.destroyed = true;
      this.canvas.remove();
    }
  }
  return { ...real, CaptionCanvas: StandInCanvas };
});
vi.mock("../../bridge", () => ({ convertFileSrc: (p: string) => `http://files/${encodeURIComponent(p)}` }));

const PORTRAIT: VideoInfo = {
  path: "/m/talk.mp4", filename: "talk.mp4", width: 1080, height: 1920, duration: 20, file_size_mb: 3, fps: 30,
  codec: "h264", audio_only: false, has_audio: true,
};
const LANDSCAPE: VideoInfo = { ...PORTRAIT, width: 1920, height: 1080 };
const STYLE: CaptionStyle = { ...new_caption_style(), words_per_caption: 3, position: "bottom" };
const WORDS = words_of("one two three four five six");

const settle = () => act(async () => undefined);

let frames: FrameRequestCallback[] = [];
function runFrame() {
  const pending = frames;
  frames = [];
  act(() => pending.forEach((f) => f(0)));
}

beforeEach(() => {
  frames = [];
  made.overlays = [];
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal("cancelAnimationFrame", () => {
    frames = [];
  });
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** jsdom plays no media: play and pause are recorded instead (restored after each test). */
function stubPlayback() {
  return {
    play: vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve()),
    pause: vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined),
  };
}

/** Renders the stage and lets its overlay finish setting up. */
async function stage(over: Partial<StageProps> = {}) {
  const props: StageProps = { videoInfo: PORTRAIT, words: WORDS, style: STYLE, showCaptions: true, ...over };
  const view = render(<Stage {...props} />);
  await settle();
  const video = view.container.querySelector("video") as HTMLVideoElement;
  return { ...view, video, props };
}

/** Makes the element report a playing state at time t (jsdom plays nothing). */
function playAt(video: HTMLVideoElement, t: number, duration = 20) {
  Object.defineProperty(video, "paused", { configurable: true, get: () => false });
  Object.defineProperty(video, "duration", { configurable: true, get: () => duration });
  let now = t;
  Object.defineProperty(video, "currentTime", { configurable: true, get: () => now, set: (v: number) => (now = v) });
}

describe("playback through cuts and bleeps", () => {
  it("a playing video inside a cut jumps to the cut's end, and the captions follow the video's time", async () => {
    const { video } = await stage({ cuts: [{ start: 2, end: 4 }] });
    playAt(video, 2.5);
    runFrame();
    expect(video.currentTime).toBe(4);
    runFrame();
    const overlay = made.overlays.at(-1)!;
    expect(overlay.updates.at(-1)).toBe(4);
  });

  it("a paused video, a hidden editor or hidden captions change nothing but what is drawn", async () => {
    const paused = await stage({ cuts: [{ start: 2, end: 4 }] });
    paused.video.currentTime = 3;
    runFrame();
    expect(paused.video.currentTime).toBe(3);
    cleanup();

    const hidden = await stage({ cuts: [{ start: 2, end: 4 }], active: false });
    playAt(hidden.video, 3);
    runFrame();
    expect(hidden.video.currentTime).toBe(3);
    cleanup();

    const raw = await stage({ showCaptions: false });
    playAt(raw.video, 1);
    runFrame();
    expect(made.overlays.at(-1)!.updates.at(-1)).toBe(-1);
  });

  it("the speech is muted exactly while a bleep range plays, even without an audio context", async () => {
    const { video } = await stage({ bleeps: [{ start: 5, end: 5.5 }] });
    playAt(video, 4.9);
    runFrame();
    expect(video.muted).toBe(false);
    video.currentTime = 5.1;
    runFrame();
    expect(video.muted).toBe(true);
    video.currentTime = 5.6;
    runFrame();
    expect(video.muted).toBe(false);
  });

  it("with an audio context the tone glides in over a bleep and out after it, and closes with the stage", async () => {
    const targets: number[] = [];
    const closed = vi.fn(() => Promise.resolve());
    class FakeAudioContext {
      state = "running";
      currentTime = 0;
      destination = {};
      createOscillator() {
        return { type: "", frequency: { value: 0 }, connect: (n: unknown) => n, start: vi.fn() };
      }
      createGain() {
        return { gain: { value: 0, setTargetAtTime: (v: number) => targets.push(v) }, connect: (n: unknown) => n };
      }
      resume = () => Promise.resolve();
      close = closed;
    }
    vi.stubGlobal("AudioContext", FakeAudioContext);
    const { video, unmount } = await stage({ bleeps: [{ start: 5, end: 5.5 }] });
    playAt(video, 5.1);
    video.volume = 0.8;
    runFrame();
    expect(targets).toEqual([0.25 * 0.8]);
    expect(video.muted).toBe(true);
    video.currentTime = 6;
    runFrame();
    expect(targets).toEqual([0.2, 0]);
    expect(video.muted).toBe(false);
    unmount();
    expect(closed).toHaveBeenCalledTimes(1);
  });

  it("the cleaned sound plays in place of the video's and follows it; removing it gives the video its sound back", async () => {
    const { play, pause } = stubPlayback();
    const { video, container, rerender, props } = await stage({ enhancedAudio: "/c/clean.wav" });
    const audio = container.querySelector("audio") as HTMLAudioElement;
    expect(audio.getAttribute("src")).toBe("http://files/%2Fc%2Fclean.wav");
    expect(audio.preload).toBe("auto");
    expect(video.muted).toBe(true);
    video.currentTime = 2;
    fireEvent.play(video);
    expect(audio.currentTime).toBe(2);
    expect(play.mock.contexts).toContain(audio);
    video.playbackRate = 1.5;
    fireEvent.rateChange(video);
    expect(audio.playbackRate).toBe(1.5);
    fireEvent.pause(video);
    expect(pause.mock.contexts).toContain(audio);
    rerender(<Stage {...props} enhancedAudio={null} />);
    expect(container.querySelector("audio")).toBeNull();
    expect(video.muted).toBe(false);
  });

  it("switching the cleaned sound on or off inside a bleep keeps the speech muted until the range ends", async () => {
    stubPlayback();
    const { video, container, rerender, props } = await stage({ bleeps: [{ start: 5, end: 5.5 }] });
    playAt(video, 5.1);
    runFrame();
    expect(video.muted).toBe(true);
    rerender(<Stage {...props} enhancedAudio="/c/clean.wav" />);
    const audio = container.querySelector("audio") as HTMLAudioElement;
    Object.defineProperty(audio, "paused", { configurable: true, get: () => false });
    expect([video.muted, audio.muted]).toEqual([true, true]);
    video.currentTime = 5.6;
    runFrame();
    // Past the range the cleaned sound is heard; the video stays silent under it.
    expect([video.muted, audio.muted]).toEqual([true, false]);

    video.currentTime = 5.2;
    runFrame();
    expect(audio.muted).toBe(true);
    rerender(<Stage {...props} enhancedAudio={null} />);
    expect(video.muted).toBe(true);
    video.currentTime = 5.6;
    runFrame();
    expect(video.muted).toBe(false);
  });

  it("a seek waits for the video's metadata, then reports that it is done", async () => {
    const onSeekComplete = vi.fn();
    const { video, rerender, props } = await stage({ onSeekComplete });
    rerender(<Stage {...props} seekTime={7.5} />);
    expect(onSeekComplete).not.toHaveBeenCalled();
    expect(video.currentTime).toBe(0);
    fireEvent.loadedMetadata(video);
    expect(video.currentTime).toBe(7.5);
    expect(onSeekComplete).toHaveBeenCalledTimes(1);
  });

  it("a new media key makes a new overlay and destroys the old one", async () => {
    const { rerender, props } = await stage();
    const first = made.overlays.at(-1)!;
    rerender(<Stage {...props} videoInfo={{ ...PORTRAIT, path: "/m/other.mp4" }} />);
    await settle();
    expect(first.destroyed).toBe(true);
    expect(made.overlays.at(-1)).not.toBe(first);
    expect(document.querySelectorAll(".stage__overlay")).toHaveLength(1);
  });
});

describe("panning the crop of a reframed video", () => {
  const REFRAMED: VideoInfo = {
    ...LANDSCAPE, width: 608, height: 1080, crop: { x: 656, y: 0, w: 608, h: 1080 }, reframe: { aspect: "9:16", pan: 0.5 },
    source_width: 1920, source_height: 1080,
  };

  it("dragging the picture moves the crop against the drag, within 0-1", async () => {
    const onReframe = vi.fn();
    const { container } = await stage({ videoInfo: REFRAMED, onReframe });
    const frame = container.querySelector(".stage__frame") as HTMLElement;
    expect(frame.title).toBe("Drag the picture to move the crop");
    fireEvent.pointerDown(frame, { button: 0, pointerId: 1, clientX: 300, clientY: 50 });
    // At scale 1 a 131.2 px drag is a tenth of the 1312 px of slack.
    fireEvent.pointerMove(frame, { pointerId: 1, clientX: 431.2, clientY: 90 });
    expect(onReframe).toHaveBeenLastCalledWith({ aspect: "9:16", pan: expect.closeTo(0.4, 9) });
    fireEvent.pointerMove(frame, { pointerId: 1, clientX: -5000, clientY: 90 });
    expect(onReframe).toHaveBeenLastCalledWith({ aspect: "9:16", pan: 1 });
    fireEvent.pointerUp(frame, { pointerId: 1 });
    onReframe.mockClear();
    fireEvent.pointerMove(frame, { pointerId: 1, clientX: 900 });
    expect(onReframe).not.toHaveBeenCalled();
  });

  it("a press the caption canvas claimed, or on an uncropped video, starts no pan", async () => {
    const onReframe = vi.fn();
    const { container } = await stage({ videoInfo: REFRAMED, onReframe });
    const frame = container.querySelector(".stage__frame") as HTMLElement;
    const canvas = container.querySelector(".stage__overlay") as HTMLElement;
    canvas.addEventListener("pointerdown", (e) => e.preventDefault());
    fireEvent.pointerDown(canvas, { button: 0, pointerId: 2, clientX: 300 });
    fireEvent.pointerMove(frame, { pointerId: 2, clientX: 600 });
    expect(onReframe).not.toHaveBeenCalled();
    cleanup();

    const plain = await stage({ videoInfo: LANDSCAPE, onReframe });
    const plainFrame = plain.container.querySelector(".stage__frame") as HTMLElement;
    expect(plainFrame.title).toBe("");
    fireEvent.pointerDown(plainFrame, { button: 0, pointerId: 3, clientX: 300 });
    fireEvent.pointerMove(plainFrame, { pointerId: 3, clientX: 600 });
    expect(onReframe).not.toHaveBeenCalled();
  });
});

describe("safe zones", () => {
  it("warns while the captions reach into the TikTok bands, and the fix moves them above the bottom band", async () => {
    localStorage.setItem(SAFE_ZONE_KEY, "tiktok");
    const onStyleChange = vi.fn();
    const { rerender, props } = await stage({ onStyleChange });
    const warning = "Captions overlap TikTok UI — fix";
    expect(screen.queryByText(warning)).toBeNull();
    fireEvent.click(screen.getByTitle("Show where TikTok, Reels, Shorts and Facebook cover your video"));
    fireEvent.click(screen.getByText(warning));
    expect(onStyleChange).toHaveBeenCalledTimes(1);
    const patch = onStyleChange.mock.calls[0][0] as { x: number; y: number };
    expect(patch.x).toBeCloseTo(((0.04 + 0.8) / 2) * 100, 9);
    expect(patch.y).toBeLessThan(74);
    rerender(<Stage {...props} style={{ ...STYLE, ...patch }} />);
    expect(screen.queryByText(warning)).toBeNull();
  });

  it("a line wider than the safe box is warned about, and the fix makes it fit between the margins", async () => {
    const onStyleChange = vi.fn();
    const words = words_of("extraordinarily unbelievable");
    const { rerender, props } = await stage({ onStyleChange, words, style: { ...STYLE, position: "center" } });
    fireEvent.click(screen.getByTitle("Show where TikTok, Reels, Shorts and Facebook cover your video"));
    const warning = "Captions overlap All platforms UI — fix";
    fireEvent.click(screen.getByText(warning));
    const patch = onStyleChange.mock.calls[0][0] as Partial<CaptionStyle>;
    expect(patch.font_size).toBeLessThan(STYLE.font_size);
    const fixed = { ...props.style, ...patch };
    rerender(<Stage {...props} style={fixed} />);
    expect(screen.queryByText(warning)).toBeNull();
    const [after] = measure_caption_extents(new FakeMeasureContext(), words, fixed, { w: 1080, h: 1920 });
    expect(after.left).toBeGreaterThanOrEqual(0.05);
    expect(after.right).toBeLessThanOrEqual(0.8);
  });

  it("a landscape video lists two profiles; a choice shows the overlay and is remembered", async () => {
    localStorage.setItem(SAFE_ZONE_KEY, "snapchat");
    const { container } = await stage({ videoInfo: LANDSCAPE });
    expect(screen.getByTitle("Show where TikTok, Reels, Shorts and Facebook cover your video").textContent).toContain("All platforms");
    fireEvent.click(screen.getByTitle("Choose platform"));
    expect(screen.getAllByRole("menuitemradio").map((b) => b.querySelector(".stage__menu-label")?.textContent)).toEqual([
      "All platforms",
      "Title safe (10%)",
    ]);
    fireEvent.click(screen.getByText("Title safe (10%)"));
    expect(localStorage.getItem(SAFE_ZONE_KEY)).toBe("title");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(container.querySelector(".safezone")?.getAttribute("data-zone")).toBe("title");
  });
});

describe("zoom and placeholders", () => {
  it("zoom steps within 25-200 and the value button returns to 100", async () => {
    await stage();
    const value = screen.getByTitle("Reset to fit");
    for (let i = 0; i < 5; i++) fireEvent.click(screen.getByTitle("Zoom in"));
    expect(value.textContent).toBe("200%");
    for (let i = 0; i < 8; i++) fireEvent.click(screen.getByTitle("Zoom out"));
    expect(value.textContent).toBe("25%");
    fireEvent.click(value);
    expect(value.textContent).toBe("100%");
  });

  it("without media: the start panel browses and the zoom is disabled; while loading: the spinner", async () => {
    const onBrowse = vi.fn();
    const { rerender, props } = await stage({ videoInfo: null, onBrowse });
    fireEvent.click(screen.getByText("Choose a file"));
    expect(onBrowse).toHaveBeenCalledTimes(1);
    expect((screen.getByTitle("Zoom in") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTitle("Choose platform"));
    expect((screen.getByText("Move captions into safe area") as HTMLButtonElement).disabled).toBe(true);
    rerender(<Stage {...props} isLoading />);
    expect(screen.getByText("Reading video…")).toBeTruthy();
    expect(screen.queryByText("New project")).toBeNull();
  });
});
