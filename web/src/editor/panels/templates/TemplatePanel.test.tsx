// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { group_captions, new_caption_style, type Caption, type CaptionStyle } from "../../../captions";
import { words_of } from "../../../captions/test_words";
import { CAPTION_TEMPLATES } from "../../../render";
import { ConfirmProvider } from "../../../shell/confirm";
import { ToastProvider } from "../../../shell/toast";

vi.mock("../../../bridge", () => ({
  invoke: async () => [],
  convertFileSrc: (p: string) => p,
}));

import { FAVORITE_PRESETS_KEY, RECENT_PRESETS_KEY, USER_PRESETS_KEY } from "./presets";
import { TemplatePanel, type TemplatePanelProps } from "./TemplatePanel";

// Rendering the whole card grid in jsdom is slow on a loaded machine; this is no timing check.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null");

/** The panel over a style that really takes the patches, the way the editor merges them. */
function Harness({ start, spy, ...rest }: Partial<TemplatePanelProps> & { start?: CaptionStyle; spy: (p: Partial<CaptionStyle>) => void }) {
  const [style, setStyle] = useState<CaptionStyle>(start ?? { ...new_caption_style(), x: 33, y: 44, rtl: true });
  // Undo and redo as the editor's history does them: JSON copies of the whole style.
  const [past, setPast] = useState<CaptionStyle[]>([]);
  const [future, setFuture] = useState<CaptionStyle[]>([]);
  const copy = (s: CaptionStyle) => JSON.parse(JSON.stringify(s)) as CaptionStyle;
  const step = (from: CaptionStyle[], to: CaptionStyle[], setFrom: typeof setPast, setTo: typeof setPast) => {
    setTo([...to, copy(style)]);
    setStyle(from[from.length - 1]);
    setFrom(from.slice(0, -1));
  };
  const props: TemplatePanelProps = {
    style,
    onStyleChange: (patch) => {
      spy(patch);
      setPast((p) => [...p, copy(style)]);
      setFuture([]);
      setStyle((s) => ({ ...s, ...patch }));
    },
    selectedCaption: null,
    selectedLine: null,
    target: "all",
    onTargetChange: vi.fn(),
    onLineStyle: vi.fn(),
    onClearLineStyle: vi.fn(),
    onResetLinePosition: vi.fn(),
    onDeselect: vi.fn(),
    ...rest,
  };
  return (
    <ToastProvider>
      <ConfirmProvider>
        <TemplatePanel {...props} />
        <output data-testid="style">{JSON.stringify(style)}</output>
        <button type="button" onClick={() => step(past, future, setPast, setFuture)}>test undo</button>
        <button type="button" onClick={() => step(future, past, setFuture, setPast)}>test redo</button>
        <button type="button" onClick={() => props.onStyleChange({ font_size: style.font_size + 1 })}>test edit</button>
      </ConfirmProvider>
    </ToastProvider>
  );
}

async function mount(props: Partial<Parameters<typeof Harness>[0]> = {}) {
  const spy = vi.fn();
  await act(async () => {
    render(<Harness spy={spy} {...props} />);
  });
  // The cards after the first few are drawn a moment after the panel.
  await act(() => new Promise((r) => setTimeout(r, 0)));
  return spy;
}

const current = () => JSON.parse(screen.getByTestId("style").textContent!) as Record<string, unknown>;
const card = (name: string) => screen.getByTitle(name).closest(".tcard") as HTMLElement;
const cardNames = () => [...document.querySelectorAll(".tcard-name")].map((e) => e.textContent);
const chip = (label: string) =>
  [...document.querySelectorAll<HTMLElement>(".tpanel-chip")].find((c) => c.firstChild?.textContent === label)!;
const apply = (name: string) => fireEvent.click(card(name).querySelector(".tcard-thumb")!);
/** A button by its text; cheaper than a role query over a grid of 128 cards. */
const button = (text: string) => screen.getByText(text, { selector: "button" }) as HTMLButtonElement;

const withGlow = CAPTION_TEMPLATES.find((t) => t.style.glow_color)!;
const plain = CAPTION_TEMPLATES.find((t) => !t.style.glow_color && !t.style.text_gradient)!;

describe("applying templates", () => {
  it("to all captions: one patch that replaces the look, keeps the project's fields, marks the card and goes to Recent", async () => {
    const spy = await mount();
    apply(withGlow.name);
    expect(current().glow_color).toBe(withGlow.style.glow_color);
    apply(plain.name);
    expect(spy).toHaveBeenCalledTimes(2);
    const style = current();
    expect(style).not.toHaveProperty("glow_color");
    expect(style.font_name).toBe(plain.style.font_name);
    expect([style.x, style.y, style.rtl]).toEqual([33, 44, true]);
    expect(card(plain.name).classList.contains("applied")).toBe(true);
    expect(card(withGlow.name).classList.contains("applied")).toBe(false);
    expect(stored(RECENT_PRESETS_KEY)).toEqual([plain.name, withGlow.name]);
    fireEvent.click(chip("Recent"));
    expect(cardNames()).toEqual([plain.name, withGlow.name]);
  });

  it("the mark follows undo and redo of an application, and stays through a later edit", async () => {
    await mount();
    const marked = () => [...document.querySelectorAll(".tcard.applied .tcard-name")].map((e) => e.textContent);
    apply(withGlow.name);
    apply(plain.name);
    expect(marked()).toEqual([plain.name]);
    fireEvent.click(button("test undo"));
    expect(marked()).toEqual([withGlow.name]);
    fireEvent.click(button("test undo"));
    expect(marked()).toEqual([]);
    fireEvent.click(button("test redo"));
    expect(marked()).toEqual([withGlow.name]);
    fireEvent.click(button("test redo"));
    expect(marked()).toEqual([plain.name]);
    // an edit after the application keeps the mark, and so does undoing that edit
    fireEvent.click(button("test edit"));
    expect(marked()).toEqual([plain.name]);
    fireEvent.click(button("test undo"));
    expect(marked()).toEqual([plain.name]);
    fireEvent.click(button("test undo"));
    expect(marked()).toEqual([withGlow.name]);
  });

  it("to the selected line only: the caption gets the template's style as it is, no card is marked, Recent still records it", async () => {
    const words = words_of("a b c d e f", [{}, {}, {}, { line_style: { font_size: 9 }, line_pos: { x: 1, y: 2 } }]);
    const line: Caption = group_captions(words, 3)[1];
    const onLineStyle = vi.fn();
    const spy = await mount({ selectedCaption: 1, selectedLine: line, target: "line", onLineStyle });
    apply(plain.name);
    expect(onLineStyle).toHaveBeenCalledWith(1, plain.style);
    expect(spy).not.toHaveBeenCalled();
    expect(document.querySelector(".tcard.applied")).toBeNull();
    expect(stored(RECENT_PRESETS_KEY)).toEqual([plain.name]);
  });
});

describe("the apply-to area", () => {
  it("without a line: applies to all, and while one line is the target offers Move all", async () => {
    const onTargetChange = vi.fn();
    await mount({ target: "line", onTargetChange });
    expect(screen.getByText("all captions").tagName).toBe("STRONG");
    expect(screen.getByText(/Click a line on the timeline to style just that line\./)).toBeTruthy();
    screen.getByText("Dragging moves one line at a time");
    fireEvent.click(button("Move all"));
    expect(onTargetChange).toHaveBeenCalledWith("all");
  });

  it("with a line that has its own template and position: number, text, target switch, Clear, Reset and deselect", async () => {
    const words = words_of("a b c d e f", [{}, {}, {}, { line_style: { font_size: 9 }, line_pos: { x: 1, y: 2 } }]);
    const line = group_captions(words, 3)[1];
    const cb = { onTargetChange: vi.fn(), onClearLineStyle: vi.fn(), onResetLinePosition: vi.fn(), onDeselect: vi.fn() };
    await mount({ selectedCaption: 1, selectedLine: line, target: "line", ...cb });
    screen.getByText("Line 2");
    expect(screen.getByTitle("d e f").textContent).toBe("“d e f”");
    expect(button("This line only").getAttribute("aria-selected")).toBe("true");
    fireEvent.click(button("All captions"));
    expect(cb.onTargetChange).toHaveBeenCalledWith("all");
    screen.getByText("◆ This line has its own template");
    fireEvent.click(button("Clear"));
    expect(cb.onClearLineStyle).toHaveBeenCalledWith(1);
    screen.getByText("◆ This line has its own position");
    fireEvent.click(button("Reset"));
    expect(cb.onResetLinePosition).toHaveBeenCalledWith(1);
    expect(screen.queryByText("Drag it in the preview to move this line only")).toBeNull();
    fireEvent.click(screen.getByLabelText("Deselect the line"));
    expect(cb.onDeselect).toHaveBeenCalled();
  });

  it("a plain line targeted alone invites a drag", async () => {
    const line = group_captions(words_of("a b c d e f"), 3)[0];
    await mount({ selectedCaption: 0, selectedLine: line, target: "line" });
    screen.getByText("Drag it in the preview to move this line only");
    expect(screen.queryByText("◆ This line has its own template")).toBeNull();
  });
});

describe("filters", () => {
  it("counts the templates in the search field and chips; favourites only shows favourites in list order", async () => {
    const [a, b, c] = CAPTION_TEMPLATES;
    localStorage.setItem(FAVORITE_PRESETS_KEY, JSON.stringify([c.name, a.name]));
    await mount();
    screen.getByPlaceholderText(`Search ${CAPTION_TEMPLATES.length} templates…`);
    expect(chip("All").textContent).toBe(`All${CAPTION_TEMPLATES.length}`);
    expect(chip("Recent").textContent).toBe("Recent");
    expect(chip("Mine").textContent).toBe("Mine0");
    expect(cardNames().slice(0, 3)).toEqual([a.name, c.name, b.name]);
    fireEvent.click(screen.getByTitle("Show favourites only"));
    expect(cardNames()).toEqual([a.name, c.name]);
    fireEvent.click(screen.getByTitle("Show all templates"));
    expect(cardNames()).toHaveLength(CAPTION_TEMPLATES.length);
  });

  it("the search clears with its button, and finds nothing with a plain empty state", async () => {
    await mount();
    fireEvent.change(screen.getByLabelText("Search templates"), { target: { value: "zzzz-nothing" } });
    screen.getByText("No templates match");
    fireEvent.click(screen.getByLabelText("Clear search"));
    expect(cardNames()).toHaveLength(CAPTION_TEMPLATES.length);
  });

  it("a heart marks a favourite, keeping one another screen added meanwhile", async () => {
    await mount();
    localStorage.setItem(FAVORITE_PRESETS_KEY, JSON.stringify(["Elsewhere"]));
    fireEvent.click(within(card(plain.name)).getByTitle("Add to favourites"));
    expect(stored(FAVORITE_PRESETS_KEY)).toEqual(["Elsewhere", plain.name]);
    within(card(plain.name)).getByTitle("Remove from favourites");
  });

  it("coming back on show, lists the favourites and presets another screen stored meanwhile", async () => {
    const spy = vi.fn();
    const view = await act(async () => render(<Harness spy={spy} active />));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    view.rerender(<Harness spy={spy} active={false} />);
    localStorage.setItem(FAVORITE_PRESETS_KEY, JSON.stringify([plain.name]));
    localStorage.setItem(USER_PRESETS_KEY, JSON.stringify([{ name: "From the batch", style: { font_size: 61 } }]));
    view.rerender(<Harness spy={spy} active={false} />);
    within(card(plain.name)).getByTitle("Add to favourites");
    view.rerender(<Harness spy={spy} active />);
    within(card(plain.name)).getByTitle("Remove from favourites");
    fireEvent.click(chip("Mine"));
    expect(cardNames()).toContain("From the batch");
  });
});

describe("saving and deleting the user's own templates", () => {
  const openSave = () => fireEvent.click(button("Save style"));
  const field = () => screen.getByPlaceholderText("Name this template…") as HTMLInputElement;

  it("a built-in name is refused with the hint, case ignored; Enter does nothing then", async () => {
    await mount();
    openSave();
    expect(document.activeElement).toBe(field());
    fireEvent.change(field(), { target: { value: "  karaoke " } });
    screen.getByText("A built-in template already uses that name.");
    expect(button("Save").disabled).toBe(true);
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(stored(USER_PRESETS_KEY)).toBeNull();
    fireEvent.change(field(), { target: { value: "   " } });
    expect(button("Save").disabled).toBe(true);
  });

  it("a name used by a preset reads Replace and leaves one preset, the new name first; the panel switches to Mine", async () => {
    localStorage.setItem(USER_PRESETS_KEY, JSON.stringify([{ name: "Other", style: {} }, { name: "My Look", style: { font_size: 5 } }]));
    await mount({ start: { ...new_caption_style(), font_size: 77, x: 5, y: 6 } });
    openSave();
    fireEvent.change(field(), { target: { value: "my look" } });
    fireEvent.click(button("Replace"));
    const presets = stored(USER_PRESETS_KEY);
    expect(presets.map((p: { name: string }) => p.name)).toEqual(["my look", "Other"]);
    expect(presets[0].style.font_size).toBe(77);
    expect(presets[0].style).not.toHaveProperty("x");
    expect(screen.queryByPlaceholderText("Name this template…")).toBeNull();
    expect(chip("Mine").getAttribute("aria-pressed")).toBe("true");
    expect(cardNames()).toEqual(["my look", "Other"]);
    expect(card("my look").classList.contains("applied")).toBe(true);
  });

  it("Enter saves a new name; Escape and the close button shut the row; the field takes at most 40 characters", async () => {
    await mount();
    openSave();
    fireEvent.change(field(), { target: { value: "x".repeat(41) } });
    expect(field().value).toHaveLength(40);
    expect(field().maxLength).toBe(40);
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(screen.queryByPlaceholderText("Name this template…")).toBeNull();
    openSave();
    expect(field().value).toBe("");
    fireEvent.click(screen.getByLabelText("Cancel"));
    expect(screen.queryByPlaceholderText("Name this template…")).toBeNull();
    openSave();
    fireEvent.change(field(), { target: { value: " Fresh " } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(stored(USER_PRESETS_KEY).map((p: { name: string }) => p.name)).toEqual(["Fresh"]);
  });

  it("deleting a favourite preset drops it from the favourites too; Mine then shows its empty state; Recent keeps the name", async () => {
    localStorage.setItem(USER_PRESETS_KEY, JSON.stringify([{ name: "Solo", style: { font_size: 40 } }]));
    localStorage.setItem(FAVORITE_PRESETS_KEY, JSON.stringify(["Solo", plain.name]));
    await mount();
    fireEvent.click(chip("Mine"));
    apply("Solo");
    fireEvent.click(screen.getByLabelText("Delete Solo"));
    expect(stored(FAVORITE_PRESETS_KEY)).toEqual([plain.name]);
    expect(stored(USER_PRESETS_KEY)).toEqual([]);
    screen.getByText("No saved templates yet");
    screen.getByText('Set up a look you like, then press "Save style" below to keep it here.');
    expect(stored(RECENT_PRESETS_KEY)).toEqual(["Solo"]);
    fireEvent.click(chip("Recent"));
    screen.getByText("Nothing used yet");
  });
});

describe("the Customize tab", () => {
  it("compares against the template applied last: moving letter spacing marks only Font, and Reset puts it back", async () => {
    const spy = await mount();
    const t = CAPTION_TEMPLATES.find((x) => typeof x.style.letter_spacing === "number" && x.style.letter_spacing > 0)!;
    fireEvent.click(button("Customize"));
    expect(screen.queryAllByTitle("Changed from the template")).toHaveLength(0);
    fireEvent.click(button("Templates"));
    apply(t.name);
    fireEvent.click(button("Customize"));
    expect(screen.queryAllByTitle("Changed from the template")).toHaveLength(0);
    fireEvent.click(screen.getByText("Typeface, size and spacing"));
    fireEvent.change(screen.getByRole("slider", { name: "Letter spacing" }), { target: { value: "50" } });
    expect(current().letter_spacing).toBe(0.5);
    const dots = screen.getAllByTitle("Changed from the template");
    expect(dots).toHaveLength(1);
    expect(dots[0].closest("section")!.textContent).toContain("Typeface, size and spacing");
    spy.mockClear();
    fireEvent.click(screen.getByTitle("Put font back as the template had it"));
    expect(spy).toHaveBeenCalledTimes(1);
    expect(current().letter_spacing).toBe(t.style.letter_spacing);
    expect(screen.queryAllByTitle("Changed from the template")).toHaveLength(0);
  });
});
