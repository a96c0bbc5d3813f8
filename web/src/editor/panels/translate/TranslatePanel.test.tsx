// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { words_of } from "../../../captions/test_words";
import { TranslatePanel, type TranslatePanelProps } from "./TranslatePanel";

afterEach(cleanup);

function props(extra: Partial<TranslatePanelProps> = {}): TranslatePanelProps {
  return {
    onOpenMedia: vi.fn(),
    words: words_of("namaste duniya"),
    language: "hi",
    scriptMode: "native",
    onScriptModeChange: vi.fn(),
    isTransliterating: false,
    transliterateProgress: null,
    isTranslating: false,
    translateProgress: null,
    translationTargetLang: "",
    onTranslate: vi.fn(),
    ...extra,
  };
}

const choices = () => within(screen.getByRole("region", { name: "Caption script" })).getAllByRole("button");
const select = () => screen.getByRole("combobox", { name: "Target language" }) as HTMLSelectElement;

describe("the translate panel", () => {
  it("without words sends the user to the media tab", () => {
    const p = props({ words: [] });
    render(<TranslatePanel {...p} />);
    expect(screen.getByText("Nothing to translate yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Go to Media to transcribe" }));
    expect(p.onOpenMedia).toHaveBeenCalled();
  });

  it("marks the current script and hands a choice to the editor", () => {
    const p = props({ translationTargetLang: "ur", scriptMode: "translated" });
    render(<TranslatePanel {...p} />);
    expect(choices().map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["HindiAs transcribed", "false"],
      ["HinglishLatin letters, same words", "false"],
      ["UrduTranslated captions", "true"],
      ["Roman UrduTranslated, Latin letters", "false"],
    ]);
    fireEvent.click(choices()[3]);
    expect(p.onScriptModeChange).toHaveBeenCalledWith("translated-roman");
  });

  it.each([
    { progress: { current: 2, total: 5 }, text: "Converting… 2/5" },
    { progress: { current: 1, total: 1 }, text: "Converting…" },
  ])("a running conversion reads $text on the active choice and disables everything", ({ progress, text }) => {
    render(<TranslatePanel {...props({ scriptMode: "roman", isTransliterating: true, transliterateProgress: progress })} />);
    expect(choices()[1].textContent).toBe(`Hinglish${text}`);
    expect(choices()[0].textContent).toBe("HindiAs transcribed");
    expect(choices().every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(select().disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Translate" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    { progress: { current: 2, total: 5 }, text: "Translating… 2/5" },
    { progress: { current: 1, total: 1 }, text: "Translating…" },
    { progress: null, text: "Translating…" },
  ])("a running translation reads $text", ({ progress, text }) => {
    render(<TranslatePanel {...props({ isTranslating: true, translateProgress: progress })} />);
    const button = screen.getByRole("button", { name: text });
    expect((button as HTMLButtonElement).disabled).toBe(true);
  });

  it("translates into English at first, then into the chosen language", () => {
    const p = props();
    render(<TranslatePanel {...p} />);
    const values = [...select().options].map((o) => o.value);
    expect(values).not.toContain("auto");
    expect(values).not.toContain("hi");
    expect(select().value).toBe("en");
    fireEvent.click(screen.getByRole("button", { name: "Translate" }));
    fireEvent.change(select(), { target: { value: "de" } });
    fireEvent.click(screen.getByRole("button", { name: "Translate" }));
    expect(vi.mocked(p.onTranslate).mock.calls).toEqual([["en"], ["de"]]);
  });

  it("spoken English lists no English target and sends the first listed language", () => {
    const p = props({ language: "en", words: words_of("hello world") });
    render(<TranslatePanel {...p} />);
    expect([...select().options].some((o) => o.value === "en")).toBe(false);
    expect(select().value).toBe("hi");
    fireEvent.click(screen.getByRole("button", { name: "Translate" }));
    expect(p.onTranslate).toHaveBeenCalledWith("hi");
    expect(choices().map((b) => b.textContent)).toEqual(["EnglishAs transcribed"]);
  });
});
