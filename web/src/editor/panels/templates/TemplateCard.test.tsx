// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CaptionTemplate } from "../../../render";
import { TemplateCard } from "./TemplateCard";

afterEach(cleanup);

const preset: CaptionTemplate = {
  name: "Night Owl With A Long Name",
  emoji: "🦉",
  category: "Creator",
  description: "Dark card, amber word",
  style: { font_name: "Anton", font_color: "#FFFFFF", highlight_color: "#FFB000", highlight_style: "box_pop", rtl: true },
};

function card(extra: Partial<Parameters<typeof TemplateCard>[0]> = {}) {
  const props = { preset, isFavorite: false, isApplied: false, onApply: vi.fn(), onToggleFavorite: vi.fn(), ...extra };
  render(<TemplateCard {...props} />);
  return props;
}

describe("TemplateCard", () => {
  it("the thumbnail applies, carries the description and draws the sample right to left for an rtl style", () => {
    const p = card();
    const thumb = screen.getByTitle("Dark card, amber word");
    expect(thumb.textContent).toBe("i'm back");
    expect(thumb.querySelector("[dir=rtl]")).not.toBeNull();
    const word = screen.getByText("back");
    expect(word.style.background).toMatch(/#FFB000|rgb\(255, 176, 0\)/i);
    fireEvent.click(thumb);
    expect(p.onApply).toHaveBeenCalledTimes(1);
    expect(p.onToggleFavorite).not.toHaveBeenCalled();
    expect(screen.queryByTestId("applied-tick")).toBeNull();
    expect(screen.getByTitle(preset.name).textContent).toBe(preset.name);
  });

  it.each([
    [false, "Add to favourites", "false"],
    [true, "Remove from favourites", "true"],
  ])("the heart when favourite=%s", (isFavorite, title, pressed) => {
    const p = card({ isFavorite });
    const heart = screen.getByTitle(title);
    expect(heart.getAttribute("aria-pressed")).toBe(pressed);
    fireEvent.click(heart);
    expect(p.onToggleFavorite).toHaveBeenCalledTimes(1);
    expect(p.onApply).not.toHaveBeenCalled();
  });

  it("shows the tick while applied and a delete button only when it can be deleted", () => {
    card({ isApplied: true });
    expect(screen.getByTestId("applied-tick")).toBeTruthy();
    expect(screen.queryByTitle("Delete this saved template")).toBeNull();
    cleanup();
    const onDelete = vi.fn();
    const p = card({ onDelete });
    fireEvent.click(screen.getByRole("button", { name: `Delete ${preset.name}` }));
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(p.onApply).not.toHaveBeenCalled();
  });
});
