// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Word } from "../../../captions";
import { words_of } from "../../../captions/test_words";
import { DEFAULT_CLEANUP } from "../../../project/cleanup";
import { AudioPanel, type AudioPanelProps } from "./AudioPanel";
import { video_info } from "../../core/edit_fixture";

afterEach(cleanup);

const w = (text: string, start: number, end: number): Word => ({ text, start, end, confidence: 1 });
const PAUSE_WORDS = [w("so", 0.5, 1), w("here", 1.2, 2), w("we", 3.7, 6)];
const SPEECH = [
  { start: 0.4, end: 2.1 },
  { start: 3.6, end: 6.1 },
];

function props(extra: Partial<AudioPanelProps> = {}): AudioPanelProps {
  return {
    videoInfo: video_info(),
    words: PAUSE_WORDS,
    cuts: [],
    speech: null,
    isDetecting: false,
    onDetectSpeech: vi.fn(),
    onCutSilences: vi.fn(),
    onCutFillers: vi.fn(),
    onRemoveCuts: vi.fn(),
    onOpenMedia: vi.fn(),
    keepFillers: false,
    cleanup: { ...DEFAULT_CLEANUP },
    onCleanupChange: vi.fn(),
    enhanceProgress: null,
    enhanceError: null,
    onRetryEnhance: vi.fn(),
    enhanceReady: false,
    hearing: "enhanced",
    onHearingChange: vi.fn(),
    swearCount: 0,
    ...extra,
  };
}

const card = (title: string) => screen.queryByRole("region", { name: title });
const cards = () => screen.getAllByRole("region").map((r) => r.getAttribute("aria-label"));

describe("the audio panel", () => {
  it("without media shows the empty state", () => {
    render(<AudioPanel {...props({ videoInfo: null })} />);
    expect(screen.getByText("No media yet")).toBeTruthy();
    expect(screen.getByText("Load a video or audio file from the Media tab to cut pauses and filler words.")).toBeTruthy();
    expect(screen.queryAllByRole("region")).toEqual([]);
  });

  it("media without sound hides the sound cards and explains the pauses", () => {
    render(<AudioPanel {...props({ videoInfo: video_info({ has_audio: false }), cleanup: { ...DEFAULT_CLEANUP, boost: true } })} />);
    expect(cards()).toEqual(["Enhance voice", "Cut pauses", "Cut filler words"]);
    expect(within(card("Enhance voice")!).queryByRole("switch")).toBeNull();
    expect(card("Enhance voice")!.textContent).toContain("This video has no sound to enhance.");
    expect(card("Cut pauses")!.textContent).toContain("This video has no sound to find pauses in.");
  });

  it.each([
    { cleanup: { bleep: true }, cleaned: false },
    { cleanup: { hum: "60" as const }, cleaned: true },
    { cleanup: { enhance: true }, cleaned: true },
  ])("the cleaned sound card shows for %j: $cleaned", ({ cleanup: c, cleaned }) => {
    render(<AudioPanel {...props({ cleanup: { ...DEFAULT_CLEANUP, ...c } })} />);
    expect(card("Cleaned sound") !== null).toBe(cleaned);
  });

  it.each([
    { name: "Remove background noise from the voice", patch: { enhance: true } },
    { name: "Make the voice clearer and more even", patch: { boost: true } },
    { name: "Normalise the loudness to -14 LUFS", patch: { loudness: true } },
    { name: "Bleep swear words", patch: { bleep: true } },
  ])("the switch $name changes one option", ({ name, patch }) => {
    const p = props();
    render(<AudioPanel {...p} />);
    fireEvent.click(screen.getByRole("switch", { name }));
    expect(p.onCleanupChange).toHaveBeenCalledWith(patch);
  });

  it("the strength and hum controls show their hints and change one option each", () => {
    const p = props({ cleanup: { ...DEFAULT_CLEANUP, enhance: true, hum: "50" } });
    render(<AudioPanel {...p} />);
    expect(screen.getByText("About 22 dB less noise; right for most recordings")).toBeTruthy();
    expect(screen.getByText("Mains hum in Europe, Asia, Africa and most of the world")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Strong" }));
    fireEvent.click(screen.getByRole("tab", { name: "Off" }));
    expect(vi.mocked(p.onCleanupChange).mock.calls).toEqual([[{ strength: "strong" }], [{ hum: "off" }]]);
  });

  it("shows the preview's stage and percent with the bar at least 2 % wide", () => {
    render(<AudioPanel {...props({ cleanup: { ...DEFAULT_CLEANUP, enhance: true }, enhanceProgress: { stage: "process", percent: 0.4 } })} />);
    const c = card("Cleaned sound")!;
    expect(c.textContent).toContain("Removing background noise…");
    expect(c.textContent).toContain("0%");
    expect((c.querySelector(".progress > span") as HTMLElement).style.width).toBe("2%");
  });

  it("a failed preview offers Try again; a ready one flips between the sounds", () => {
    const p = props({ cleanup: { ...DEFAULT_CLEANUP, boost: true }, enhanceError: "ffmpeg failed" });
    const { rerender } = render(<AudioPanel {...p} />);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(p.onRetryEnhance).toHaveBeenCalled();
    rerender(<AudioPanel {...p} enhanceError={null} enhanceReady />);
    expect(screen.getByText("Ready. The timeline shows both waveforms; the export uses the enhanced sound.")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Original" }));
    expect(p.onHearingChange).toHaveBeenCalledWith("original");
  });

  it("finds the speech once, then cuts the pauses the sliders choose without a new detection", () => {
    const p = props();
    const { rerender } = render(<AudioPanel {...p} />);
    fireEvent.click(screen.getByRole("button", { name: "Find pauses" }));
    expect(p.onDetectSpeech).toHaveBeenCalledTimes(1);
    rerender(<AudioPanel {...p} isDetecting />);
    expect((screen.getByRole("button", { name: "Listening for speech…" }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<AudioPanel {...p} speech={SPEECH} />);
    expect(screen.getByRole("button", { name: "Cut 2 pauses · −5.0 s" })).toBeTruthy();
    fireEvent.change(screen.getByRole("slider", { name: "Shortest pause" }), { target: { value: "2" } });
    expect(screen.getByText("2.0 s")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cut 1 pause · −3.8 s" }));
    const [cuts, count] = vi.mocked(p.onCutSilences).mock.calls[0];
    expect([cuts.map((c) => [c.start, c.end].map((t) => Math.round(t * 100) / 100)), count]).toEqual([[[6.22, 10]], 1]);
    expect(p.onDetectSpeech).toHaveBeenCalledTimes(1);
  });

  it.each([
    { cuts: [{ start: 2, end: 10 }], text: "Every pause this long is already cut." },
    { cuts: [], text: "No pauses this long. Try a shorter pause." },
  ])("with no new pause: $text", ({ cuts, text }) => {
    render(<AudioPanel {...props({ speech: [{ start: 0, end: 6.1 }], videoInfo: video_info({ duration: 6.3 }), cuts })} />);
    expect(card("Cut pauses")!.textContent).toContain(text);
  });

  it("sums the cuts and removes them all", () => {
    const p = props({ cuts: [{ start: 1, end: 2.5 }, { start: 4, end: 5 }] });
    render(<AudioPanel {...p} />);
    const c = within(card("Cuts")!);
    expect(c.getByText("2")).toBeTruthy();
    expect(c.getByText("−2.5 s")).toBeTruthy();
    expect(c.getByText("0:07")).toBeTruthy();
    fireEvent.click(c.getByRole("button", { name: "Remove all cuts" }));
    expect(p.onRemoveCuts).toHaveBeenCalled();
  });

  it("chooses every filler form at first, toggles chips and resets with a new transcript", () => {
    const p = props({ words: words_of("um so um uh um right uh um um") });
    const { rerender } = render(<AudioPanel {...p} />);
    const um = screen.getByRole("button", { name: "um ×5" });
    expect(um.getAttribute("aria-pressed")).toBe("true");
    expect(um.getAttribute("title")).toBe("Will be cut — click to keep");
    expect(screen.getByRole("button", { name: "Cut 7 filler words" })).toBeTruthy();
    fireEvent.click(um);
    expect(um.getAttribute("title")).toBe("Kept — click to cut");
    fireEvent.click(screen.getByRole("button", { name: "Cut 2 filler words" }));
    expect([...vi.mocked(p.onCutFillers).mock.calls[0][0]]).toEqual(["uh"]);
    rerender(<AudioPanel {...p} words={words_of("um uh um")} />);
    expect(screen.getByRole("button", { name: "Cut 3 filler words" })).toBeTruthy();
  });

  it("with no filler found points to the keep-fillers option unless it is on", () => {
    const p = props();
    const { rerender } = render(<AudioPanel {...p} />);
    fireEvent.click(screen.getByRole("button", { name: "turn on Keep filler words" }));
    expect(p.onOpenMedia).toHaveBeenCalled();
    rerender(<AudioPanel {...p} keepFillers />);
    expect(card("Cut filler words")!.textContent).toBe("Cut filler wordsRemove um, uh and erm, word and soundNo fillers in the transcript.");
    rerender(<AudioPanel {...p} words={[]} />);
    expect(card("Cut filler words")!.textContent).toContain("Transcribe first; fillers are found in the transcript.");
  });
});
