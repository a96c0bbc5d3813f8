// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { new_caption_style, type Word } from "../../../captions";
import { words_of } from "../../../captions/test_words";
import { CaptionsPanel, type CaptionsPanelProps } from "./CaptionsPanel";
import { replace_all, word_edit } from "../../core/edits";
import { edit_state } from "../../core/edit_fixture";
import { displayed_words } from "../../core/state";

afterEach(cleanup);

function props(extra: Partial<CaptionsPanelProps> = {}): CaptionsPanelProps {
  return {
    words: words_of("a b c d e f g h i"),
    style: { ...new_caption_style(), words_per_caption: 3 },
    currentTime: 20,
    language: "en",
    scriptMode: "native",
    captionsEnabled: true,
    onCaptionsEnabledChange: vi.fn(),
    onStyleChange: vi.fn(),
    onSeek: vi.fn(),
    onWordEdit: vi.fn(),
    onHeroWord: vi.fn(),
    onRowBreak: vi.fn(),
    selectedCaption: null,
    onSelectCaption: vi.fn(),
    delay: 0,
    delayScope: "all",
    onDelayScopeChange: vi.fn(),
    onDelayPreview: vi.fn(),
    onDelayCommit: vi.fn(),
    canReset: false,
    onReset: vi.fn(),
    onRegenerate: vi.fn(),
    canRegenerate: true,
    isTranscribing: false,
    onOpenEditor: vi.fn(),
    onOpenCaptionEditor: vi.fn(),
    onClearLineStyle: vi.fn(),
    findOpen: false,
    onFindOpenChange: vi.fn(),
    onReplaceAll: vi.fn(() => 0),
    ...extra,
  };
}

/** The panel over the editor's real word edits, so a saved edit shows in the chips. */
function Editing({ start, onWordEdit }: { start: Word[]; onWordEdit: (i: number, t: string) => void }) {
  const [state, setState] = useState(edit_state({ words: start }));
  return (
    <CaptionsPanel
      {...props({ words: displayed_words(state), style: state.style })}
      onWordEdit={(i, t) => {
        onWordEdit(i, t);
        setState((s) => word_edit(s, i, t).state);
      }}
    />
  );
}

const chip = (text: string) => screen.getByRole("button", { name: new RegExp(`^${text}$`) });

describe("editing a word in place", () => {
  it.each([
    { name: "Enter applies the trimmed text", type: "  bee ", key: "Enter", calls: [[1, "bee"]], chips: "a bee c" },
    { name: "Escape cancels", type: "bee", key: "Escape", calls: [], chips: "a b c" },
    { name: "an empty text cancels", type: "   ", key: "Enter", calls: [], chips: "a b c" },
    { name: "an unchanged text records nothing", type: "b", key: "Enter", calls: [], chips: "a b c" },
  ])("$name", ({ type, key, calls, chips }) => {
    const onWordEdit = vi.fn();
    render(<Editing start={words_of("a b c")} onWordEdit={onWordEdit} />);
    fireEvent.doubleClick(chip("b"));
    const input = screen.getByLabelText("Edit word") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe("b");
    fireEvent.change(input, { target: { value: type } });
    fireEvent.keyDown(input, { key });
    expect(screen.queryByLabelText("Edit word")).toBeNull();
    expect(onWordEdit.mock.calls).toEqual(calls);
    const card = document.querySelector('[data-caption="0"]') as HTMLElement;
    expect(within(card).getAllByRole("button", { name: /^[a-z]+$/ }).map((b) => b.textContent).join(" ")).toBe(chips);
  });

  it("leaving the field applies the edit once", () => {
    const onWordEdit = vi.fn();
    render(<Editing start={words_of("a b c")} onWordEdit={onWordEdit} />);
    fireEvent.doubleClick(chip("c"));
    fireEvent.change(screen.getByLabelText("Edit word"), { target: { value: "sea" } });
    fireEvent.blur(screen.getByLabelText("Edit word"));
    expect(onWordEdit.mock.calls).toEqual([[2, "sea"]]);
    expect(chip("sea")).toBeTruthy();
  });

  it("a click on a word selects its card and seeks to the word; a click on the card seeks to its start", () => {
    const p = props();
    render(<CaptionsPanel {...p} />);
    fireEvent.click(chip("e"));
    expect(p.onSelectCaption).toHaveBeenLastCalledWith(1);
    expect(p.onSeek).toHaveBeenLastCalledWith(4);
    fireEvent.click(document.querySelector('[data-caption="2"]')!);
    expect(p.onSelectCaption).toHaveBeenLastCalledWith(2);
    expect(p.onSeek).toHaveBeenLastCalledWith(6);
    expect(p.onSeek).toHaveBeenCalledTimes(2);
  });
});

describe("caption cards", () => {
  it.each([
    // a caption shorter than a second reads as two different times
    { start: 0.33, end: 0.79, text: "0:00.3 → 0:00.7" },
    { start: 59.99, end: 65.4, text: "0:59.9 → 1:05.4" },
    { start: 0, end: 7, text: "0:00.0 → 0:07.0" },
  ])("a card from $start to $end s reads $text", ({ start, end, text }) => {
    const words = [{ text: "Hi", start, end, confidence: 0.9 }];
    render(<CaptionsPanel {...props({ words })} />);
    const head = document.querySelector(".caption-card-head")!;
    expect(head.children[1].textContent).toBe(text);
  });
});

describe("word chips and line breaks", () => {
  it("marks the word under the playhead and hero words; the break buttons toggle the row break before a word", () => {
    const words = words_of("a b c d e f", [{}, { hero: true }, { row_break: true }]);
    const p = props({ words, currentTime: 4.2 });
    render(<CaptionsPanel {...p} />);
    expect(chip("e").className).toContain("active");
    expect(chip("b").className).toContain("hero");
    expect(chip("b").title).toBe("Hero word · click to seek · double-click to edit · right-click for more");
    expect(chip("a").title).toBe("Click to seek · double-click to edit · right-click for more");
    fireEvent.click(screen.getByLabelText("Remove the line break before c"));
    fireEvent.click(screen.getByLabelText("Break the line before e"));
    expect(vi.mocked(p.onRowBreak).mock.calls).toEqual([[0, 2], [1, 4]]);
    expect(screen.getByLabelText("Break the line before e").tabIndex).toBe(-1);
    expect(screen.queryByLabelText(/line before a$/)).toBeNull();
    expect(screen.queryByLabelText(/line before d$/)).toBeNull();
    expect(p.onSeek).not.toHaveBeenCalled();
  });

  it("an own-style chip clears that caption's style without selecting it", () => {
    const words = words_of("a b c d e f", [{}, {}, {}, { line_style: { font_size: 90 } }]);
    const p = props({ words });
    render(<CaptionsPanel {...p} />);
    fireEvent.click(screen.getByText("Own style"));
    expect(p.onClearLineStyle).toHaveBeenCalledWith(1);
    expect(p.onSelectCaption).not.toHaveBeenCalled();
  });
});

describe("the word menu of the panel", () => {
  it("opens at the pointer on a right-click, selects the card, and its items act on that word", () => {
    const words = words_of("a b c d e f", [{}, {}, {}, {}, { hero: true }]);
    const p = props({ words, style: { ...props().style, caption_layout: "single_line" } });
    render(<CaptionsPanel {...p} />);
    fireEvent.contextMenu(chip("f"), { clientX: 30, clientY: 40 });
    expect(p.onSelectCaption).toHaveBeenLastCalledWith(1);
    expect(screen.getByText(/The hero word is the big one/)).toBeTruthy();
    fireEvent.click(screen.getByText("Add to hero"));
    expect(p.onHeroWord).toHaveBeenLastCalledWith(1, 5, true);
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.contextMenu(chip("e"));
    fireEvent.click(screen.getByText("Clear hero"));
    expect(p.onHeroWord).toHaveBeenLastCalledWith(1, null, false);

    fireEvent.contextMenu(chip("b"));
    fireEvent.click(screen.getByText("Break line before this word"));
    expect(p.onRowBreak).toHaveBeenLastCalledWith(0, 1);

    fireEvent.contextMenu(chip("b"));
    fireEvent.click(screen.getByText("Edit word"));
    expect((screen.getByLabelText("Edit word") as HTMLInputElement).value).toBe("b");
  });

  it("leaves out the hero note for layouts that already use hero words", () => {
    render(<CaptionsPanel {...props({ style: { ...props().style, caption_layout: "hero_stack" } })} />);
    fireEvent.contextMenu(chip("a"));
    expect(screen.getByRole("menu")).toBeTruthy();
    expect(screen.queryByText(/The hero word is the big one/)).toBeNull();
  });
});

describe("the find bar", () => {
  // Captions of 3 words: 0 "cat dog cat", 1 "cats x y", 2 "bobcat Cat z"
  const words = words_of("cat dog cat cats x y bobcat Cat z");

  it("reports the status, marks the found words and steps through the lines with wrap", () => {
    const p = props({ words, findOpen: true, selectedCaption: 1 });
    const { rerender } = render(<CaptionsPanel {...p} />);
    const find = screen.getByLabelText("Find");
    expect(document.activeElement).toBe(find);
    expect(screen.getByRole("status").textContent).toBe("Type to find in the captions");
    expect((screen.getByText("Replace all") as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(find, { target: { value: "cat" } });
    expect(screen.getByRole("status").textContent).toBe("5 matches in 3 lines");
    fireEvent.click(screen.getByTitle("Whole word"));
    expect(screen.getByRole("status").textContent).toBe("3 matches in 2 lines");
    expect(chip("Cat").className).toContain("found");
    expect(chip("cats").className).not.toContain("found");

    fireEvent.keyDown(find, { key: "Enter" });
    expect(p.onSelectCaption).toHaveBeenLastCalledWith(2);
    expect(p.onSeek).toHaveBeenLastCalledWith(6);
    rerender(<CaptionsPanel {...p} selectedCaption={2} />);
    fireEvent.keyDown(screen.getByLabelText("Find"), { key: "Enter" });
    expect(p.onSelectCaption).toHaveBeenLastCalledWith(0);
    fireEvent.keyDown(screen.getByLabelText("Find"), { key: "Enter", shiftKey: true });
    expect(p.onSelectCaption).toHaveBeenLastCalledWith(0);
    fireEvent.click(screen.getByLabelText("Previous match"));
    expect(p.onSelectCaption).toHaveBeenLastCalledWith(0);
    rerender(<CaptionsPanel {...p} selectedCaption={0} />);
    fireEvent.click(screen.getByLabelText("Previous match"));
    expect(p.onSelectCaption).toHaveBeenLastCalledWith(2);

    fireEvent.click(screen.getByTitle("Match case"));
    expect(screen.getByRole("status").textContent).toBe("2 matches in 1 line");
    fireEvent.change(screen.getByLabelText("Find"), { target: { value: "zebra" } });
    expect(screen.getByRole("status").textContent).toBe("No matches");
    expect((screen.getByLabelText("Next match") as HTMLButtonElement).disabled).toBe(true);
  });

  it("without a selection steps from the caption under the playhead", () => {
    const p = props({ words, findOpen: true, currentTime: 3.2 });
    render(<CaptionsPanel {...p} />);
    fireEvent.change(screen.getByLabelText("Find"), { target: { value: "cat" } });
    fireEvent.click(screen.getByLabelText("Next match"));
    expect(p.onSelectCaption).toHaveBeenLastCalledWith(2);
  });

  it("replaces all by button and by Ctrl+Enter with the texts and options, and the chips show the result", () => {
    const calls: unknown[][] = [];
    function Harness() {
      const [state, setState] = useState(edit_state({ words }));
      return (
        <CaptionsPanel
          {...props({ words: displayed_words(state), style: state.style, findOpen: true })}
          onReplaceAll={(f, r, o) => {
            calls.push([f, r, o]);
            const out = replace_all(state, f, r, o);
            setState(out.state);
            return out.count;
          }}
        />
      );
    }
    render(<Harness />);
    fireEvent.change(screen.getByLabelText("Find"), { target: { value: "cat" } });
    fireEvent.click(screen.getByTitle("Whole word"));
    fireEvent.change(screen.getByLabelText("Replace with"), { target: { value: "$1" } });
    fireEvent.click(screen.getByText("Replace all"));
    expect(calls).toEqual([["cat", "$1", { matchCase: false, wholeWord: true }]]);
    expect(screen.getAllByRole("button", { name: "$1" })).toHaveLength(3);
    expect(screen.getByRole("status").textContent).toBe("No matches");

    fireEvent.change(screen.getByLabelText("Find"), { target: { value: "dog" } });
    fireEvent.change(screen.getByLabelText("Replace with"), { target: { value: "hound" } });
    fireEvent.keyDown(screen.getByLabelText("Replace with"), { key: "Enter" });
    expect(calls).toHaveLength(1);
    fireEvent.keyDown(screen.getByLabelText("Replace with"), { key: "Enter", ctrlKey: true });
    expect(calls[1]).toEqual(["dog", "hound", { matchCase: false, wholeWord: true }]);
    expect(chip("hound")).toBeTruthy();
  });

  it("Escape in the bar closes it and goes no further; the toggle opens it; no captions, no bar", () => {
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    const p = props({ words, findOpen: true });
    const { rerender } = render(<CaptionsPanel {...p} />);
    fireEvent.keyDown(screen.getByLabelText("Replace with"), { key: "Escape" });
    expect(p.onFindOpenChange).toHaveBeenLastCalledWith(false);
    expect(outside).not.toHaveBeenCalled();
    window.removeEventListener("keydown", outside);
    rerender(<CaptionsPanel {...p} findOpen={false} />);
    expect(screen.queryByLabelText("Find")).toBeNull();
    fireEvent.click(screen.getByLabelText("Find and replace"));
    expect(p.onFindOpenChange).toHaveBeenLastCalledWith(true);
    rerender(<CaptionsPanel {...p} words={[]} findOpen />);
    expect(screen.queryByLabelText("Find")).toBeNull();
    expect(screen.queryByLabelText("Find and replace")).toBeNull();
    expect(screen.getByText("No captions yet")).toBeTruthy();
  });
});

describe("text and timing", () => {
  it("shows the meta line and sends each option as one style field", () => {
    const p = props({ scriptMode: "translated-roman" });
    render(<CaptionsPanel {...p} />);
    expect(screen.getByText("3 lines · English · translated · roman")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Increase"));
    fireEvent.click(screen.getByLabelText("Lay captions out right to left"));
    fireEvent.click(screen.getByLabelText("Mask swear words in the captions"));
    fireEvent.click(screen.getByLabelText("Show captions in preview"));
    expect(vi.mocked(p.onStyleChange).mock.calls).toEqual([[{ words_per_caption: 4 }], [{ rtl: true }], [{ mask_profanity: true }]]);
    expect(p.onCaptionsEnabledChange).toHaveBeenCalledWith(false);
    fireEvent.click(screen.getByLabelText("Collapse caption settings"));
    expect(screen.queryByText("Words per line")).toBeNull();
    expect(screen.getByLabelText("Expand caption settings")).toBeTruthy();
  });

  it.each([
    { delay: 250, text: "+250 ms" },
    { delay: -250, text: "-250 ms" },
    { delay: 0, text: "0 ms" },
  ])("the delay $delay reads $text", ({ delay, text }) => {
    render(<CaptionsPanel {...props({ delay })} />);
    expect(screen.getByText(text)).toBeTruthy();
    expect((screen.getByLabelText("Reset caption delay") as HTMLButtonElement).disabled).toBe(delay === 0);
  });

  it("a slider move previews, its release commits; reset previews 0 and commits; the scope needs a selection", () => {
    const p = props({ delay: 120 });
    const { rerender } = render(<CaptionsPanel {...p} />);
    const slider = screen.getByLabelText("Caption delay");
    fireEvent.change(slider, { target: { value: "300" } });
    expect(p.onDelayPreview).toHaveBeenLastCalledWith(300);
    expect(p.onDelayCommit).not.toHaveBeenCalled();
    fireEvent.mouseUp(slider);
    expect(p.onDelayCommit).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByLabelText("Reset caption delay"));
    expect(p.onDelayPreview).toHaveBeenLastCalledWith(0);
    expect(p.onDelayCommit).toHaveBeenCalledTimes(2);
    expect((screen.getByRole("tab", { name: "Selected" }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<CaptionsPanel {...p} selectedCaption={1} />);
    fireEvent.click(screen.getByRole("tab", { name: "Selected (1)" }));
    expect(p.onDelayScopeChange).toHaveBeenCalledWith("selected");
    rerender(<CaptionsPanel {...p} words={[]} />);
    expect((screen.getByLabelText("Caption delay") as HTMLInputElement).disabled).toBe(true);
  });

  it("the actions follow their flags", () => {
    const p = props({ canReset: true, isTranscribing: true });
    const { rerender } = render(<CaptionsPanel {...p} />);
    fireEvent.click(screen.getByText("Reset to original"));
    expect(p.onReset).toHaveBeenCalled();
    expect((screen.getByText("Regenerating…") as HTMLButtonElement).disabled).toBe(true);
    rerender(<CaptionsPanel {...p} isTranscribing={false} />);
    fireEvent.click(screen.getByText("Regenerate captions"));
    fireEvent.click(screen.getByText("Edit all captions"));
    fireEvent.click(screen.getByText("Sentences"));
    expect(p.onRegenerate).toHaveBeenCalled();
    expect(p.onOpenCaptionEditor).toHaveBeenCalled();
    expect(p.onOpenEditor).toHaveBeenCalled();
    rerender(<CaptionsPanel {...p} canReset={false} canRegenerate={false} isTranscribing={false} words={[]} />);
    for (const label of ["Reset to original", "Regenerate captions", "Edit all captions"]) {
      expect((screen.getByText(label) as HTMLButtonElement).disabled).toBe(true);
    }
  });
});

describe("the caption list window", () => {
  let height: PropertyDescriptor | undefined;
  beforeEach(() => {
    height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight");
    Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 680 });
  });
  afterEach(() => {
    if (height) Object.defineProperty(HTMLElement.prototype, "clientHeight", height);
  });

  it("draws only the rows in view and four on either side, with spacers keeping the full height", () => {
    const many = Array.from({ length: 5000 }, (_, i) => ({ text: `w${i}`, start: i, end: i + 0.5, confidence: 1 }));
    render(<CaptionsPanel {...props({ words: many, style: { ...props().style, words_per_caption: 1 }, currentTime: -1 })} />);
    const list = screen.getByTestId("caption-list");
    const cards = () => list.querySelectorAll(".caption-card");
    expect(cards()).toHaveLength(18);
    list.scrollTop = 68 * 1000;
    act(() => {
      fireEvent.scroll(list);
    });
    expect(cards()).toHaveLength(18);
    expect(cards()[0].getAttribute("data-caption")).toBe("996");
    const spacers = list.querySelectorAll(":scope > div:not(.caption-card)") as NodeListOf<HTMLElement>;
    expect(spacers[0].style.height).toBe(`${996 * 68}px`);
    expect(spacers[1].style.height).toBe(`${(5000 - 1014) * 68}px`);
  });

  it("scrolls the caption under the playhead into the middle when it leaves the view", () => {
    const many = Array.from({ length: 100 }, (_, i) => ({ text: `w${i}`, start: i, end: i + 0.5, confidence: 1 }));
    const style = { ...props().style, words_per_caption: 1 };
    const { rerender } = render(<CaptionsPanel {...props({ words: many, style, currentTime: 0 })} />);
    const list = screen.getByTestId("caption-list");
    rerender(<CaptionsPanel {...props({ words: many, style, currentTime: 5.2 })} />);
    expect(list.scrollTop).toBe(0);
    rerender(<CaptionsPanel {...props({ words: many, style, currentTime: 40.2 })} />);
    expect(list.scrollTop).toBe(40 * 68 - 340);
  });
});
