// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SaveState } from "../shell/save_state";
import { video_info } from "./core/edit_fixture";
import { Rail } from "./Rail";
import { TopBar, type TopBarProps } from "./TopBar";
import { save_state_text } from "./topbar";

afterEach(cleanup);

const NOW = Date.parse("2026-03-01T12:00:00Z");
const MIN = 60_000;

function props(extra: Partial<TopBarProps> = {}): TopBarProps {
  return {
    projectName: "Interview",
    onRename: vi.fn(),
    saveState: "saved",
    savedAt: NOW,
    status: "9 words",
    isBusy: false,
    hasMedia: true,
    wordCount: 9,
    canExport: true,
    isExporting: false,
    exportProgress: 0,
    canExportSubtitles: true,
    encoder: "CPU",
    videoInfo: video_info({ width: 1280, height: 720 }),
    exportQuality: "source",
    exportFormat: "mp4",
    onExportQualityChange: vi.fn(),
    onExportFormatChange: vi.fn(),
    canUndo: false,
    canRedo: false,
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    onStepClick: vi.fn(),
    theme: "light",
    onToggleTheme: vi.fn(),
    onBackToProjects: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenPalette: vi.fn(),
    onOpenShortcuts: vi.fn(),
    onExport: vi.fn(),
    onExportSubtitles: vi.fn(),
    now: () => NOW,
    ...extra,
  };
}

describe("save-state text", () => {
  it.each<[SaveState, number | null, string]>([
    ["saving", NOW, "Saving…"],
    ["error", NOW, "Not saved"],
    ["saved", NOW - 30_000, "Saved"],
    ["saved", NOW - 59 * MIN, "Saved 59 min ago"],
    ["saved", NOW - 61 * MIN, "Saved 1 hr ago"],
    ["saved", NOW - 185 * MIN, "Saved 3 hr ago"],
    ["saved", null, "Not saved yet"],
    ["idle", NOW, "Not saved yet"],
  ])("%s at %s reads %s", (state, at, text) => {
    expect(save_state_text(state, at, NOW)).toBe(text);
  });

  it("adds the word count in the locale's format and names the state in the line's class", () => {
    render(<TopBar {...props({ wordCount: 12345, saveState: "error" })} />);
    const line = screen.getByTestId("save-state");
    expect(line.textContent).toBe(`Not saved · ${(12345).toLocaleString()} words`);
    expect(line.className).toContain("topbar__subtitle--error");
  });
});

describe("the save line and the projects screen agree as time passes", () => {
  it("the top bar ages its save time with no new props, as the projects screen ages its edit time", async () => {
    vi.useFakeTimers({ now: NOW });
    try {
      render(<TopBar {...props({ now: undefined, savedAt: NOW })} />);
      const line = () => screen.getByTestId("save-state").textContent;
      expect(line()).toBe("Saved · 9 words");
      act(() => void vi.advanceTimersByTime(3 * MIN));
      expect(line()).toBe("Saved 3 min ago · 9 words");
      act(() => void vi.advanceTimersByTime(60 * MIN));
      expect(line()).toBe("Saved 1 hr ago · 9 words");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("project name", () => {
  it.each([
    ["  Final cut  ", "Final cut"],
    ["   ", null],
    [" Interview ", null],
  ])("leaving the field with %j renames to %j", (typed, renamed) => {
    const p = props();
    render(<TopBar {...p} />);
    const field = screen.getByLabelText("Project name") as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    if (renamed === null) {
      expect(p.onRename).not.toHaveBeenCalled();
      expect(field.value).toBe("Interview");
    } else expect(p.onRename).toHaveBeenCalledWith(renamed);
  });

  it("Escape puts the name back without renaming; Enter commits", () => {
    const p = props();
    render(<TopBar {...p} />);
    const field = screen.getByLabelText("Project name") as HTMLInputElement;
    field.focus();
    fireEvent.change(field, { target: { value: "Other" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(field.value).toBe("Interview");
    expect(p.onRename).not.toHaveBeenCalled();
    field.focus();
    fireEvent.change(field, { target: { value: "Other" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(p.onRename).toHaveBeenCalledWith("Other");
  });
});

describe("steps", () => {
  const stateOf = (id: string) => {
    const step = document.querySelector(`[data-step="${id}"]`)!;
    return ["done", "current", "todo"].find((s) => step.className.includes(`steps__step--${s}`));
  };

  it.each([
    [{ hasMedia: false, wordCount: 0 }, ["current", "todo", "todo", "todo"]],
    [{ hasMedia: true, wordCount: 0 }, ["done", "current", "todo", "todo"]],
    [{ hasMedia: true, wordCount: 3 }, ["done", "done", "current", "todo"]],
    [{ isExporting: true }, ["done", "done", "done", "current"]],
  ])("%j marks the steps %j", (extra, states) => {
    render(<TopBar {...props(extra)} />);
    expect(["media", "transcribe", "style", "export"].map(stateOf)).toEqual(states);
  });

  it("a busy current step shows the status and the encoder; other steps call back with their id", () => {
    const p = props({ isBusy: true, status: "Transcribing…", encoder: "VAAPI", wordCount: 0 });
    render(<TopBar {...p} />);
    const current = document.querySelector('[data-step="transcribe"]') as HTMLButtonElement;
    expect(current.textContent).toContain("Transcribing…");
    expect(current.title).toBe("Transcribing… · Encoder: VAAPI");
    expect(current.getAttribute("aria-current")).toBe("step");
    expect(screen.getByRole("button", { name: "Back to all projects" }).title).toBe("Finishing the current job first");
    fireEvent.click(document.querySelector('[data-step="style"]')!);
    expect(p.onStepClick).toHaveBeenCalledWith("style");
  });

  it("while exporting the export button shows the percent and the export step is disabled", () => {
    render(<TopBar {...props({ isExporting: true, exportProgress: 42 })} />);
    const button = document.querySelector(".exportgroup__button") as HTMLButtonElement;
    expect(button.textContent).toBe("42%");
    expect(button.disabled).toBe(true);
    expect((document.querySelector('[data-step="export"]') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("export sheet", () => {
  const openSheet = () => fireEvent.click(document.querySelector(".exportgroup__button")!);

  it("lists resolutions with the source's name and sizes, keeps open on a choice and exports with the action", () => {
    const p = props({ videoInfo: video_info({ width: 1080, height: 1920 }), exportQuality: "720" });
    render(<TopBar {...p} />);
    openSheet();
    const sheet = screen.getByRole("dialog", { name: "Export" });
    expect(within(sheet).getByText("Source · 1080p")).toBeTruthy();
    const notes = Array.from(sheet.querySelectorAll(".exportsheet__note")).slice(0, 5).map((n) => n.textContent);
    expect(notes).toEqual(["1080 × 1920", "720 × 1280", "1080 × 1920", "1440 × 2560", "2160 × 3840"]);
    // 4K of a 1080p portrait source enlarges the frame.
    expect(within(sheet).getByText("4K").parentElement!.textContent).toContain("upscaled");
    fireEvent.click(within(sheet).getByText("WebM with alpha"));
    expect(p.onExportFormatChange).toHaveBeenCalledWith("webm");
    expect(screen.queryByRole("dialog", { name: "Export" })).not.toBeNull();
    fireEvent.click(within(sheet).getByRole("button", { name: "Export 720p · MP4 video" }));
    expect(p.onExport).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog", { name: "Export" })).toBeNull();
    expect(sheet.textContent).toContain("Ctrl+E exports straight away with these settings. Encoder: CPU.");
  });

  it("with words but no media opens on Subtitles with Video disabled, and a format saves and closes", () => {
    const p = props({ hasMedia: false, videoInfo: null, canExport: false });
    render(<TopBar {...p} />);
    openSheet();
    const sheet = screen.getByRole("dialog", { name: "Export" });
    const video = within(sheet).getByRole("tab", { name: "Video" }) as HTMLButtonElement;
    expect(video.disabled).toBe(true);
    expect(video.title).toBe("Needs a video or audio file and captions");
    expect(within(sheet).getByRole("tab", { name: "Subtitles" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(within(sheet).getByText("WebVTT .vtt"));
    expect(p.onExportSubtitles).toHaveBeenCalledWith("vtt");
    expect(screen.queryByRole("dialog", { name: "Export" })).toBeNull();
  });

  it("the Export step opens the same sheet and Search opens the palette", () => {
    const p = props();
    render(<TopBar {...p} />);
    fireEvent.click(document.querySelector('[data-step="export"]')!);
    expect(screen.queryByRole("dialog", { name: "Export" })).not.toBeNull();
    expect(p.onStepClick).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTitle("Search actions, templates and animations (Ctrl+K)"));
    expect(p.onOpenPalette).toHaveBeenCalledTimes(1);
  });

  it("the layer behind the sheet and a second click close it; nothing exportable disables the button", () => {
    const { rerender } = render(<TopBar {...props()} />);
    openSheet();
    fireEvent.click(screen.getByTestId("sheet-layer"));
    expect(screen.queryByRole("dialog", { name: "Export" })).toBeNull();
    openSheet();
    openSheet();
    expect(screen.queryByRole("dialog", { name: "Export" })).toBeNull();
    rerender(<TopBar {...props({ canExport: false, canExportSubtitles: false, wordCount: 0 })} />);
    const button = document.querySelector(".exportgroup__button") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("Transcribe first to export");
  });
});

describe("closing by keyboard", () => {
  it.each([
    ["the export sheet", () => fireEvent.click(document.querySelector(".exportgroup__button")!), "dialog"],
    ["the More menu", () => fireEvent.click(screen.getByRole("button", { name: "More" })), "menu"],
  ])("Escape closes %s and does not reach the editor's keys", (_name, open, role) => {
    const onWindowKey = vi.fn();
    window.addEventListener("keydown", onWindowKey);
    render(<TopBar {...props()} />);
    open();
    expect(screen.queryByRole(role)).not.toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    window.removeEventListener("keydown", onWindowKey);
    expect(screen.queryByRole(role)).toBeNull();
    expect(onWindowKey).not.toHaveBeenCalled();
  });
});

describe("more menu and history", () => {
  it("each item closes the menu and acts; the theme item names the other theme", () => {
    const p = props({ theme: "dark" });
    render(<TopBar {...p} />);
    const more = screen.getByRole("button", { name: "More" });
    fireEvent.click(more);
    expect(more.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("menuitem", { name: "Light theme" }));
    expect(p.onToggleTheme).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(more);
    fireEvent.click(screen.getByRole("menuitem", { name: /Keyboard shortcuts/ }));
    expect(p.onOpenShortcuts).toHaveBeenCalledTimes(1);
  });

  it("undo and redo follow their flags", () => {
    const p = props({ canUndo: true, canRedo: false });
    render(<TopBar {...p} />);
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect(p.onUndo).toHaveBeenCalledTimes(1);
    expect((screen.getByRole("button", { name: "Redo" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("rail", () => {
  it("marks the active tab, locks the listed ones and still opens a locked tab", () => {
    const onChange = vi.fn();
    render(<Rail active="text" onChange={onChange} lockedTabs={["translate"]} />);
    const nav = screen.getByRole("navigation", { name: "Editor sections" });
    const tabs = within(nav).getAllByRole("button");
    expect(tabs.map((t) => t.textContent)).toEqual(["Media", "Captions", "Audio", "Translate"]);
    expect(tabs[1].getAttribute("aria-current")).toBe("page");
    expect(tabs[3].title).toBe("Translate — transcribe first");
    expect(tabs[0].title).toBe("Media");
    expect(screen.queryByTestId("lock-media")).toBeNull();
    fireEvent.click(tabs[3]);
    expect(onChange).toHaveBeenCalledWith("translate");
  });
});
