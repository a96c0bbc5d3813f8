// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { group_captions, type Caption } from "../../../captions";
import { words_of } from "../../../captions/test_words";
import { CaptionEditor, type CaptionEditorProps } from "./CaptionEditor";
import { apply_lines } from "../../core/edits";
import { edit_state } from "../../core/edit_fixture";
import { CAPTIONS_CHANGED } from "../../core/text_editors";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const NINE = group_captions(words_of("a b c d e f g h i"), 3);

function open(extra: Partial<CaptionEditorProps> = {}) {
  const props: CaptionEditorProps = { captions: NINE, rtl: false, currentTime: 0, onSeek: vi.fn(), onApply: vi.fn(), onClose: vi.fn(), ...extra };
  const view = render(<CaptionEditor {...props} />);
  return { props, view };
}

const line = (n: number) => screen.getByLabelText(`Caption line ${n}`) as HTMLInputElement;
const type = (n: number, text: string) => fireEvent.change(line(n), { target: { value: text } });
const saveButton = () => screen.getByRole("button", { name: /^Save/ }) as HTMLButtonElement;

describe("caption editor", () => {
  it("opens on the caption under the playhead with the line texts, row breaks shown as marks", () => {
    const captions = group_captions(words_of("a b c d e f g h i", [{}, { row_break: true }]), 3);
    open({ captions, currentTime: 4.2 });
    expect(document.activeElement).toBe(line(2));
    expect(line(1).value).toBe("a ↵ b c");
    expect(screen.getByText("3 lines")).toBeTruthy();
    expect(saveButton().textContent).toBe("Save");
    expect(saveButton().disabled).toBe(true);
    expect(line(2).closest(".line-row")!.className).toContain("active");
  });

  it("no caption under the playhead focuses the first line", () => {
    open({ currentTime: 50 });
    expect(document.activeElement).toBe(line(1));
  });

  it("applies only the lines edited since opening, and closes", () => {
    const { props } = open();
    type(2, "d x f");
    type(3, "");
    expect(screen.getByText("3 lines · 2 edited")).toBeTruthy();
    expect(line(2).closest(".line-row")!.className).toContain("edited");
    fireEvent.click(saveButton());
    expect(props.onApply).toHaveBeenCalledWith([null, "d x f", ""]);
    expect(props.onClose).toHaveBeenCalled();
    // the editor keeps a cleared line's caption as it was
    const out = apply_lines(edit_state(), vi.mocked(props.onApply).mock.calls[0][0]);
    expect(out.step).toBe("Edit captions");
    expect(out.state.words.map((w) => w.text).join(" ")).toBe("a b c d x f g h i");
  });

  it("a cleared line alone is one edit that changes nothing", () => {
    const { props } = open();
    type(1, "   ");
    expect(saveButton().textContent).toBe("Save 1 line");
    fireEvent.click(saveButton());
    expect(apply_lines(edit_state(), vi.mocked(props.onApply).mock.calls[0][0]).step).toBeNull();
  });

  it("refuses to apply when the captions changed while it was open", () => {
    const { props, view } = open();
    type(1, "a b X");
    const changed: Caption[] = group_captions(words_of("a b c d E f g h i"), 3);
    view.rerender(<CaptionEditor {...props} captions={changed} />);
    fireEvent.click(saveButton());
    expect(props.onApply).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe(CAPTIONS_CHANGED);
    expect(saveButton().disabled).toBe(true);
  });

  it("closing with edits asks first; keep editing, a focused field or discard answer it", () => {
    const { props } = open();
    fireEvent.keyDown(line(1), { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    type(1, "x");
    type(3, "y");
    fireEvent.keyDown(line(3), { key: "Escape" });
    expect(screen.getByRole("alert").textContent).toBe("Close without keeping 2 edited lines?");
    fireEvent.click(screen.getByText("Keep editing"));
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByText("Cancel"));
    fireEvent.focus(line(2));
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByTitle("Close (Esc)"));
    fireEvent.click(screen.getByText("Discard"));
    expect(props.onClose).toHaveBeenCalledTimes(2);
    expect(props.onApply).not.toHaveBeenCalled();
  });

  it("keeps Escape after a click on its text, and Keep editing goes back to the line being edited", () => {
    const { props } = open();
    // A click on plain text in the dialog leaves the focus on the dialog itself.
    const dialog = screen.getByRole("dialog", { name: "Caption editor" });
    dialog.focus();
    expect(document.activeElement).toBe(dialog);
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);

    type(2, "d x f");
    line(2).focus();
    // A click focuses the button it presses; the question's buttons go away once it is answered.
    const press = (text: string) => {
      const button = screen.getByText(text);
      button.focus();
      fireEvent.click(button);
    };
    press("Cancel");
    press("Keep editing");
    expect(document.activeElement).toBe(line(2));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.getByRole("alert").textContent).toBe("Close without keeping 1 edited line?");
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("Enter, Shift+Enter and Ctrl+arrows move between lines, not past either end; Alt+Enter breaks the row", () => {
    open();
    fireEvent.keyDown(line(1), { key: "Enter" });
    expect(document.activeElement).toBe(line(2));
    fireEvent.keyDown(line(2), { key: "ArrowDown", ctrlKey: true });
    expect(document.activeElement).toBe(line(3));
    fireEvent.keyDown(line(3), { key: "Enter" });
    expect(document.activeElement).toBe(line(3));
    fireEvent.keyDown(line(3), { key: "Enter", shiftKey: true });
    expect(document.activeElement).toBe(line(2));
    fireEvent.keyDown(line(2), { key: "ArrowUp", ctrlKey: true });
    fireEvent.keyDown(line(1), { key: "ArrowUp", ctrlKey: true });
    expect(document.activeElement).toBe(line(1));
    line(2).setSelectionRange(2, 2);
    fireEvent.keyDown(line(2), { key: "Enter", altKey: true });
    expect(line(2).value).toBe("d ↵ e f");
    expect(document.activeElement).toBe(line(2));
  });

  it("key presses stay inside; the time button seeks; a click on the dimmed area closes", () => {
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    const { props } = open({ rtl: true });
    fireEvent.keyDown(line(1), { key: "h", ctrlKey: true });
    expect(outside).not.toHaveBeenCalled();
    window.removeEventListener("keydown", outside);
    expect(line(1).dir).toBe("rtl");
    fireEvent.click(screen.getAllByTitle("Play from here")[2]);
    expect(props.onSeek).toHaveBeenCalledWith(6);
    fireEvent.mouseDown(document.querySelector(".text-dialog-backdrop")!);
    expect(props.onClose).toHaveBeenCalled();
  });

  it("over 5,000 captions it draws about two screens of rows, and moving far scrolls the line in", () => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
    const many = group_captions(
      Array.from({ length: 5000 }, (_, i) => ({ text: `w${i}`, start: i, end: i + 0.5, confidence: 1 })),
      1,
    );
    open({ captions: many, currentTime: 2500.2 });
    const rows = () => screen.getByTestId("caption-lines").querySelectorAll(".line-row");
    expect(rows().length).toBe(Math.ceil(600 / 44) + 12);
    expect(document.activeElement).toBe(line(2501));
    fireEvent.keyDown(line(2501), { key: "Enter" });
    expect(document.activeElement).toBe(line(2502));
    expect(rows().length).toBeLessThanOrEqual(Math.ceil(600 / 44) + 12);
  });
});

describe("caption editor over a long list", () => {
  const long = () => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(440);
    return group_captions(
      Array.from({ length: 200 }, (_, i) => ({ text: `w${i}`, start: i, end: i + 0.5, confidence: 1 })),
      1,
    );
  };

  it("a focused time button scrolled out of the drawn rows leaves the focus in the dialog", () => {
    // Ten rows in view: line 101 opens in the middle, rows 90 to 111 are drawn.
    const { props } = open({ captions: long(), currentTime: 100.2 });
    expect(document.activeElement).toBe(line(101));
    const button = line(93).closest(".line-row")!.querySelector("button")!;
    button.focus();
    const body = screen.getByTestId("caption-lines");
    body.scrollTop = 99 * 44;
    fireEvent.scroll(body);
    expect(button.isConnected).toBe(false);
    expect(line(101)).toBeTruthy();
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("a focused line scrolled out of the drawn rows leaves the focus in the dialog, so Escape still closes", () => {
    const { props } = open({ captions: long() });
    expect(document.activeElement).toBe(line(1));
    const body = screen.getByTestId("caption-lines");
    body.scrollTop = 100 * 44;
    fireEvent.scroll(body);
    expect(screen.queryByLabelText("Caption line 1")).toBeNull();
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
