// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { KeyboardShortcuts } from "./KeyboardShortcuts";

afterEach(cleanup);

function open() {
  const onClose = vi.fn();
  render(<KeyboardShortcuts onClose={onClose} />);
  return onClose;
}

describe("keyboard shortcut sheet", () => {
  it("lists every group with its rows, the close button focused", () => {
    open();
    const sheet = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Keyboard shortcuts");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    const sections = [...sheet.querySelectorAll("section")].map((s) => ({
      title: s.querySelector("h3")!.textContent,
      rows: [...s.querySelectorAll(".shortcut-row")].map((r) => [r.querySelector("kbd")!.textContent, r.querySelector(".shortcut-text")!.textContent]),
    }));
    expect(sections.map((s) => [s.title, s.rows.length])).toEqual([["Playback", 5], ["Captions", 7], ["Project", 8]]);
    expect(sections[0].rows[1]).toEqual(["← →", "Back or forward 1 second (Shift: 5)"]);
    expect(sections[1].rows[4]).toEqual(["H", "Make the word at the playhead the hero (Shift: add to it)"]);
    expect(sections[2].rows[5]).toEqual(["Ctrl+Shift+S", "Save subtitles as SRT"]);
    expect(sections[2].rows[7]).toEqual(["?", "Show this list"]);
    expect(screen.getByText("Letter keys work while no text box has the cursor.")).toBeTruthy();
  });

  it.each([
    ["Escape", "the close button"],
    ["?", "the close button"],
    // A click on the sheet's text leaves the focus on the sheet itself, not on the page behind.
    ["Escape", "the sheet"],
    ["?", "the sheet"],
  ])("closes on %s while %s has the focus", (key, where) => {
    const onClose = open();
    if (where === "the sheet") {
      const sheet = screen.getByRole("dialog");
      sheet.focus();
      expect(document.activeElement).toBe(sheet);
    }
    fireEvent.keyDown(document.activeElement!, { key });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("closes on the close button and on a press outside the sheet, not inside it", () => {
    const onClose = open();
    fireEvent.keyDown(document.activeElement!, { key: "a" });
    fireEvent.mouseDown(screen.getByRole("dialog"));
    fireEvent.mouseDown(screen.getByText("Play and pause"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId("shortcuts-overlay"));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
