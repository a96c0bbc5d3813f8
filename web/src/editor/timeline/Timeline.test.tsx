// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { new_caption_style, type CaptionStyle, type Word } from "../../captions";
import { words_of } from "../../captions/test_words";
import type { VideoInfo } from "../../project/document";
import { Timeline, type TimelineProps } from "./Timeline";

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../../bridge", () => ({ invoke: bridge.invoke }));

const VIDEO: VideoInfo = {
  path: "/m/clip.mp4", filename: "clip.mp4", width: 1920, height: 1080, duration: 10, file_size_mb: 1, fps: 30,
  codec: "h264", audio_only: false, has_audio: true,
};
const STYLE: CaptionStyle = { ...new_caption_style(), words_per_caption: 2 };

beforeEach(() => {
  bridge.invoke.mockImplementation(() => new Promise(() => undefined));
});
afterEach(() => {
  cleanup();
  bridge.invoke.mockReset();
});

function noop() {}
const handlers = () => ({
  onSeek: vi.fn(),
  onTogglePlay: noop,
  onBeginEdit: vi.fn(),
  onSelectCaption: vi.fn(),
  onSplit: noop,
  onMerge: noop,
  onDelete: noop,
  onHeroWord: vi.fn(),
  onRowBreak: vi.fn(),
  onMergeCaption: noop,
  onDeleteCaption: noop,
  onCaptionsVisibleChange: noop,
});

/** The timeline over words it owns, as the editor feeds every change back. */
function mount(words: Word[], over: Partial<TimelineProps> = {}) {
  const calls = handlers();
  const seen: Word[][] = [];
  function Owner() {
    const [list, setList] = useState(words);
    return (
      <Timeline
        videoInfo={VIDEO}
        words={list}
        style={STYLE}
        currentTime={0}
        isPlaying={false}
        selectedCaption={null}
        cuts={[]}
        cleanedAudio={null}
        targetCaption={null}
        canMerge={false}
        captionsVisible
        {...calls}
        onWordsChange={(w) => {
          seen.push(w);
          setList(w);
        }}
        {...over}
      />
    );
  }
  const view = render(<Owner />);
  // 100 px per second keeps the pointer arithmetic readable.
  fireEvent.change(screen.getByLabelText("Timeline zoom"), { target: { value: "100" } });
  const clip = (i: number) => view.container.querySelector(`[data-caption="${i}"]`) as HTMLElement;
  const latest = () => seen.at(-1) ?? words;
  return { ...view, calls, seen, clip, latest };
}

function drag(el: Element, dx: number) {
  fireEvent.mouseDown(el, { button: 0, clientX: 500 });
  fireEvent.mouseMove(window, { clientX: 500 + dx });
  fireEvent.mouseUp(window);
}

const span = (w: Word) => [w.start, w.end];

describe("dragging captions on the track", () => {
  // "a b c d e f" at 0, 1, 2 ... s, each 0.5 s long, two words a caption: [a b] [c d] [e f].
  it.each<[string, string, number, "start" | "end" | null, number, number[][]]>([
    ["trim start to the right stops 0.1 s before the first word's end", "a b c d e f", 1, "start", 500, [[2.4, 2.5], [3, 3.5]]],
    ["trim start to the left stops at the previous caption's end", "a b c d e f", 1, "start", -300, [[1.5, 2.5], [3, 3.5]]],
    ["trim end to the right stops at the next caption's start", "a b c d e f", 1, "end", 300, [[2, 2.5], [3, 4]]],
    ["trim end to the left keeps 0.1 s of the last word", "a b c d e f", 1, "end", -300, [[2, 2.5], [3, 3.1]]],
    ["moving the first caption left stops at 0 s", "a b c d e f", 0, null, -300, [[0, 0.5], [1, 1.5]]],
    ["moving left stops at the previous caption's end", "a b c d e f", 1, null, -300, [[1.5, 2], [2.5, 3]]],
    ["moving right keeps every word's length", "a b c d e f", 1, null, 25, [[2.25, 2.75], [3.25, 3.75]]],
    ["trimming a one-word caption's start stops 0.1 s before its end", "a b c", 1, "start", 500, [[1.4, 1.5]]],
  ])("%s", (_what, text, index, grip, dx, expected) => {
    const words = words_of(text);
    const style = text === "a b c" ? { ...STYLE, words_per_caption: 1 } : STYLE;
    const { clip, calls, latest } = mount(words, { style });
    const target = grip ? clip(index).querySelector(`[data-grip="${grip}"]`)! : clip(index);
    drag(target, dx);
    expect(calls.onBeginEdit.mock.calls).toEqual([["Move caption"]]);
    expect(calls.onSelectCaption).toHaveBeenLastCalledWith(index);
    const first = style.words_per_caption * index;
    const after = latest();
    after.slice(first, first + expected.length).forEach((w, i) => {
      expect(w.start).toBeCloseTo(expected[i][0], 9);
      expect(w.end).toBeCloseTo(expected[i][1], 9);
    });
    // Every other word is left alone.
    const others = (list: Word[]) => list.filter((_, i) => i < first || i >= first + expected.length).map(span);
    expect(others(after)).toEqual(others(words));
  });

  it("a drag rebuilds from the press, so going back lands exactly where it started; a bare press changes nothing", () => {
    const words = words_of("a b c d e f");
    const { clip, calls, latest, seen } = mount(words);
    fireEvent.mouseDown(clip(1), { button: 0, clientX: 500 });
    for (const x of [537, 511, 563, 500]) fireEvent.mouseMove(window, { clientX: x });
    fireEvent.mouseUp(window);
    expect(latest().map(span)).toEqual(words.map(span));
    fireEvent.mouseMove(window, { clientX: 900 });
    expect(latest().map(span)).toEqual(words.map(span));
    const before = seen.length;
    fireEvent.mouseDown(clip(2), { button: 0, clientX: 500 });
    fireEvent.mouseUp(window);
    expect(calls.onBeginEdit).toHaveBeenCalledTimes(2);
    expect(seen.length).toBe(before);
  });

  it("a right-button press neither selects nor records a step", () => {
    const { clip, calls } = mount(words_of("a b c d"));
    fireEvent.mouseDown(clip(0), { button: 2, clientX: 500 });
    fireEvent.mouseMove(window, { clientX: 700 });
    expect(calls.onBeginEdit).not.toHaveBeenCalled();
  });
});

describe("editing a caption in place", () => {
  it("Enter saves a changed text as one step; the same text or Escape records nothing", () => {
    const { clip, calls, latest } = mount(words_of("a b c d"));
    fireEvent.doubleClick(clip(1));
    const field = screen.getByLabelText("Caption text") as HTMLInputElement;
    expect(field.value).toBe("c d");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(calls.onBeginEdit).not.toHaveBeenCalledWith("Edit caption text");

    fireEvent.doubleClick(clip(1));
    fireEvent.change(screen.getByLabelText("Caption text"), { target: { value: "see dee" } });
    fireEvent.keyDown(screen.getByLabelText("Caption text"), { key: "Escape" });
    expect(screen.queryByLabelText("Caption text")).toBeNull();
    expect(latest().map((w) => w.text)).toEqual(["a", "b", "c", "d"]);

    fireEvent.doubleClick(clip(1));
    fireEvent.change(screen.getByLabelText("Caption text"), { target: { value: "  see dee  " } });
    fireEvent.keyDown(screen.getByLabelText("Caption text"), { key: "Enter" });
    expect(calls.onBeginEdit).toHaveBeenLastCalledWith("Edit caption text");
    expect(latest().map((w) => w.text)).toEqual(["a", "b", "see", "dee"]);
  });

  it("Alt+Enter puts a line-break mark at the caret and key presses stay inside the field", () => {
    const { clip, latest } = mount(words_of("a b c d"));
    const keys = vi.fn();
    window.addEventListener("keydown", keys);
    fireEvent.doubleClick(clip(1));
    const field = screen.getByLabelText("Caption text") as HTMLInputElement;
    field.setSelectionRange(1, 1);
    fireEvent.keyDown(field, { key: "Enter", altKey: true });
    expect(field.value).toBe("c ↵ d");
    fireEvent.keyDown(field, { key: "Enter" });
    window.removeEventListener("keydown", keys);
    expect(keys).not.toHaveBeenCalled();
    expect(latest()[3]).toMatchObject({ text: "d", row_break: true });
  });
});

describe("menus of the track", () => {
  it("the caption menu stays inside the window; its hero chips make, add to and clear the hero", () => {
    const words = words_of("a b c d");
    words[1] = { ...words[1], hero: true };
    const { clip, calls } = mount(words);
    Object.assign(window, { innerWidth: 1000, innerHeight: 700 });
    fireEvent.contextMenu(clip(0), { clientX: 990, clientY: 690 });
    const menu = screen.getByRole("menu");
    expect([menu.style.left, menu.style.top]).toEqual(["740px", "450px"]);
    expect(calls.onSelectCaption).toHaveBeenLastCalledWith(0);
    expect(screen.getByTitle("Click to clear the hero").textContent).toBe("b");
    fireEvent.click(screen.getByTitle("Click to add to the hero · right-click for more"));
    expect(calls.onHeroWord).toHaveBeenLastCalledWith(0, 0, true);
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.contextMenu(clip(0), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByTitle("Click to clear the hero"));
    expect(calls.onHeroWord).toHaveBeenLastCalledWith(0, null);

    fireEvent.contextMenu(clip(1), { clientX: 10, clientY: 10 });
    expect((screen.getByText("Merge with next").closest("button") as HTMLButtonElement).disabled).toBe(true);
    const chips = screen.getAllByTitle("Click to make the hero · right-click for more");
    expect(chips.map((c) => c.textContent)).toEqual(["c", "d"]);
    fireEvent.click(chips[1]);
    expect(calls.onHeroWord).toHaveBeenLastCalledWith(1, 1, false);
  });

  it("a right-click on a word opens the word menu for that word; Escape closes it", () => {
    const words = words_of("a b c d");
    words[3] = { ...words[3], row_break: true };
    const { clip, calls } = mount(words);
    fireEvent.contextMenu(clip(1).querySelectorAll(".clip__word")[1], { clientX: 20, clientY: 20 });
    fireEvent.click(screen.getByText("Remove line break"));
    expect(calls.onRowBreak).toHaveBeenLastCalledWith(1, 1);
    fireEvent.contextMenu(clip(1).querySelectorAll(".clip__word")[0], { clientX: 20, clientY: 20 });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("ruler, head and foot", () => {
  it("pressing the ruler seeks and keeps seeking until the button is released", () => {
    const { container, calls } = mount(words_of("a b"));
    const ruler = container.querySelector(".ruler")!;
    fireEvent.mouseDown(ruler, { button: 0, clientX: 250 });
    fireEvent.mouseMove(window, { clientX: 5000 });
    fireEvent.mouseMove(window, { clientX: -40 });
    fireEvent.mouseUp(window);
    fireEvent.mouseMove(window, { clientX: 300 });
    expect(calls.onSeek.mock.calls).toEqual([[2.5], [10], [0]]);
  });

  it("Ctrl with the wheel zooms within 8-400 and keeps the page from scrolling; a plain wheel scrolls", () => {
    const { container } = mount(words_of("a b"));
    const slider = screen.getByLabelText("Timeline zoom") as HTMLInputElement;
    const scroll = container.querySelector(".timeline__scroll")!;
    expect(fireEvent.wheel(scroll, { ctrlKey: true, deltaY: 100 })).toBe(false);
    expect(slider.value).toBe("88");
    fireEvent.wheel(scroll, { ctrlKey: true, deltaY: -100 });
    expect(slider.value).toBe(String(Math.round(88 * 1.14)));
    expect(fireEvent.wheel(scroll, { deltaY: 100 })).toBe(true);
    expect(slider.value).toBe(String(Math.round(88 * 1.14)));
    for (let i = 0; i < 40; i++) fireEvent.wheel(scroll, { ctrlKey: true, deltaY: 100 });
    expect(slider.value).toBe("8");
  });

  it("shows times, counts, the tools' target and the cut summary", () => {
    mount(words_of("a b c"), { currentTime: 65.37, videoInfo: { ...VIDEO, duration: 125 }, targetCaption: 1, cuts: [{ start: 1, end: 2.5 }, { start: 4, end: 4.56 }] });
    expect(screen.getByText("01:05.3", { exact: false }).textContent).toBe("01:05.3 / 02:05.0");
    expect(screen.getByText("2 captions")).toBeTruthy();
    expect(screen.getByText("At playhead · 2")).toBeTruthy();
    expect(screen.getByText("2 cuts · −2.1 s")).toBeTruthy();
    expect(screen.getByTitle("Cut 0.56 s")).toBeTruthy();
    expect((screen.getByTitle("Select a caption to delete it") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTitle("Join this caption with the next one") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTitle("Split the caption in two at the playhead") as HTMLButtonElement).disabled).toBe(false);
  });

  it("an empty track says so and the transport is disabled without media", () => {
    mount([], { videoInfo: null });
    expect(screen.getByText("No captions on this track yet")).toBeTruthy();
    expect(screen.getByText("No captions")).toBeTruthy();
    expect((screen.getByTitle("Play (Space)") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("following the playhead", () => {
  it("scrolls to a playhead that leaves the view, stops when scrolled away and waits for the playhead after scrolling back", () => {
    const props = staticProps();
    const { rerender, container } = render(<Timeline {...props} />);
    fireEvent.change(screen.getByLabelText("Timeline zoom"), { target: { value: "100" } });
    const el = container.querySelector(".timeline__scroll") as HTMLElement;
    Object.defineProperty(el, "clientWidth", { configurable: true, value: 500 });
    const scrolls: ScrollToOptions[] = [];
    el.scrollTo = ((o: ScrollToOptions) => {
      scrolls.push(o);
      el.scrollLeft = o.left ?? el.scrollLeft;
    }) as typeof el.scrollTo;
    const at = (t: number, isPlaying = false) => rerender(<Timeline {...props} currentTime={t} isPlaying={isPlaying} />);
    const userScroll = (left: number) => {
      el.scrollLeft = left;
      fireEvent.scroll(el);
    };

    at(3); // x 300: inside the 40 px / 80 px margins of [0, 500]
    expect(scrolls).toEqual([]);
    at(6); // x 600: past the right margin, centred smoothly while paused
    expect(scrolls).toEqual([{ left: 350, behavior: "smooth" }]);
    at(8.6, true); // x 860 > 350 + 500 - 80: instantly while playing
    expect(scrolls.at(-1)).toEqual({ left: 610, behavior: "instant" });

    scrolls.length = 0;
    userScroll(0); // the playhead (860) is out of view: following stops
    at(8.7);
    expect(scrolls).toEqual([]);
    userScroll(860); // back in view at the left edge: following resumes, the view stays put
    expect(scrolls).toEqual([]);
    expect(el.scrollLeft).toBe(860);
    at(8.75); // the next playhead change brings it back from the edge
    expect(scrolls).toEqual([{ left: 625, behavior: "smooth" }]);
  });
});

describe("media tracks", () => {
  it("draws the waveform and the filmstrip of the media; a failed waveform reads No audio track", async () => {
    bridge.invoke.mockImplementation((cmd: string) =>
      cmd === "get_video_filmstrip" ? Promise.resolve("QUJD") : Promise.resolve([0, 0.5, 0.25]),
    );
    const { container, unmount } = mount(words_of("a b"));
    await act(async () => undefined);
    expect(bridge.invoke).toHaveBeenCalledWith("get_video_filmstrip", { path: "/m/clip.mp4", count: 48 });
    expect(bridge.invoke).toHaveBeenCalledWith("get_audio_waveform", { path: "/m/clip.mp4", buckets: 1200, raw: true });
    expect((container.querySelector(".filmstrip") as HTMLElement).style.backgroundImage).toContain("data:image/jpeg;base64,QUJD");
    expect(container.querySelector(".wave__path")?.getAttribute("d")).toBe("M0 49.4 L400 3 L800 26.5 L800 73.5 L400 97 L0 50.6 Z");
    unmount();

    bridge.invoke.mockImplementation(() => Promise.reject("Failed to read audio"));
    const failed = mount(words_of("a b"));
    await act(async () => undefined);
    expect(screen.getByText("No audio track")).toBeTruthy();
    expect(failed.container.querySelector(".filmstrip")?.getAttribute("data-state")).toBe("idle");
  });

  it("compares the cleaned sound on a level scale once its peaks are known", async () => {
    bridge.invoke.mockImplementation((_cmd: string, args: { path: string }) =>
      Promise.resolve(args.path === "/c/clean.wav" ? [0.1, 0.01] : [1, 0.1]),
    );
    const { container } = mount(words_of("a b"), { cleanedAudio: "/c/clean.wav" });
    await act(async () => undefined);
    expect(container.querySelector(".wave__legend")?.textContent).toBe(" Original Cleaned");
    // Level scale: 1 -> 1, 0.1 -> 2/3, 0.01 -> 1/3 of the half height.
    expect(container.querySelector(".wave__ghost")?.getAttribute("d")).toMatch(/^M0 3 L600 18\.67 /);
    expect(container.querySelector(".wave__cleaned")?.getAttribute("d")).toMatch(/^M0 18\.67 L600 34\.33 /);
  });

  it("drops a waveform that answers for a path that is no longer current", async () => {
    const answers: Record<string, (v: number[]) => void> = {};
    bridge.invoke.mockImplementation((cmd: string, args: { path: string }) =>
      cmd === "get_audio_waveform" ? new Promise((resolve) => (answers[args.path] = resolve)) : new Promise(() => undefined),
    );
    const { rerender, container } = render(<Timeline {...staticProps()} />);
    rerender(<Timeline {...staticProps()} videoInfo={{ ...VIDEO, path: "/m/next.mp4" }} />);
    await act(async () => answers["/m/clip.mp4"]([1, 1]));
    expect(container.querySelector(".wave--loading")).not.toBeNull();
    await act(async () => answers["/m/next.mp4"]([0.5]));
    expect(container.querySelector(".wave__path")).not.toBeNull();
  });
});

function staticProps(): TimelineProps {
  return {
    ...handlers(),
    videoInfo: VIDEO,
    words: [],
    style: STYLE,
    currentTime: 0,
    isPlaying: false,
    onWordsChange: noop,
    selectedCaption: null,
    cuts: [],
    cleanedAudio: null,
    targetCaption: null,
    canMerge: false,
    captionsVisible: true,
  };
}
