// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CommandPalette } from "./CommandPalette";
import { palette_commands, type PaletteActions, type PaletteCommand, type PaletteState } from "./palette_commands";

afterEach(() => {
  cleanup();
  delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
});

const state: PaletteState = {
  hasMedia: true, hasMediaPath: true, playing: false, hasDisplayedWords: true, hasWords: true, hasPristineWords: false,
  hasSelection: false, transcribing: false, exporting: false, canUndo: true, canRedo: false, captionsShown: true,
  darkTheme: true,
};

function open(commands?: PaletteCommand[]) {
  const calls: string[] = [];
  const record = (name: string) => () => calls.push(name);
  const actions = new Proxy({} as PaletteActions, { get: (_t, name) => (...args: unknown[]) => calls.push([String(name), ...args].join(" ")) });
  const list = commands ?? palette_commands(state, actions);
  const onClose = vi.fn(record("close"));
  render(<CommandPalette commands={list} onClose={onClose} />);
  return { calls, onClose, input: screen.getByRole("textbox", { name: "Search commands" }) };
}

const options = () => screen.queryAllByRole("option");
const labels = () => options().map((o) => o.querySelector(".palette-label")!.textContent);
const selected = () => options().find((o) => o.getAttribute("aria-selected") === "true")?.id;
const headings = () => [...document.querySelectorAll(".palette-group")].map((h) => h.textContent);
const type = (input: HTMLElement, value: string) => fireEvent.change(input, { target: { value } });

describe("command palette", () => {
  it("opens on the actions and panels with the search field focused", () => {
    const { input } = open();
    expect(screen.getByRole("dialog", { name: "Command palette" })).toBeTruthy();
    expect(document.activeElement).toBe(input);
    expect(input.getAttribute("placeholder")).toBe("Search actions, templates, animations…");
    expect(options().length).toBe(26);
    expect(headings()).toEqual(["Actions", "Panels"]);
    expect(selected()).toBe("palette-play");
    expect(input.getAttribute("aria-activedescendant")).toBe("palette-play");
    const row = within(document.getElementById("palette-export")!);
    expect(row.getByText("Export the video")).toBeTruthy();
    expect(row.getByText("Ctrl+E")).toBeTruthy();
    expect(screen.getByRole("listbox").id).toBe("palette-list");
    expect(document.querySelector(".palette-foot")!.textContent).toBe("↑↓ moveEnter run? all shortcuts");
  });

  it("puts label-prefix matches first and keeps each group's rows together", () => {
    const { input } = open();
    type(input, "  POP ");
    const shown = labels();
    expect(shown.length).toBeGreaterThan(3);
    expect(shown[0]!.toLowerCase().startsWith("pop")).toBe(true);
    // One heading per run of a group, and no group appears in two runs.
    const heads = headings();
    expect(heads.length).toBeGreaterThan(1);
    expect(new Set(heads).size).toBe(heads.length);
    // Within each group the label-prefix rows come first.
    const runs: boolean[][] = [];
    for (const el of screen.getByRole("listbox").children) {
      if (el.classList.contains("palette-group")) runs.push([]);
      else runs[runs.length - 1].push(el.querySelector(".palette-label")!.textContent!.toLowerCase().startsWith("pop"));
    }
    for (const run of runs) expect(run).toEqual([...run].sort((a, b) => Number(b) - Number(a)));
    // Every row's text holds the token.
    for (const o of options()) expect(o.textContent!.toLowerCase()).toContain("pop");
  });

  it("matches every token anywhere in label, hint and group", () => {
    const { input } = open();
    type(input, "subtitles vtt");
    expect(labels()).toEqual(["Save subtitles as WebVTT"]);
    type(input, "panels convert");
    expect(labels()).toEqual(["Translate"]);
  });

  it("moves with the arrows within the list and back to the top on a new query", () => {
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = vi.fn(function (this: Element, arg?: boolean | ScrollIntoViewOptions) {
      expect(arg).toEqual({ block: "nearest" });
      scrolled.push(this);
    });
    const { input } = open();
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(selected()).toBe("palette-play");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(selected()).toBe("palette-transcribe");
    expect(scrolled.at(-1)?.id).toBe("palette-transcribe");
    type(input, "save");
    expect(selected()).toBe(options()[0].id);
    for (let i = 0; i < 10; i++) fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(selected()).toBe(options()[options().length - 1].id);
    expect(scrolled.at(-1)).toBe(options()[options().length - 1]);
    fireEvent.mouseMove(document.getElementById("palette-save")!, { clientX: 40, clientY: 90, movementX: 3, movementY: -2 });
    expect(selected()).toBe("palette-save");
  });

  it("only a pointer that really moves makes a row active, not the moves the web view sends when the list scrolls under it", () => {
    const { input } = open();
    const row = (id: string) => document.getElementById(`palette-${id}`)!;
    // The pointer has rested over the list since the palette opened; scrolling brings rows under it.
    fireEvent.mouseMove(row("export"), { clientX: 300, clientY: 200, movementX: 0, movementY: 0 });
    expect(selected()).toBe("palette-play");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.mouseMove(row("subs-srt"), { clientX: 300, clientY: 200, movementX: 0, movementY: 0 });
    expect(selected()).toBe("palette-load");
    // A real move takes the row under the pointer; a scroll under it afterwards does not.
    fireEvent.mouseMove(row("undo"), { clientX: 302, clientY: 205, movementX: 2, movementY: 5 });
    expect(selected()).toBe("palette-undo");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.mouseMove(row("split"), { clientX: 302, clientY: 205, movementX: 0, movementY: 0 });
    expect(selected()).toBe("palette-redo");
    // A new query starts at its first row even when the list moves under the still pointer.
    type(input, "save");
    fireEvent.mouseMove(options()[2], { clientX: 302, clientY: 205, movementX: 0, movementY: 0 });
    expect(selected()).toBe(options()[0].id);
    fireEvent.mouseMove(options()[2], { clientX: 310, clientY: 205, movementX: 8, movementY: 0 });
    expect(selected()).toBe(options()[2].id);
  });

  it("runs the active command on Enter after closing, and a clicked one", () => {
    const first = open();
    fireEvent.keyDown(first.input, { key: "ArrowDown" });
    fireEvent.keyDown(first.input, { key: "Enter" });
    expect(first.calls).toEqual(["close", "onLoadMedia"]);
    cleanup();
    const second = open();
    type(second.input, "light theme");
    fireEvent.click(document.getElementById("palette-theme")!);
    expect(second.calls).toEqual(["close", "onToggleTheme"]);
  });

  it("does nothing for a disabled command", () => {
    const { input, calls } = open();
    type(input, "redo");
    expect(options()[0].getAttribute("aria-disabled")).toBe("true");
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.click(options()[0]);
    expect(calls).toEqual([]);
  });

  it("closes on Escape and on a press outside the palette, not inside it", () => {
    const { input, calls } = open();
    fireEvent.mouseDown(screen.getByRole("dialog"));
    fireEvent.mouseDown(input);
    expect(calls).toEqual([]);
    fireEvent.mouseDown(screen.getByTestId("palette-overlay"));
    expect(calls).toEqual(["close"]);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(calls).toEqual(["close", "close"]);
    // A click on a heading or the footer leaves the focus on the palette itself: its keys still work.
    const palette = screen.getByRole("dialog");
    palette.focus();
    expect(document.activeElement).toBe(palette);
    fireEvent.keyDown(palette, { key: "ArrowDown" });
    expect(selected()).toBe("palette-load");
    fireEvent.keyDown(palette, { key: "Escape" });
    expect(calls).toEqual(["close", "close", "close"]);
  });

  it("says that nothing matches, and Enter then runs nothing", () => {
    const { input, calls } = open();
    type(input, "zzz");
    expect(options()).toEqual([]);
    expect(screen.getByText("Nothing matches “zzz”.")).toBeTruthy();
    expect(input.getAttribute("aria-activedescendant")).toBeNull();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(calls).toEqual([]);
  });

  it("shows at most 60 rows", () => {
    const many = Array.from({ length: 80 }, (_, i) => ({ id: `c${i}`, group: "Templates", label: `Style ${i}`, run: () => {} }));
    const { input } = open(many);
    type(input, "style");
    expect(options().length).toBe(60);
  });
});
