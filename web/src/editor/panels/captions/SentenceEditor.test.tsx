// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Word } from "../../../captions";
import { words_of } from "../../../captions/test_words";
import { SentenceEditor, type SentenceEditorProps } from "./SentenceEditor";
import { SENTENCE_CHANGED } from "../../core/text_editors";

afterEach(cleanup);

// "Hello, world again." at 0..2.5, "Next one." at 3..4.5
const WORDS = words_of("Hello, world again. Next one.");

function open(extra: Partial<SentenceEditorProps> = {}) {
  const props: SentenceEditorProps = {
    words: WORDS,
    originalWords: WORDS,
    translatedSentences: [],
    currentTime: 3.2,
    onSeek: vi.fn(),
    onSentenceEdit: vi.fn(),
    hasTranslation: false,
    onClose: vi.fn(),
    ...extra,
  };
  const view = render(<SentenceEditor {...props} />);
  return { props, view };
}

const area = () => screen.getByRole("textbox") as HTMLTextAreaElement;

describe("sentence editor", () => {
  it("lists the sentences with their times and marks the one under the playhead", () => {
    const { props } = open();
    expect(screen.getByText("2 sentences")).toBeTruthy();
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["#", "Time", "Sentence"]);
    const next = screen.getByText("Next one.").closest("tr")!;
    expect(next.className).toBe("active");
    const time = screen.getByTitle("Seek to 0:00.0 (2.5s)");
    fireEvent.click(time);
    expect(props.onSeek).toHaveBeenCalledWith(0);
  });

  it.each([
    { name: "Enter saves the trimmed text", typed: "  Next two. ", key: { key: "Enter" }, calls: [[1, "Next two.", false]] },
    { name: "Shift+Enter keeps editing", typed: "Next two.", key: { key: "Enter", shiftKey: true }, calls: [], stillOpen: true },
    { name: "Escape cancels", typed: "Next two.", key: { key: "Escape" }, calls: [] },
    { name: "an empty text saves nothing", typed: "  ", key: { key: "Enter" }, calls: [] },
    { name: "an unchanged text saves nothing", typed: "Next one.", key: { key: "Enter" }, calls: [] },
  ])("$name", ({ typed, key, calls, stillOpen }) => {
    const { props } = open();
    fireEvent.doubleClick(screen.getByText("Next one."));
    expect(document.activeElement).toBe(area());
    expect(area().value).toBe("Next one.");
    fireEvent.change(area(), { target: { value: typed } });
    fireEvent.keyDown(area(), key);
    expect(vi.mocked(props.onSentenceEdit).mock.calls).toEqual(calls);
    expect(screen.queryByRole("textbox") !== null).toBe(stillOpen === true);
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it.each([
    { name: "by moving the focus away", leave: () => fireEvent.blur(area()), closes: 0 },
    // The dialog goes at once, before the area could lose the focus: the text is saved first.
    { name: "by a click on the dimmed area", leave: () => fireEvent.mouseDown(document.querySelector(".text-dialog-backdrop")!), closes: 1 },
  ])("leaving the text area $name saves once", ({ leave, closes }) => {
    // The editor removes the dialog as soon as it asks to close.
    const onClose = vi.fn(() => view.unmount());
    const { props, view } = open({ onClose });
    fireEvent.doubleClick(screen.getByText("Hello, world again."));
    const field = area();
    fireEvent.change(field, { target: { value: "Hi there." } });
    leave();
    fireEvent.blur(field);
    expect(vi.mocked(props.onSentenceEdit).mock.calls).toEqual([[0, "Hi there.", false]]);
    expect(props.onClose).toHaveBeenCalledTimes(closes);
  });

  it("refuses an edit when the sentence changed while it was being edited", () => {
    const { props, view } = open();
    fireEvent.doubleClick(screen.getByText("Next one."));
    fireEvent.change(area(), { target: { value: "Mine." } });
    view.rerender(<SentenceEditor {...props} words={words_of("Hello, world again. Next two.")} />);
    fireEvent.keyDown(area(), { key: "Enter" });
    expect(props.onSentenceEdit).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe(SENTENCE_CHANGED);
  });

  it("with a translation shows both columns, one row per translated sentence, and edits the translation", () => {
    const translated: Word[] = [{ text: "Hola, mundo otra vez.", start: 0, end: 2.5, confidence: 1 }, { text: "Luego.", start: 3, end: 4.5, confidence: 1 }];
    const { props, view } = open({ translatedSentences: translated, hasTranslation: true, words: words_of("Hola, mundo otra vez. Luego.") });
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["#", "Time", "Original", "Translation"]);
    expect(screen.getByText("Hello, world again.")).toBeTruthy();
    fireEvent.doubleClick(screen.getByText("Luego."));
    fireEvent.change(area(), { target: { value: "Después." } });
    fireEvent.keyDown(area(), { key: "Enter" });
    expect(props.onSentenceEdit).toHaveBeenCalledWith(1, "Después.", true);

    view.rerender(<SentenceEditor {...props} translatedSentences={[translated[0]]} />);
    expect(screen.getByText("1 sentences")).toBeTruthy();
    view.rerender(<SentenceEditor {...props} hasTranslation={false} />);
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["#", "Time", "Sentence"]);
  });

  it("Escape closes when no cell is being edited; a click on the dimmed area closes; keys stay inside", () => {
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    const { props } = open();
    fireEvent.doubleClick(screen.getByText("Next one."));
    fireEvent.keyDown(area(), { key: "Escape" });
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(outside).not.toHaveBeenCalled();
    window.removeEventListener("keydown", outside);
    fireEvent.mouseDown(document.querySelector(".text-dialog-backdrop")!);
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it.each([
    { name: "Enter saves it", key: { key: "Enter" }, saved: 1 },
    { name: "Escape cancels it", key: { key: "Escape" }, saved: 0 },
  ])("once $name, the focus stays in the dialog and the next Escape closes it", ({ key, saved }) => {
    const { props } = open();
    fireEvent.doubleClick(screen.getByText("Next one."));
    fireEvent.change(area(), { target: { value: "Next two." } });
    fireEvent.keyDown(area(), key);
    expect(props.onSentenceEdit).toHaveBeenCalledTimes(saved);
    const dialog = screen.getByRole("dialog");
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("takes the focus on opening, so Escape pressed at once closes it", () => {
    const { props } = open();
    const dialog = screen.getByRole("dialog");
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
