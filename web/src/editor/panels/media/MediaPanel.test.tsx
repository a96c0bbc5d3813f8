// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { VideoInfo } from "../../../project/document";
import { apply_reframe } from "../../../project/reframe";
import { SettingsProvider } from "../../../shell/settings/SettingsProvider";
import { SETTINGS_KEY, api_key_storage_keys } from "../../../shell/settings/settings";
import { video_info } from "../../core/edit_fixture";
import { MediaPanel, type MediaPanelProps } from "./MediaPanel";
import { renderToStaticMarkup } from "react-dom/server";
import { Icon } from "../../../shell/Icon";

const dialog = vi.hoisted(() => ({ open: vi.fn() }));
vi.mock("../../../bridge/desktop", () => ({ openDialog: dialog.open }));

beforeEach(() => {
  localStorage.clear();
  dialog.open.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function props(extra: Partial<MediaPanelProps> = {}): MediaPanelProps {
  return {
    videoInfo: video_info(),
    onVideoLoad: vi.fn(),
    onAudioFrameChange: vi.fn(),
    onReframe: vi.fn(),
    fileOver: false,
    keepFillers: false,
    onKeepFillersChange: vi.fn(),
    cleanTranscribe: false,
    onCleanTranscribeChange: vi.fn(),
    transcribeCleaning: null,
    isLoadingVideo: false,
    isTranscribing: false,
    language: "auto",
    onLanguageChange: vi.fn(),
    translateToEnglish: false,
    onTranslateToEnglishChange: vi.fn(),
    onTranscribe: vi.fn(),
    hasWords: false,
    onOpenSettings: vi.fn(),
    ...extra,
  };
}

function show(p: MediaPanelProps, settings: Record<string, unknown> = {}, keys: Record<string, string> = {}) {
  localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  for (const [provider, key] of Object.entries(keys)) localStorage.setItem(api_key_storage_keys[provider as "groq"], key);
  return render(
    <SettingsProvider>
      <MediaPanel {...p} />
    </SettingsProvider>,
  );
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("transcription card", () => {
  it("a cloud engine whose key is only spaces warns and cannot transcribe", () => {
    const p = props();
    show(p, { source: "groq" }, { groq: "   " });
    expect(screen.getByRole("alert").textContent).toContain("Groq needs an API key.");
    expect(button("Transcribe").disabled).toBe(true);
    fireEvent.click(screen.getByText("Add it in Settings"));
    expect(p.onOpenSettings).toHaveBeenCalled();
    expect(screen.queryByText("Translate straight to English")).toBeNull();
  });

  it("local recognition with media transcribes, and offers translation to English", () => {
    const p = props({ hasWords: true });
    show(p);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Local Whisper")).toBeTruthy();
    fireEvent.click(button("Transcribe again"));
    expect(p.onTranscribe).toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText("Translate straight to English"));
    expect(p.onTranslateToEnglishChange).toHaveBeenCalledWith(true);
    fireEvent.change(screen.getByLabelText("Spoken language"), { target: { value: "fr" } });
    expect(p.onLanguageChange).toHaveBeenCalledWith("fr");
  });

  it("without media the button waits for a file", () => {
    show(props({ videoInfo: null }));
    expect(button("Transcribe").disabled).toBe(true);
    expect(screen.getByText("Load a video or audio file first.")).toBeTruthy();
    expect(screen.getByText("Drop a video or audio file here")).toBeTruthy();
  });

  it("counts the running time and shows the cleaning percent", () => {
    vi.useFakeTimers();
    const p = props({ isTranscribing: true });
    const view = show(p);
    act(() => vi.advanceTimersByTime(9000));
    expect(screen.getByText("Transcribing… 9s")).toBeTruthy();
    act(() => vi.advanceTimersByTime(66000));
    expect(screen.getByText("Transcribing… 1m 15s")).toBeTruthy();
    view.rerender(
      <SettingsProvider>
        <MediaPanel {...p} transcribeCleaning={37.4} />
      </SettingsProvider>,
    );
    expect(screen.getByText("Cleaning the sound… 37%")).toBeTruthy();
    view.rerender(
      <SettingsProvider>
        <MediaPanel {...p} isTranscribing={false} hasWords />
      </SettingsProvider>,
    );
    expect(button("Transcribe again").disabled).toBe(false);
  });

  it("the option notes follow their boxes; media without sound hides the cleaning box", () => {
    const p = props({ keepFillers: true, cleanTranscribe: true });
    const view = show(p);
    expect(screen.getByText(/For cutting them in the Audio tab/)).toBeTruthy();
    expect(screen.getByText(/Removing the noise takes about 5 s per minute/)).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Keep filler words (um, uh)"));
    expect(p.onKeepFillersChange).toHaveBeenCalledWith(false);
    view.rerender(
      <SettingsProvider>
        <MediaPanel {...p} videoInfo={video_info({ has_audio: false })} />
      </SettingsProvider>,
    );
    expect(screen.queryByLabelText("Clean before transcribing")).toBeNull();
  });
});

describe("media card", () => {
  it("a landscape video reframed to 9:16 shows its source size and the position slider", () => {
    const info = apply_reframe(video_info(), { aspect: "9:16", pan: 0.25 });
    const p = props({ videoInfo: info });
    show(p);
    expect(screen.getByText("Cropped from 1920×1080")).toBeTruthy();
    expect(screen.getByText("Left to right, or drag the picture in the preview")).toBeTruthy();
    expect(screen.getByText("25%")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "9:16" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.change(screen.getByLabelText("Position"), { target: { value: "80" } });
    fireEvent.click(screen.getByRole("tab", { name: "4:5" }));
    fireEvent.click(screen.getByRole("tab", { name: "Original" }));
    expect(vi.mocked(p.onReframe).mock.calls).toEqual([[{ aspect: "9:16", pan: 0.8 }], [{ aspect: "4:5", pan: 0.25 }], [null]]);
    expect(button("Replace video")).toBeTruthy();
  });

  it("a portrait video at 9:16 is not cropped, so no position slider; a new aspect starts centred", () => {
    const p = props({ videoInfo: apply_reframe(video_info({ width: 1080, height: 1920 }), { aspect: "9:16", pan: 0.5 }) });
    const view = show(p);
    expect(screen.queryByLabelText("Position")).toBeNull();
    view.rerender(
      <SettingsProvider>
        <MediaPanel {...p} videoInfo={video_info()} />
      </SettingsProvider>,
    );
    expect(screen.getByText("Crop the video to another shape")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "1:1" }));
    expect(p.onReframe).toHaveBeenLastCalledWith({ aspect: "1:1", pan: 0.5 });
  });

  it("an audio file of 1000 × 1000 shows no frame choice; a choice sends its size", () => {
    const info: VideoInfo = video_info({ audio_only: true, width: 1000, height: 1000, codec: "mp3" });
    const p = props({ videoInfo: info });
    show(p);
    expect(screen.getByText("Audio · MP3")).toBeTruthy();
    expect(screen.getAllByRole("tab").filter((t) => t.getAttribute("aria-selected") === "true")).toEqual([]);
    fireEvent.click(screen.getByRole("tab", { name: "9:16" }));
    expect(p.onAudioFrameChange).toHaveBeenCalledWith({ width: 1080, height: 1920 });
    expect(screen.getByText("#000000")).toBeTruthy();
    expect(button("Replace audio")).toBeTruthy();
  });

  it("browsing hands the chosen path over; a closed dialog does nothing; a failure is logged", async () => {
    const p = props();
    show(p);
    dialog.open.mockResolvedValueOnce("/clips/new.mov");
    await act(async () => fireEvent.click(button("Replace video")));
    expect(dialog.open).toHaveBeenCalledWith(expect.objectContaining({ multiple: false, filters: expect.arrayContaining([expect.objectContaining({ name: "Video or audio" })]) }));
    expect(p.onVideoLoad).toHaveBeenCalledWith("/clips/new.mov");
    dialog.open.mockResolvedValueOnce(null);
    await act(async () => fireEvent.click(button("Replace video")));
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    dialog.open.mockRejectedValueOnce(new Error("no portal"));
    await act(async () => fireEvent.click(button("Replace video")));
    expect(p.onVideoLoad).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith("File dialog failed:", expect.any(Error));
  });

  it("the drop zone reads the file being probed", () => {
    show(props({ videoInfo: null, isLoadingVideo: true }));
    expect(screen.getByText("Reading video…")).toBeTruthy();
  });
});

describe("a running transcription", () => {
  const NOW = Date.parse("2026-03-01T12:00:00Z");
  it.each([
    { source: "whisper", progress: null, label: "Reading the audio", value: "0s", bar: null },
    // 40 % in the 20 s since the engine began: 30 s more at that pace
    { source: "whisper", progress: { percent: 40, startedAt: NOW - 20_000 }, label: "Recognising the speech", value: "40% · about 30s left", bar: "40" },
    { source: "groq", progress: null, label: "Waiting for Groq API", value: "0s", bar: null },
  ])("with $source at $progress.percent: $label, $value", ({ source, progress, label, value, bar }) => {
    vi.useFakeTimers({ now: NOW });
    show(props({ isTranscribing: true, transcribeProgress: progress }), { source }, { groq: "k" });
    const line = screen.getByTestId("transcribe-progress");
    expect([...line.querySelectorAll(".progress-label span")].map((s) => s.textContent)).toEqual([label, value]);
    expect(line.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow") ?? null).toBe(bar);
  });
});

describe("start card", () => {
  it("without a staged file it asks for one; with one it shows name and folder and can create", () => {
    const p = props({ variant: "start", videoInfo: null, stagedMedia: null, onClearStaged: vi.fn(), onCreate: vi.fn() });
    const view = show(p, { autoTranscribe: false });
    expect(screen.getByText("Add a video to get started")).toBeTruthy();
    expect(button("Create project").disabled).toBe(true);
    expect(screen.getByText("Choose a file above to continue.")).toBeTruthy();
    view.rerender(
      <SettingsProvider>
        <MediaPanel {...p} stagedMedia="talk.mp4" />
      </SettingsProvider>,
    );
    expect(screen.getByText("Ready to add")).toBeTruthy();
    fireEvent.click(button("Create project"));
    expect(p.onCreate).toHaveBeenCalled();
    fireEvent.click(button("Remove this file"));
    expect(p.onClearStaged).toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText("Transcribe right after creating"));
    expect(button("Create project and transcribe")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).autoTranscribe).toBe(true);
  });

  it.each([
    ["/a/talk.mp4", "film"],
    ["/a/episode.M4A", "music"],
  ])("a staged %s shows the %s icon", (path, name) => {
    show(props({ variant: "start", videoInfo: null, stagedMedia: path }), {});
    const icon = document.querySelector(".staged-row svg")!.outerHTML;
    expect(icon).toBe(renderToStaticMarkup(<Icon name={name} size={18} />));
  });

  it("a missing key with auto-transcribe on says the project is still created", () => {
    show(props({ variant: "start", videoInfo: null, stagedMedia: "/a/b.mp4" }), { source: "deepgram", autoTranscribe: true });
    expect(screen.getByText("The project is created; add the API key in Settings to transcribe.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Transcribe/ })).toBeNull();
  });
});
