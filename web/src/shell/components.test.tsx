// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmProvider, useConfirm, type ConfirmOptions } from "./confirm";
import { ToastProvider, useToast } from "./toast";
import { initial_theme, is_onboarded } from "./theme";
import { SegmentedControl, Toggle } from "./controls";
import { ColorPicker, RECENT_COLOURS_KEY } from "./ColorPicker";
import { ErrorBoundary } from "./ErrorBoundary";
import { report_save_state } from "./save_state";

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function ToastButtons() {
  const toast = useToast();
  return (
    <>
      <button onClick={() => toast.success("saved")}>success</button>
      <button onClick={() => toast.error("broke")}>error</button>
      <button onClick={() => toast.warning("careful")}>warning</button>
      <button onClick={() => toast.showToast("no type given")}>plain</button>
      <button onClick={() => toast.info("sticky", 0)}>sticky</button>
    </>
  );
}

describe("toasts", () => {
  beforeEach(() => vi.useFakeTimers());

  it.each([
    ["success", "saved", 5000],
    ["error", "broke", 8000],
    ["warning", "careful", 6000],
    ["plain", "no type given", 5000],
  ])("a %s toast (%s) closes itself after %s ms", (button, message, duration) => {
    render(
      <ToastProvider>
        <ToastButtons />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText(button));
    expect(screen.getByText(message)).toBeTruthy();
    act(() => vi.advanceTimersByTime(duration - 1));
    expect(screen.queryByText(message)).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText(message)).toBeNull();
  });

  it("a toast of duration 0 stays until dismissed, and newer toasts come below", () => {
    render(
      <ToastProvider>
        <ToastButtons />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("sticky"));
    fireEvent.click(screen.getByText("error"));
    act(() => vi.advanceTimersByTime(60_000));
    const messages = Array.from(document.querySelectorAll(".toast-message")).map((n) => n.textContent);
    expect(messages).toEqual(["sticky"]);
    fireEvent.click(screen.getByTitle("Dismiss"));
    expect(document.querySelector(".toast")).toBeNull();
  });

  it("refuses to work outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<ToastButtons />)).toThrow("useToast must be used within ToastProvider");
  });
});

describe("confirmation dialog", () => {
  function Asker({ options, onAnswer }: { options: ConfirmOptions; onAnswer: (v: boolean) => void }) {
    const confirm = useConfirm();
    return <button onClick={() => void confirm(options).then(onAnswer)}>ask</button>;
  }

  const press = (target: (o: ConfirmOptions) => HTMLElement) => (o: ConfirmOptions) => fireEvent.click(target(o));
  it.each([
    ["the confirm button", true, press((o) => screen.getByText(o.confirmLabel ?? "Confirm"))],
    ["the cancel button", false, press(() => screen.getByText("Cancel"))],
    ["the backdrop", false, press(() => screen.getByTestId("confirm-backdrop"))],
    ["Escape", false, () => fireEvent.keyDown(document.activeElement!, { key: "Escape" })],
  ])("pressing %s answers %s", async (_name, expected, act_on) => {
    const answers: boolean[] = [];
    const options: ConfirmOptions = { title: "Delete?", message: "Gone for good.", confirmLabel: "Delete", variant: "danger" };
    render(
      <ConfirmProvider>
        <Asker options={options} onAnswer={(v) => answers.push(v)} />
      </ConfirmProvider>,
    );
    fireEvent.click(screen.getByText("ask"));
    expect(document.activeElement?.textContent).toBe("Delete");
    await act(async () => {
      act_on(options);
    });
    expect(answers).toEqual([expected]);
    expect(screen.queryByText("Delete?")).toBeNull();
  });

  it("keys pressed in the question do not reach the window's shortcuts", () => {
    const onWindowKey = vi.fn();
    window.addEventListener("keydown", onWindowKey);
    render(
      <ConfirmProvider>
        <Asker options={{ title: "Remove Anton?", message: "", confirmLabel: "Remove" }} onAnswer={() => {}} />
      </ConfirmProvider>,
    );
    fireEvent.click(screen.getByText("ask"));
    expect(document.activeElement?.textContent).toBe("Remove");
    for (const key of [" ", "Delete", "s"]) fireEvent.keyDown(document.activeElement!, { key });
    // A click on the question's text leaves the focus on the dialog itself, still inside it.
    const card = screen.getByRole("alertdialog");
    card.focus();
    expect(document.activeElement).toBe(card);
    fireEvent.keyDown(card, { key: " " });
    window.removeEventListener("keydown", onWindowKey);
    expect(onWindowKey).not.toHaveBeenCalled();
  });

  it("a second question answers the first one with no", async () => {
    const answers: string[] = [];
    function Two() {
      const confirm = useConfirm();
      return (
        <>
          <button onClick={() => void confirm({ title: "First", message: "" }).then((v) => answers.push(`first ${v}`))}>one</button>
          <button onClick={() => void confirm({ title: "Second", message: "" }).then((v) => answers.push(`second ${v}`))}>two</button>
        </>
      );
    }
    render(
      <ConfirmProvider>
        <Two />
      </ConfirmProvider>,
    );
    fireEvent.click(screen.getByText("one"));
    await act(async () => fireEvent.click(screen.getByText("two")));
    await act(async () => fireEvent.click(screen.getByText("Confirm")));
    expect(answers).toEqual(["first false", "second true"]);
  });
});

describe("theme", () => {
  function prefer_dark(dark: boolean) {
    window.matchMedia = ((query: string) => ({ matches: dark && query.includes("dark") })) as unknown as typeof window.matchMedia;
  }
  it.each([
    ["light", false, "light"],
    ["dark", false, "dark"],
    ["purple", true, "dark"],
    ["purple", false, "light"],
    [null, true, "dark"],
  ])("stored %j with the desktop preferring dark=%s gives %s", (stored, dark, expected) => {
    if (stored !== null) localStorage.setItem("lirvane_theme", stored);
    prefer_dark(dark);
    expect(initial_theme()).toBe(expected);
  });

  it("a storage failure counts as onboarded", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("no storage");
    });
    expect(is_onboarded()).toBe(true);
  });
});

describe("controls", () => {
  it("a segmented control with an unknown value selects nothing and reports presses", () => {
    const changes: string[] = [];
    render(
      <SegmentedControl
        value="zzz"
        options={[
          { value: "a", label: "A" },
          { value: "b", label: "B", disabled: true },
        ]}
        onChange={(v) => changes.push(v)}
      />,
    );
    expect(screen.getAllByRole("tab").map((t) => t.getAttribute("aria-selected"))).toEqual(["false", "false"]);
    fireEvent.click(screen.getByText("A"));
    fireEvent.click(screen.getByText("B"));
    expect(changes).toEqual(["a"]);
  });

  it("a toggle reports the opposite state and keeps the click to itself", () => {
    const outer = vi.fn();
    const changes: boolean[] = [];
    render(
      <div onClick={outer}>
        <Toggle checked={true} label="Autosave" onChange={(v) => changes.push(v)} />
      </div>,
    );
    fireEvent.click(screen.getByRole("switch", { name: "Autosave" }));
    expect(changes).toEqual([false]);
    expect(outer).not.toHaveBeenCalled();
  });
});

describe("colour picker", () => {
  function open_picker(value: string, onChange: (c: string) => void) {
    render(<ColorPicker value={value} onChange={onChange} label="Text" id="text-colour" />);
    fireEvent.click(screen.getByTitle(`Text: ${value}`));
  }

  it("commits a typed colour on Enter in the case typed and remembers it", () => {
    const chosen: string[] = [];
    open_picker("#FFFFFF", (c) => chosen.push(c));
    const hex = screen.getByLabelText("Text hex");
    fireEvent.change(hex, { target: { value: "1a2b3c" } });
    fireEvent.keyDown(hex, { key: "Enter" });
    expect(chosen).toEqual(["#1a2b3c"]);
    expect(JSON.parse(localStorage.getItem(RECENT_COLOURS_KEY)!)).toEqual(["#1a2b3c"]);
  });

  it("an incomplete colour is not committed when leaving the field", () => {
    const chosen: string[] = [];
    open_picker("#FFFFFF", (c) => chosen.push(c));
    const hex = screen.getByLabelText("Text hex");
    fireEvent.change(hex, { target: { value: "12345" } });
    fireEvent.blur(hex);
    expect(chosen).toEqual([]);
  });

  it("dragging through the spectrum reports every colour but remembers only the one let go on", () => {
    const chosen: string[] = [];
    open_picker("#ffffff", (c) => chosen.push(c));
    const spectrum = document.getElementById("text-colour") as HTMLInputElement;
    fireEvent.input(spectrum, { target: { value: "#100000" } });
    fireEvent.input(spectrum, { target: { value: "#200000" } });
    expect(localStorage.getItem(RECENT_COLOURS_KEY)).toBeNull();
    fireEvent.change(spectrum, { target: { value: "#200000" } });
    expect(chosen.slice(0, 2)).toEqual(["#100000", "#200000"]);
    expect(chosen.at(-1)).toBe("#200000");
    expect(JSON.parse(localStorage.getItem(RECENT_COLOURS_KEY)!)).toEqual(["#200000"]);
  });

  it("Escape closes the panel without choosing, and goes no further", () => {
    const chosen: string[] = [];
    const onWindowKey = vi.fn();
    window.addEventListener("keydown", onWindowKey);
    open_picker("#ffffff", (c) => chosen.push(c));
    fireEvent.keyDown(screen.getByLabelText("Text hex"), { key: "Escape" });
    window.removeEventListener("keydown", onWindowKey);
    expect(screen.queryByLabelText("Text hex")).toBeNull();
    expect(chosen).toEqual([]);
    expect(onWindowKey).not.toHaveBeenCalled();
  });

  it("marks the white swatch active for #ffffff and hides Recent when the stored list is unreadable", () => {
    localStorage.setItem(RECENT_COLOURS_KEY, "{not json");
    open_picker("#ffffff", () => {});
    expect(screen.getByTitle("#FFFFFF").className).toContain("active");
    expect(screen.queryByText("Recent")).toBeNull();
  });
});

describe("crash card", () => {
  function Broken(): never {
    throw new Error("kaput");
  }
  it.each([
    [null, "Your project is saved to disk"],
    ["saved", "Your project is saved to disk"],
    ["saving", "may not have been saved"],
    ["error", "may not have been saved"],
  ] as const)("with the last save state %s it says %j", (state, text) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    report_save_state(state);
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something broke while drawing the editor")).toBeTruthy();
    expect(screen.getByText(/kaput/)).toBeTruthy();
    expect(document.querySelector(".crash-text")?.textContent).toContain(text);
    report_save_state(null);
  });
});
