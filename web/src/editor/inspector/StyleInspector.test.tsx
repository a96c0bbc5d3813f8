// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { new_caption_style, type CaptionStyle } from "../../captions";
import type { FontInfo } from "../../export";
import { ConfirmProvider } from "../../shell/confirm";
import { ToastProvider } from "../../shell/toast";

const host = vi.hoisted(() => ({
  calls: [] as Array<[string, Record<string, unknown>]>,
  fail: new Set<string>(),
  picked: null as string[] | null,
  fonts: [] as FontInfo[],
}));

vi.mock("../../bridge", () => ({
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    host.calls.push([command, args]);
    if (command === "get_fonts") return host.fonts;
    if (command === "import_font") {
      const path = String(args.path);
      if (host.fail.has(path)) throw `Not a font file: ${path}`;
      const name = path.replace(/^.*\//, "").replace(/\.\w+$/, "");
      return { name: `${name} Regular`, family_name: name, path, custom: true };
    }
    if (command === "remove_font") {
      if (host.fail.has(String(args.familyName))) throw "Could not remove it";
      return null;
    }
    throw new Error(`unexpected ${command}`);
  },
  convertFileSrc: (p: string) => p,
}));
vi.mock("../../bridge/desktop", () => ({
  openDialog: async (options: Record<string, unknown>) => {
    host.calls.push(["dialog", options]);
    return host.picked;
  },
}));

import { GestureProvider } from "../../shell/edit_gesture";
import { OPEN_SECTIONS_KEY } from "./inspector";
import { StyleInspector } from "./StyleInspector";

// Rendering the whole card grid in jsdom is slow on a loaded machine; this is no timing check.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => {
  host.calls = [];
  host.fail = new Set();
  host.picked = null;
  host.fonts = [];
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const FONTS: FontInfo[] = [
  { name: "Anton", family_name: "Anton", path: "/r/Anton.ttf", custom: false },
  { name: "Mine Bold", family_name: "Mine", path: "/u/Mine.ttf", custom: true },
  { name: "Inter", family_name: "Inter", path: "/r/Inter.ttf", custom: false },
];

function Harness({ start, fonts = FONTS, spy }: { start: Partial<CaptionStyle>; fonts?: FontInfo[]; spy: (p: Partial<CaptionStyle>) => void }) {
  const [style, setStyle] = useState<CaptionStyle>({ ...new_caption_style(), ...start });
  return (
    <ToastProvider>
      <ConfirmProvider>
        <StyleInspector
          style={style}
          fonts={fonts}
          baseline={null}
          onStyleChange={(patch) => {
            spy(patch);
            setStyle((s) => ({ ...s, ...patch }));
          }}
        />
        <output data-testid="style">{JSON.stringify(style)}</output>
      </ConfirmProvider>
    </ToastProvider>
  );
}

function mount(start: Partial<CaptionStyle> = {}, open: string[] = [], fonts?: FontInfo[]) {
  localStorage.setItem(OPEN_SECTIONS_KEY, JSON.stringify(open));
  const spy = vi.fn();
  render(<Harness start={start} fonts={fonts} spy={spy} />);
  return spy;
}

const current = () => JSON.parse(screen.getByTestId("style").textContent!) as Record<string, unknown>;
const section = (hint: string) => screen.getByText(hint).closest("section") as HTMLElement;
const quick = () => document.querySelector(".insp-quick") as HTMLElement;

/** Opens a colour picker by its label and types a hexadecimal value into it. */
function pick(scope: HTMLElement, label: string, hex: string) {
  fireEvent.click(within(scope).getByTitle(new RegExp(`^${label}: `)));
  const field = within(scope).getByRole("textbox", { name: `${label} hex` });
  fireEvent.change(field, { target: { value: hex } });
  fireEvent.keyDown(field, { key: "Enter" });
}

describe("sections", () => {
  it("a stored list holding the font section and an unknown id opens the Font section only; toggles are stored", () => {
    mount({}, ["font", "typography"]);
    const toggles = screen.getAllByRole("button", { expanded: true });
    expect(toggles).toHaveLength(1);
    expect(toggles[0].textContent).toContain("Typeface, size and spacing");
    screen.getByText("The quick brown fox jumps over the lazy dog");
    fireEvent.click(screen.getByRole("button", { name: /Glow & shadow/ }));
    expect(JSON.parse(localStorage.getItem(OPEN_SECTIONS_KEY)!)).toEqual(["font", "glow"]);
    fireEvent.click(toggles[0]);
    expect(screen.queryByText("The quick brown fox jumps over the lazy dog")).toBeNull();
    expect(JSON.parse(localStorage.getItem(OPEN_SECTIONS_KEY)!)).toEqual(["glow"]);
  });

  it("without a template applied no section shows a dot or Reset", () => {
    mount({ letter_spacing: 0.7, glow_color: "#FFFFFF" });
    expect(screen.queryAllByTitle("Changed from the template")).toHaveLength(0);
    expect(screen.queryByRole("button", { name: "Reset" })).toBeNull();
  });
});

describe("position", () => {
  it("Middle in the quick panel after a drag puts the caption back in the centre band", () => {
    mount({ x: 20, y: 80, position: "bottom" });
    const group = within(quick()).getByRole("radiogroup", { name: "Position on screen" });
    expect(within(group).getByRole("radio", { name: "Bottom" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(within(group).getByRole("radio", { name: "Middle" }));
    const s = current();
    expect(s.position).toBe("center");
    expect(s).not.toHaveProperty("x");
    expect(s).not.toHaveProperty("y");
  });

  it("Center in the Layout section keeps the dragged place", () => {
    mount({ x: 20, y: 80, position: "bottom" }, ["layout"]);
    const select = within(section("Position, rows and big words")).getByRole("combobox", { name: "Position on screen" });
    fireEvent.change(select, { target: { value: "center" } });
    expect([current().position, current().x, current().y]).toEqual(["center", 20, 80]);
  });
});

describe("section bodies", () => {
  it("a line gap of -0.45 puts the slider's lower end at -45 %; the default lower end is -30 %", () => {
    mount({ caption_layout: "two_line", line_gap: -0.45 }, ["layout"]);
    const slider = screen.getByRole("slider", { name: "Space between rows" }) as HTMLInputElement;
    expect([slider.min, slider.max, slider.value]).toEqual(["-45", "100", "-45"]);
    screen.getByText("-45%");
    fireEvent.change(slider, { target: { value: "20" } });
    expect(current().line_gap).toBe(0.2);
    expect(slider.min).toBe("-30");
  });

  it("a single-row arrangement shows the hint and no hero or accent controls; a hero layout shows its own", () => {
    mount({ caption_layout: "single_line" }, ["layout"]);
    screen.getByText("Pick an arrangement with more than one row to mix a second font, size and colour.");
    expect(screen.queryByText("Hero word (the big one)")).toBeNull();
    fireEvent.change(screen.getByRole("combobox", { name: "Arrangement" }), { target: { value: "hero_accent" } });
    screen.getByText("Lead-in, giant hero word, script close");
    screen.getByText("Hero word (the big one)");
    screen.getByText("Accent word (the second font)");
    const sizes = within(section("Position, rows and big words")).getAllByRole("slider", { name: "Size" }) as HTMLInputElement[];
    expect(sizes.map((s) => [s.min, s.max, s.value])).toEqual([["100", "320", "160"], ["40", "320", "85"]]);
  });

  it("case, italic and weight rows: button tooltips, the fields they set, and the hero row falling back to the text's", () => {
    const spy = mount({ caption_layout: "hero_stack", text_case: "upper", font_italic: true, font_weight: "black" }, ["font", "layout"]);
    const font = section("Typeface, size and spacing");
    expect(["Aa", "AA", "aa", "I"].map((t) => within(font).getByText(t).closest("button")!.title)).toEqual([
      "Letter case: Aa",
      "Letter case: AA",
      "Letter case: aa",
      "Italic",
    ]);
    const layout = section("Position, rows and big words");
    const pressed = (scope: HTMLElement) =>
      within(scope).getAllByRole("button", { pressed: true }).map((b) => b.textContent);
    // The hero word has no case, italic or weight of its own, so it shows the text's.
    expect(pressed(layout)).toEqual(["AA", "I"]);
    expect((within(layout).getByTitle("Font weight") as HTMLSelectElement).value).toBe("black");
    fireEvent.click(within(font).getByText("aa"));
    fireEvent.click(within(font).getByText("I"));
    fireEvent.change(within(font).getByTitle("Font weight"), { target: { value: "normal" } });
    fireEvent.click(within(layout).getByText("Aa"));
    expect(spy.mock.calls.map((c) => c[0])).toEqual([
      { text_case: "lower" },
      { font_italic: false },
      { font_weight: "normal" },
      { hero_case: "none" },
    ]);
  });

  it("a three-stop gradient shows the note and the pickers change only the first and the last stop", () => {
    const text_gradient = { angle: 90, stops: [{ color: "#FF0000", at: 0 }, { color: "#00FF00", at: 0.5 }, { color: "#0000FF", at: 1 }] };
    mount({ text_gradient }, ["gradient"]);
    const body = section("Blend two colours through the text");
    within(body).getByText(/This template's gradient has 3 colours; the pickers set the first and last\./);
    pick(body, "Start colour", "111111");
    pick(body, "End colour", "222222");
    expect(current().text_gradient).toEqual({
      angle: 90,
      stops: [{ color: "#111111", at: 0 }, { color: "#00FF00", at: 0.5 }, { color: "#222222", at: 1 }],
    });
    fireEvent.change(within(body).getByRole("slider", { name: "Direction" }), { target: { value: "45" } });
    expect((current().text_gradient as { angle: number }).angle).toBe(45);
    within(body).getByText("45°");
  });

  it("the gradient switch starts from the text colour to grey and clears again", () => {
    mount({ font_color: "#ABCDEF" }, ["gradient"]);
    fireEvent.click(screen.getByRole("checkbox", { name: "Fill the text with a gradient" }));
    expect(current().text_gradient).toEqual({ angle: 180, stops: [{ color: "#ABCDEF", at: 0 }, { color: "#888888", at: 1 }] });
    fireEvent.click(screen.getByRole("checkbox", { name: "Fill the text with a gradient" }));
    expect(current()).not.toHaveProperty("text_gradient");
  });

  it("background controls appear above 1 % and a blur of 0 is stored as unset", () => {
    mount({ caption_bg_opacity: 0, caption_bg_blur: 0.3 }, ["background"]);
    screen.getByText("At 0% there is no background. Raise it to put a card behind the captions.");
    expect(screen.queryByRole("slider", { name: "Frosted glass blur" })).toBeNull();
    fireEvent.change(screen.getByRole("slider", { name: "Visibility" }), { target: { value: "60" } });
    expect(current().caption_bg_opacity).toBe(0.6);
    const blur = screen.getByRole("slider", { name: "Frosted glass blur" });
    fireEvent.change(blur, { target: { value: "0" } });
    expect(current()).not.toHaveProperty("caption_bg_blur");
    expect((screen.getByRole("slider", { name: "Rounded corners" }) as HTMLInputElement).value).toBe("20");
  });

  it("glow and shadow switches: glow takes the text colour, shadow starts black, word glows clear together", () => {
    mount({ font_color: "#123456", caption_layout: "hero_accent", hero_glow_color: "#FF0000" }, ["glow"]);
    fireEvent.click(screen.getByRole("checkbox", { name: "Glow around the text" }));
    expect(current().glow_color).toBe("#123456");
    screen.getByRole("slider", { name: "Glow strength" });
    fireEvent.click(screen.getByRole("checkbox", { name: "Shadow under the text" }));
    expect(current().shadow_color).toBe("#000000");
    fireEvent.change(screen.getByRole("slider", { name: "Move up / down" }), { target: { value: "-50" } });
    expect(current().shadow_y).toBe(-0.5);
    fireEvent.click(screen.getByRole("button", { name: "Remove word glow" }));
    expect(current()).not.toHaveProperty("hero_glow_color");
    expect(screen.queryByRole("button", { name: "Remove word glow" })).toBeNull();
  });

  it("the main colour swap recolours every place that used it", () => {
    mount({ font_color: "#FFFFFF", outline_color: "#FFFFFF", glow_color: "#FFFFFF", highlight_color: "#FFFF00" }, ["colours"]);
    pick(section("Text, spoken word and outline"), "Main colour", "00AA00");
    expect([current().font_color, current().outline_color, current().glow_color, current().highlight_color]).toEqual(["#00AA00", "#00AA00", "#00AA00", "#FFFF00"]);
  });

  it("the spoken word effect: None switches highlighting off, an effect switches it on", () => {
    mount({ highlight_current_word: true, highlight_style: "pop" }, ["spoken"]);
    const effect = within(quick()).getByRole("combobox", { name: "Spoken word effect" }) as HTMLSelectElement;
    expect(effect.value).toBe("pop");
    fireEvent.change(effect, { target: { value: "none" } });
    expect(current().highlight_current_word).toBe(false);
    expect(screen.queryByRole("combobox", { name: "Highlight effect" })).toBeNull();
    fireEvent.change(effect, { target: { value: "neon" } });
    expect([current().highlight_current_word, current().highlight_style]).toEqual([true, "neon"]);
  });
});

describe("edit gestures", () => {
  it("an inspector slider or colour spectrum marks the start of a gesture on pointer down; a slider ends it on pointer up", () => {
    const control = { begin: vi.fn(), end: vi.fn() };
    localStorage.setItem(OPEN_SECTIONS_KEY, JSON.stringify(["font"]));
    render(
      <GestureProvider control={control}>
        <Harness start={{}} spy={vi.fn()} />
      </GestureProvider>,
    );
    const slider = screen.getByRole("slider", { name: "Letter spacing" });
    fireEvent.pointerDown(slider);
    expect(control.begin).toHaveBeenCalledTimes(1);
    fireEvent.change(slider, { target: { value: "10" } });
    fireEvent.change(slider, { target: { value: "20" } });
    expect(control.end).not.toHaveBeenCalled();
    fireEvent.pointerUp(window);
    expect(control.end).toHaveBeenCalledTimes(1);
    fireEvent.click(within(quick()).getByTitle(/^Text: /));
    fireEvent.pointerDown(within(quick()).getByLabelText("Pick from spectrum"));
    expect(control.begin).toHaveBeenCalledTimes(2);
  });
});

describe("font actions", () => {
  it("importing three files of which the second fails adds two, shows one error, takes the third's family and says 2 fonts added", async () => {
    host.picked = ["/d/One.ttf", "/d/Bad.otf", "/d/Three.otf"];
    host.fail.add("/d/Bad.otf");
    mount({ font_name: "Anton" });
    await act(async () => {
      fireEvent.click(within(quick()).getByRole("button", { name: "Add font…" }));
    });
    expect(host.calls.filter(([c]) => c === "import_font").map(([, a]) => a.path)).toEqual(["/d/One.ttf", "/d/Bad.otf", "/d/Three.otf"]);
    expect(host.calls[0]).toEqual(["dialog", { multiple: true, filters: [{ name: "Fonts", extensions: ["ttf", "otf"] }] }]);
    expect(host.calls.map(([c]) => c)).toContain("get_fonts");
    expect(current().font_name).toBe("Three");
    screen.getByText("Not a font file: /d/Bad.otf");
    screen.getByText("2 fonts added");
    expect(within(quick()).getByRole("button", { name: "Add font…" })).toBeTruthy();
  });

  it("one import reads the font's name; a closed dialog changes nothing", async () => {
    mount({ font_name: "Anton" });
    await act(async () => {
      fireEvent.click(within(quick()).getByRole("button", { name: "Add font…" }));
    });
    expect(host.calls.map(([c]) => c)).toEqual(["dialog"]);
    host.picked = ["/d/Solo.ttf"];
    await act(async () => {
      fireEvent.click(within(quick()).getByRole("button", { name: "Add font…" }));
    });
    screen.getByText("Solo Regular added");
    expect(current().font_name).toBe("Solo");
  });

  it("removing the custom font in use asks first, then switches the text to Inter and clears a hero font of that family", async () => {
    mount({ font_name: "Mine", hero_font: "Mine", accent_font: "Anton" });
    expect(within(quick()).queryByRole("button", { name: "Remove" })).not.toBeNull();
    await act(async () => {
      fireEvent.click(within(quick()).getByRole("button", { name: "Remove" }));
    });
    const dialog = screen.getByRole("alertdialog");
    within(dialog).getByText("Remove Mine Bold?");
    within(dialog).getByText("Saved templates and projects that use it will show a fallback font until you add it again.");
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    });
    expect(host.calls.find(([c]) => c === "remove_font")).toEqual(["remove_font", { familyName: "Mine" }]);
    const s = current();
    expect([s.font_name, s.hero_font, s.accent_font]).toEqual(["Inter", undefined, "Anton"]);
    screen.getByText("Mine Bold removed");
  });

  it("declining the removal or a failing removal leaves the style alone; Remove is offered only for a custom font", async () => {
    host.fail.add("Mine");
    const spy = mount({ font_name: "Mine" });
    await act(async () => {
      fireEvent.click(within(quick()).getByRole("button", { name: "Remove" }));
    });
    await act(async () => {
      fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Remove" }));
    });
    screen.getByText("Could not remove it");
    expect(spy).not.toHaveBeenCalled();
    cleanup();
    mount({ font_name: "Anton" });
    expect(within(quick()).queryByRole("button", { name: "Remove" })).toBeNull();
  });

  it("font menus list the user's fonts first under Your fonts, each drawn in its family", () => {
    mount({ font_name: "Anton" });
    const menu = within(quick()).getByRole("combobox", { name: "Font" }) as HTMLSelectElement;
    const group = menu.querySelector("optgroup")!;
    expect(group.label).toBe("Your fonts");
    expect([...menu.options].map((o) => o.textContent)).toEqual(["Mine Bold", "Anton", "Inter"]);
    expect(menu.options[0].style.fontFamily).toContain("Mine");
    fireEvent.change(menu, { target: { value: "Inter" } });
    expect(current().font_name).toBe("Inter");
  });
});
