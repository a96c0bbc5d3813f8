// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SliderRow } from "./form";

afterEach(cleanup);

describe("form pieces", () => {
  it("a slider reports numbers and shows its value text, the value itself by default", () => {
    const onChange = vi.fn();
    const { rerender } = render(<SliderRow value={0.6} min={0.3} max={2} step={0.1} onChange={onChange} label="Shortest pause" />);
    expect(screen.getByText("0.6")).toBeTruthy();
    fireEvent.change(screen.getByRole("slider", { name: "Shortest pause" }), { target: { value: "1.2" } });
    expect(onChange).toHaveBeenCalledWith(1.2);
    rerender(<SliderRow value={0.6} min={0.3} max={2} step={0.1} onChange={onChange} display="0.6 s" label="Shortest pause" />);
    expect(screen.getByText("0.6 s")).toBeTruthy();
  });
});
