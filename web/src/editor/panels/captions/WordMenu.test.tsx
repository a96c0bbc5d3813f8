// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { WordMenu, word_menu_position, type WordMenuProps } from "./WordMenu";
import { Stepper } from "../form";

afterEach(cleanup);

function menu(extra: Partial<WordMenuProps> = {}) {
  const props: WordMenuProps = {
    x: 40,
    y: 50,
    hero: false,
    captionHasHero: false,
    rowBreak: false,
    first: false,
    onMakeHero: vi.fn(),
    onAddHero: vi.fn(),
    onClearHero: vi.fn(),
    onToggleRowBreak: vi.fn(),
    onEdit: vi.fn(),
    onClose: vi.fn(),
    ...extra,
  };
  render(<WordMenu {...props} />);
  return props;
}

const items = () => screen.getAllByRole("menuitem").map((b) => b.textContent);

describe("word menu position", () => {
  it.each([
    { name: "inside the window: at the pointer", x: 100, y: 120, left: 100, top: 120 },
    { name: "100 px from the right edge: 230 px from it", x: 1180, y: 120, left: 1050, top: 120 },
    { name: "near the bottom edge: 230 px above it", x: 100, y: 790, left: 100, top: 570 },
    { name: "in the corner: both clamped", x: 1279, y: 799, left: 1050, top: 570 },
    { name: "exactly 230 px from the edges stays", x: 1050, y: 570, left: 1050, top: 570 },
  ])("$name", ({ x, y, left, top }) => {
    expect(word_menu_position(x, y, 1280, 800)).toEqual({ left, top });
  });

  it("a window narrower than the menu keeps it on screen", () => {
    expect(word_menu_position(100, 100, 200, 150)).toEqual({ left: 0, top: 0 });
  });

  it("the drawn menu takes the clamped corner from the window size", () => {
    Object.assign(window, { innerWidth: 1000, innerHeight: 700 });
    menu({ x: 900, y: 100 });
    const box = screen.getByRole("menu");
    expect(box.style.left).toBe("770px");
    expect(box.style.top).toBe("100px");
  });
});

describe("word menu items", () => {
  it.each([
    { name: "a plain word", extra: {}, expected: ["Make hero wordH", "Break line before this wordB", "Edit word"] },
    { name: "a caption's first word has no line-break item", extra: { first: true }, expected: ["Make hero wordH", "Edit word"] },
    { name: "a hero word", extra: { hero: true, captionHasHero: true }, expected: ["Clear heroH", "Break line before this wordB", "Edit word"] },
    {
      name: "a word beside a hero, after a row break",
      extra: { captionHasHero: true, rowBreak: true, editLabel: "Edit text" },
      expected: ["Make hero wordH", "Add to hero⇧H", "Remove line breakB", "Edit text"],
    },
  ])("$name", ({ extra, expected }) => {
    menu(extra);
    expect(items()).toEqual(expected);
  });

  it("each item runs its action and then closes; the first has the focus", () => {
    const props = menu({ captionHasHero: true });
    expect(document.activeElement?.textContent).toBe("Make hero wordH");
    for (const [label, action] of [
      ["Make hero word", props.onMakeHero],
      ["Add to hero", props.onAddHero],
      ["Break line before this word", props.onToggleRowBreak],
      ["Edit word", props.onEdit],
    ] as const) {
      fireEvent.click(screen.getByText(label));
      expect(action).toHaveBeenCalledTimes(1);
    }
    expect(props.onClose).toHaveBeenCalledTimes(4);
    expect(props.onClearHero).not.toHaveBeenCalled();
  });

  it("a click or right-click on the layer and Escape close it; clicks inside go no further", () => {
    const outside = vi.fn();
    document.body.addEventListener("click", outside);
    const props = menu({ children: <button>extra</button>, foot: "a note" });
    fireEvent.click(screen.getByText("extra"));
    expect(outside).not.toHaveBeenCalled();
    expect(screen.getByRole("separator")).toBeTruthy();
    expect(screen.getByText("a note")).toBeTruthy();
    fireEvent.click(screen.getByTestId("word-menu-layer"));
    fireEvent.contextMenu(screen.getByTestId("word-menu-layer"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalledTimes(3);
    document.body.removeEventListener("click", outside);
  });
});

describe("stepper", () => {
  it("steps within its bounds and disables the button at each end", () => {
    const onChange = vi.fn();
    const { rerender } = render(<Stepper value={9} min={1} max={10} step={2} onChange={onChange} suffix=" w" />);
    expect(screen.getByText("9 w")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Increase"));
    fireEvent.click(screen.getByLabelText("Decrease"));
    expect(onChange.mock.calls).toEqual([[10], [7]]);
    rerender(<Stepper value={10} min={1} max={10} onChange={onChange} />);
    expect((screen.getByLabelText("Increase") as HTMLButtonElement).disabled).toBe(true);
    rerender(<Stepper value={1} min={1} max={10} onChange={onChange} />);
    expect((screen.getByLabelText("Decrease") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText("Increase") as HTMLButtonElement).disabled).toBe(false);
  });
});
