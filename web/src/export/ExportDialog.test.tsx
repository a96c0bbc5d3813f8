// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../shell/toast";
import { ExportDialog } from "./ExportDialog";
import { elapsed_text, file_name, first_frame_path, format_span, open_label, ring_offset, RING_CIRCUMFERENCE, type ExportRecord } from "./dialog_text";

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("../bridge", () => ({
  invoke: bridge.invoke,
  convertFileSrc: (p: string) => `http://files/${encodeURIComponent(p)}`,
}));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  bridge.invoke.mockReset();
});

describe("dialog texts", () => {
  it.each([
    [0, "0s"], [-4000, "0s"], [59_400, "59s"], [59_600, "1m 00s"], [185_000, "3m 05s"], [3_725_000, "62m 05s"],
  ])("%i ms reads %s", (ms, text) => expect(format_span(ms)).toBe(text));

  it.each([
    [10_000, 2, "10s elapsed"],
    [10_000, 25, "10s elapsed · about 30s left"],
    [90_000, 60, "1m 30s elapsed · about 1m 00s left"],
    [40_000, 100, "40s elapsed"],
  ])("after %i ms at %i%%: %s", (ms, percent, text) => expect(elapsed_text(ms, percent)).toBe(text));

  it.each([["png", "Open folder"], ["mp4", "Open video"], ["webm", "Open file"], ["prores", "Open file"]] as const)(
    "%s opens with %s",
    (format, label) => expect(open_label(format)).toBe(label),
  );

  it("ring, names and first frame", () => {
    expect(ring_offset(0)).toBeCloseTo(2 * Math.PI * 52, 9);
    expect(ring_offset(25)).toBeCloseTo(RING_CIRCUMFERENCE * 0.75, 9);
    expect(ring_offset(100)).toBe(0);
    expect(file_name("/home/me/out/clip_subtitled.mp4")).toBe("clip_subtitled.mp4");
    expect(file_name("C:\\Users\\me\\clip.mov")).toBe("clip.mov");
    expect(first_frame_path("/out/clip_captions_png/")).toBe("/out/clip_captions_png/000001.png");
  });
});

function show(record: ExportRecord, percent = 0) {
  const actions = { onCancel: vi.fn(), onRetry: vi.fn(), onClose: vi.fn() };
  const view = render(
    <ToastProvider>
      <ExportDialog record={record} percent={percent} {...actions} />
    </ToastProvider>,
  );
  return { ...actions, view };
}

const base = { outputPath: "/out/clip_subtitled.mp4", format: "mp4" as const, startedAt: 1_000_000 };

describe("the export dialog", () => {
  it.each([
    ["captions", 0, "Preparing the captions…"],
    ["encoder", 0, "Starting the encoder…"],
    ["frames", 0, "Rendering the first frames…"],
    ["frames", 12, null],
    ["finishing", 99, "Finishing the file…"],
  ] as const)("while rendering at the %s step, %i%% done, the dialog says %s", (stage, percent, text) => {
    show({ ...base, phase: "rendering", stage }, percent);
    expect(document.querySelector(".export-stage")?.textContent ?? null).toBe(text);
    expect(document.querySelector(".export-ring-text")?.textContent).toBe(`${percent}%`);
  });

  it("while rendering: the ring, the title, the clock ticking, and only cancel leaves", () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000 + 20_000);
    const { onCancel, onClose } = show({ ...base, phase: "rendering", warning: "These fonts could not be loaded" }, 40);
    expect(screen.getByText("Rendering your video")).toBeTruthy();
    expect(screen.getByText("clip_subtitled.mp4")).toBeTruthy();
    expect(screen.getByText("40%")).toBeTruthy();
    expect(Number(screen.getByTestId("export-ring-bar").getAttribute("stroke-dashoffset"))).toBeCloseTo(RING_CIRCUMFERENCE * 0.6, 6);
    expect(screen.getByText("20s elapsed · about 30s left")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toContain("could not be loaded");
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.getByText("22s elapsed · about 33s left")).toBeTruthy();
    fireEvent.click(screen.getByTestId("export-backdrop"));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByTitle("Close (Esc)")).toBeNull();
    fireEvent.click(screen.getByText("Cancel export"));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("captions-only formats say so", () => {
    show({ ...base, format: "webm", phase: "rendering" });
    expect(screen.getByText("Rendering your captions")).toBeTruthy();
  });

  it.each([
    ["mp4", "/out/clip.mp4", "Open video"],
    ["webm", "/out/clip.webm", "Open file"],
  ] as const)("done as %s: a player of the fresh file, the open actions and a font warning kept", (format, path, label) => {
    const warning = "These fonts could not be loaded for the export and would be replaced: Anton.";
    show({ ...base, format, outputPath: path, phase: "done", finishedAt: 1_000_000 + 65_000, warning });
    expect(screen.getByText("Export complete")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe(warning);
    expect(screen.getByText("Rendered in 1m 05s")).toBeTruthy();
    const video = screen.getByTestId("export-video") as HTMLVideoElement;
    expect(video.getAttribute("src")).toBe(`http://files/${encodeURIComponent(path)}?v=1065000`);
    expect(video.hasAttribute("controls")).toBe(true);
    expect(video.parentElement!.classList.contains("checkerboard")).toBe(format === "webm");
    expect(screen.getByText(path)).toBeTruthy();
    expect(document.activeElement?.textContent).toBe(label);
  });

  it("done as png shows the first frame; as prores the note", () => {
    show({ ...base, format: "png", outputPath: "/out/clip_png", phase: "done", finishedAt: 1_002_000 });
    expect(screen.getByAltText("First frame of the PNG sequence").getAttribute("src")).toBe(`http://files/${encodeURIComponent("/out/clip_png/000001.png")}`);
    cleanup();
    show({ ...base, format: "prores", outputPath: "/out/clip.mov", phase: "done", finishedAt: 1_002_000 });
    expect(screen.getByText(/ProRes 4444 cannot play here/)).toBeTruthy();
    expect(screen.queryByTestId("export-video")).toBeNull();
  });

  it("show and open call the native side; a failure becomes an error toast", async () => {
    bridge.invoke.mockImplementation(async (cmd: string) => {
      if (cmd === "open_export") throw "The exported file is no longer there.";
      return null;
    });
    show({ ...base, phase: "done", finishedAt: 1_002_000 });
    fireEvent.click(screen.getByText("Show in folder"));
    fireEvent.click(screen.getByText("Open video"));
    expect(bridge.invoke.mock.calls).toEqual([
      ["reveal_export", { path: "/out/clip_subtitled.mp4" }],
      ["open_export", { path: "/out/clip_subtitled.mp4" }],
    ]);
    expect(await screen.findByText("The exported file is no longer there.")).toBeTruthy();
  });

  it("failed: the message, retry focused, and the ways to close", () => {
    const { onRetry, onClose } = show({ ...base, phase: "error", message: "FFmpeg could not write the file." });
    expect(screen.getByText("Export failed")).toBeTruthy();
    expect(screen.getByText("FFmpeg could not write the file.")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Try again");
    fireEvent.click(screen.getByText("Try again"));
    expect(onRetry).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("Close"));
    fireEvent.click(screen.getByTitle("Close (Esc)"));
    fireEvent.click(screen.getByTestId("export-backdrop"));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(4);
  });

  it("keys pressed inside do not reach the editor", () => {
    const outer = vi.fn();
    document.addEventListener("keydown", outer);
    show({ ...base, phase: "error", message: "x" });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: " " });
    document.removeEventListener("keydown", outer);
    expect(outer).not.toHaveBeenCalled();
  });
});
