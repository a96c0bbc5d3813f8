// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ExportOptions } from "../export";

// Each case walks several steps of a whole screen (the template grid draws every card), which is
// slow on a loaded machine: generous limits, no timing expectations.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

type Handler = (args: Record<string, unknown>) => unknown;
const host = vi.hoisted(() => ({
  handlers: {} as Record<string, Handler>,
  calls: [] as [string, Record<string, unknown>][],
  drop: null as null | ((event: { type: string; paths: string[] }) => void),
  dialog: null as null | (() => Promise<unknown>),
  dialogs: 0,
}));

vi.mock("../bridge", () => ({
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    host.calls.push([command, args]);
    const handler = host.handlers[command];
    if (!handler) throw `no handler for ${command}`;
    return handler(args);
  },
  listen: async () => () => {},
  convertFileSrc: (p: string) => `asset:${p}`,
}));
vi.mock("../bridge/desktop", () => ({
  onDragDrop: async (handler: (event: { type: string; paths: string[] }) => void) => {
    host.drop = handler;
    return () => {
      if (host.drop === handler) host.drop = null;
    };
  },
  openDialog: () => {
    host.dialogs += 1;
    return host.dialog ? host.dialog() : Promise.resolve(null);
  },
  exists: async () => false,
  writeTextFile: async () => {},
}));

import { ConfirmProvider } from "../shell/confirm";
import { SettingsProvider } from "../shell/settings/SettingsProvider";
import { ToastProvider } from "../shell/toast";
import { ProjectsProvider } from "../project/ProjectsProvider";
import { BatchScreen } from "./BatchScreen";
import { clip } from "./test_support";
import { FakeMeasureContext } from "../render/test_context";
import { CAPTION_TEMPLATES } from "../render/templates/templates";

const calls = (command: string) => host.calls.filter(([c]) => c === command);
let reactErrors: { mock: { calls: unknown[][] }; mockRestore: () => void };

/** An export stand-in: records each run; `fail` decides which outputs reject, `hold` keeps one pending. */
function exporter() {
  const state = {
    runs: [] as ExportOptions[],
    cancelled: 0,
    fail: (_path: string) => false,
    hold: null as null | Promise<void>,
    onCancel: null as null | (() => void),
  };
  const services = {
    newExport: () => ({
      export: async (options: ExportOptions) => {
        state.runs.push(options);
        if (state.hold) await state.hold;
        if (state.fail(options.outputPath)) throw new Error("Encoder failed");
        return options.outputPath;
      },
      cancel: () => {
        state.cancelled += 1;
        state.onCancel?.();
      },
    }),
    exists: async () => false,
    writeTextFile: async () => {},
  };
  return { state, services };
}

function mount(services = exporter().services, isActive = true) {
  const props = { onExit: vi.fn(), onOpenProject: vi.fn(), onOpenSettings: vi.fn(), onRunningChange: vi.fn() };
  const tree = (active: boolean) => (
    <ToastProvider>
      <ConfirmProvider>
        <SettingsProvider>
          <ProjectsProvider>
            <BatchScreen {...props} isActive={active} services={services} />
          </ProjectsProvider>
        </SettingsProvider>
      </ConfirmProvider>
    </ToastProvider>
  );
  const { rerender } = render(tree(isActive));
  /** Shows or hides the screen, as the shell does when the user goes to another page and back. */
  const show = (active: boolean) => rerender(tree(active));
  return { ...props, show };
}

async function drop(...paths: string[]) {
  await waitFor(() => expect(host.drop).not.toBeNull());
  act(() => host.drop?.({ type: "drop", paths }));
}

const rail = () =>
  within(screen.getByRole("navigation", { name: "Batch steps" })).getAllByRole("button") as HTMLButtonElement[];
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const card = (name: string) => screen.getByText(name, { selector: ".batch-template-grid .tcard-name" }).closest(".tcard") as HTMLElement;
const thumb = (name: string) => card(name).querySelector(".tcard-thumb") as HTMLElement;
const openStep = (label: string) => fireEvent.click(rail().find((b) => b.textContent?.includes(label)) as HTMLElement);

beforeEach(() => {
  host.calls = [];
  host.dialog = null;
  host.handlers = {
    list_projects: () => [],
    write_project: () => null,
    capture_project_thumbnail: () => "/thumb.jpg",
    record_export: () => null,
    reveal_export: () => null,
    cancel_enhance: () => null,
    get_fonts: () => [],
    get_video_info: ({ path }) => {
      if (String(path).includes("broken")) throw "FFprobe failed";
      return clip(String(path));
    },
    transcribe_whisper: () => [
      { text: "hello", start: 0.5, end: 1, confidence: 0.9 },
      { text: "there", start: 1.1, end: 1.6, confidence: 0.9 },
    ],
  };
  window.matchMedia = (() => ({ matches: false })) as unknown as typeof window.matchMedia;
  reactErrors = vi.spyOn(console, "error");
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  // Two list items under one key make React drop or repeat rows as the list changes.
  const keyErrors = reactErrors.mock.calls.filter((args) => String(args[0]).includes("same key"));
  reactErrors.mockRestore();
  expect(keyErrors).toEqual([]);
});

describe("batch wizard steps", () => {
  it("keeps the first step until a file can be read, then walks the steps", async () => {
    mount();
    await drop("/v/broken.mp4");
    await screen.findByText("FFprobe failed");
    expect(screen.getByText("1 could not be read.")).toBeTruthy();
    expect(button("Next: Transcription")).toHaveProperty("disabled", true);
    expect(rail().map((b) => b.disabled)).toEqual([false, true, true, true, true, true, true]);
    expect(screen.getByText("Caption and export many files with one set of settings")).toBeTruthy();
    expect(screen.getByText("Step 1 of 7")).toBeTruthy();

    await drop("/v/talk.mp4");
    await screen.findByText("0:12 · 1920×1080 · 3.0 MB");
    expect(screen.getByText("1 file · 0:12 of media")).toBeTruthy();
    expect(rail().every((b) => !b.disabled)).toBe(true);
    fireEvent.click(button("Next: Transcription"));
    expect(screen.getByRole("heading", { name: "Transcription" })).toBeTruthy();
    expect(screen.getByText("Step 2 of 7 · 1 file")).toBeTruthy();

    openStep("Review");
    expect(screen.getByRole("heading", { name: "Review and start" })).toBeTruthy();
    expect(button("Start batch · 1 file")).toHaveProperty("disabled", false);
    // A summary's Edit opens its step; the position row shows the stored value.
    fireEvent.click(within(screen.getByRole("region", { name: "Captions" })).getByRole("button", { name: "Edit" }));
    fireEvent.click(screen.getByRole("tab", { name: "Middle" }));
    openStep("Review");
    const captions = within(screen.getByRole("region", { name: "Captions" }));
    expect(captions.getByText("center")).toBeTruthy();
    fireEvent.click(button("Back"));
    expect(screen.getByRole("heading", { name: "Preview one file" })).toBeTruthy();
  });

  it("the review warns when the chosen look sits under the platform buttons of the files' frame", async () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation((() => new FakeMeasureContext()) as never);
    host.handlers.get_video_info = ({ path }) => clip(String(path), { width: 1080, height: 1920 });
    mount();
    await drop("/v/tall.mp4");
    await screen.findByText("0:12 · 1080×1920 · 3.0 MB");
    openStep("Review");
    const warning = "Captions overlap All platforms UI on 1080 × 1920 frames (1 file). Choose another position or template in Captions.";
    expect(screen.getByRole("alert").textContent).toBe(warning);
    fireEvent.click(within(screen.getByRole("region", { name: "Captions" })).getByRole("button", { name: "Edit" }));
    fireEvent.click(screen.getByRole("tab", { name: "Middle" }));
    openStep("Review");
    expect(screen.queryByText(warning)).toBeNull();
  });

  it("leaves out what is not media with a warning, and ignores drops away from the files step", async () => {
    mount();
    await drop("/v/notes.txt", "/v/a.mp4", "/v/a.mp4");
    expect(await screen.findByText("Only video and audio files can be batched; the others were left out.")).toBeTruthy();
    await screen.findByText("a.mp4");
    expect(screen.queryByText("notes.txt")).toBeNull();
    expect(screen.getByText("1 file")).toBeTruthy();

    fireEvent.click(await screen.findByRole("button", { name: "Next: Transcription" }));
    await waitFor(() => expect(host.drop).toBeNull());
    expect(calls("get_video_info")).toHaveLength(1);
  });

  it("takes drops only while the screen is shown", async () => {
    const { show } = mount(undefined, false);
    // Hidden behind another page (home, projects, settings, the editor), a drop there is not for the batch.
    await act(async () => {});
    expect(host.drop).toBeNull();
    show(true);
    await drop("/v/talk.mp4");
    await screen.findByText("talk.mp4");
    show(false);
    await waitFor(() => expect(host.drop).toBeNull());
    show(true);
    await drop("/v/more.mp4");
    await screen.findByText("more.mp4");
    expect(calls("get_video_info").map(([, a]) => a.path)).toEqual(["/v/talk.mp4", "/v/more.mp4"]);
  });

  it("adds the files picked in the dialog and reports a dialog failure", async () => {
    mount();
    host.dialog = async () => ["/v/one.mov", "/v/two.mp3"];
    fireEvent.click(button(/Add files/));
    await screen.findByText("two.mp3");
    expect(calls("get_video_info").map(([, a]) => a.path)).toEqual(["/v/one.mov", "/v/two.mp3"]);
    host.dialog = async () => {
      throw "no portal";
    };
    fireEvent.click(button(/Add files/));
    expect(await screen.findByText("Could not open the file dialog: no portal")).toBeTruthy();
  });
});

describe("batch transcription step", () => {
  it("names the engine, sends the user to the settings, and warns of a cloud engine without a key", async () => {
    localStorage.setItem("lirvane_settings", JSON.stringify({ source: "groq" }));
    const props = mount();
    await drop("/v/talk.mp4");
    await screen.findByText("0:12 · 1920×1080 · 3.0 MB");
    openStep("Transcription");
    const engine = within(screen.getByRole("region", { name: "Engine" }));
    expect(engine.getByText(/^Groq API · /)).toBeTruthy();
    expect(engine.getByText("This engine needs an API key. Add it in Settings, or switch to local Whisper.")).toBeTruthy();
    fireEvent.click(engine.getByRole("button", { name: "Change" }));
    expect(props.onOpenSettings).toHaveBeenCalled();
    // Translation is the local engine's own option.
    expect(screen.queryByRole("switch", { name: "Translate to English" })).toBeNull();
    fireEvent.change(screen.getByRole("textbox", { name: "Names and terms" }), { target: { value: "Zorblax\nQuibbit" } });
    expect(screen.getByText("Spellings to get right, one per line · 2 terms. Filled from Settings.")).toBeTruthy();

    openStep("Preview");
    expect(screen.getByText("The transcription engine needs an API key (Settings).")).toBeTruthy();
    expect(button("Run preview")).toHaveProperty("disabled", true);
    openStep("Review");
    fireEvent.click(button("Start batch · 1 file"));
    expect(await screen.findByText("Groq API needs an API key. Add it in Settings, or switch to local Whisper.")).toBeTruthy();
    expect(calls("transcribe_cloud")).toHaveLength(0);
    expect(screen.getByRole("heading", { name: "Review and start" })).toBeTruthy();
  });
});

describe("batch captions step", () => {
  it("filters the templates, puts favourites first and applies one by name", async () => {
    const twin = CAPTION_TEMPLATES[0].name;
    localStorage.setItem("lirvane_user_presets", JSON.stringify([{ name: twin, style: { font_size: 90 } }]));
    mount();
    await drop("/v/talk.mp4");
    await screen.findByText("0:12 · 1920×1080 · 3.0 MB");
    openStep("Captions");
    const names = () => [...document.querySelectorAll(".batch-template-grid .tcard-name")].map((n) => n.textContent);
    // The user's preset comes first, beside the built-in of the same name.
    expect(names()).toHaveLength(CAPTION_TEMPLATES.length + 1);
    expect(names().slice(0, 2)).toEqual([twin, twin]);
    // The samples draw in the template fonts, so the screen registers them even with no editor opened.
    expect(calls("get_fonts")).toHaveLength(1);
    const liked = CAPTION_TEMPLATES[5];
    fireEvent.click(within(card(liked.name)).getByRole("button", { name: "Add to favourites" }));
    expect(names()[0]).toBe(liked.name);
    expect(JSON.parse(localStorage.getItem("lirvane_favorite_presets") as string)).toEqual([liked.name]);

    const category = CAPTION_TEMPLATES.at(-1)!.category;
    fireEvent.click(screen.getByRole("tab", { name: category }));
    expect(names()).toEqual(CAPTION_TEMPLATES.filter((t) => t.category === category).map((t) => t.name));
    fireEvent.click(screen.getByRole("tab", { name: "All" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Search templates" }), { target: { value: liked.name.toUpperCase() } });
    expect(names()).toContain(liked.name);
    expect(names().every((n) => CAPTION_TEMPLATES.some((t) => t.name === n && (t.name + t.description).toLowerCase().includes(liked.name.toLowerCase())))).toBe(true);

    fireEvent.click(thumb(liked.name));
    expect(within(screen.getByRole("region", { name: "Template" })).getByText(liked.name, { selector: ".batch-card-meta" })).toBeTruthy();
    fireEvent.click(button("Use default"));
    expect(screen.getByText("Default look")).toBeTruthy();
  });
  it("lists the presets and favourites the editor changed while the screen was hidden", async () => {
    const { show } = mount();
    await drop("/v/talk.mp4");
    await screen.findByText("0:12 · 1920×1080 · 3.0 MB");
    openStep("Captions");
    const names = () => [...document.querySelectorAll(".batch-template-grid .tcard-name")].map((n) => n.textContent);
    expect(names()).toHaveLength(CAPTION_TEMPLATES.length);
    show(false);
    localStorage.setItem("lirvane_user_presets", JSON.stringify([{ name: "My look", style: { font_size: 70 } }]));
    localStorage.setItem("lirvane_favorite_presets", JSON.stringify([CAPTION_TEMPLATES[3].name]));
    show(true);
    expect(names()).toHaveLength(CAPTION_TEMPLATES.length + 1);
    expect(names().slice(0, 2)).toEqual([CAPTION_TEMPLATES[3].name, "My look"]);
  });
});

describe("batch sound and output steps", () => {
  const stored = () => JSON.parse(localStorage.getItem("lirvane_batch_settings") as string);

  it("offers the audio frame only with audio files and stores each sound and cut choice", async () => {
    host.handlers.get_video_info = ({ path }) =>
      clip(String(path), String(path).endsWith(".mp3") ? { audio_only: true, width: 0, height: 0 } : {});
    mount();
    await drop("/v/talk.mp4");
    await screen.findByText("0:12 · 1920×1080 · 3.0 MB");
    openStep("Sound & frame");
    const frame = within(screen.getByRole("region", { name: "Frame" }));
    expect(frame.getByText("1 video")).toBeTruthy();
    expect(frame.queryByText("Audio files: frame")).toBeNull();

    openStep("Files");
    await drop("/v/pod.mp3");
    await screen.findByText(/· Audio ·/);
    openStep("Sound & frame");
    expect(screen.getByText("1 video, 1 audio")).toBeTruthy();
    expect(screen.getByText("Audio files: background")).toBeTruthy();
    // The second "1:1" is the audio frame's (the first reframes videos).
    fireEvent.click(within(screen.getByRole("region", { name: "Frame" })).getAllByRole("tab", { name: "1:1" })[1]);
    expect(stored()).toMatchObject({ audioFrame: "1:1", reframe: "source" });

    expect(screen.queryByText("Strength")).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Enhance voice" }));
    expect(screen.getByText("About 22 dB less noise; right for most recordings")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Strong" }));
    expect(screen.getByText("Removes as much noise as it can; for loud backgrounds")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "60 Hz" }));
    fireEvent.click(screen.getByRole("switch", { name: "Cut pauses" }));
    fireEvent.change(screen.getByRole("slider", { name: "Shortest pause" }), { target: { value: "1.3" } });
    expect(screen.getByText("1.3 s")).toBeTruthy();
    expect(stored()).toMatchObject({
      cleanup: { enhance: true, strength: "strong", hum: "60" },
      cutPauses: true,
      silence: { minPause: 1.3, padding: 0.12 },
    });
    openStep("Review");
    expect(screen.getByText("Enhance voice (Strong), Remove hum 60 Hz")).toBeTruthy();
    expect(screen.getByText("Pauses over 1.3 s")).toBeTruthy();
  });

  it("writes into a folder picked in the dialog, keeps it when the dialog is closed, and lists the outputs", async () => {
    mount();
    await drop("/v/a.mp4", "/w/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/d.mp4", "/v/e.mp4", "/v/f.mp4");
    await waitFor(() => expect(screen.getAllByText("0:12 · 1920×1080 · 3.0 MB")).toHaveLength(7));
    openStep("Output");
    const where = within(screen.getByRole("region", { name: "Where" }));
    const planned = () => where.getAllByText("a_subtitled.mp4").map((n) => n.getAttribute("title"));
    expect(planned()).toEqual(["/v/a_subtitled.mp4", "/w/a_subtitled.mp4"]);
    expect(where.getByText("and 3 more")).toBeTruthy();
    expect(screen.getByText("a.mp4: 1920×1080")).toBeTruthy();

    host.dialog = async () => "/exports";
    fireEvent.click(where.getByRole("tab", { name: "One folder" }));
    expect(await where.findByText("/exports")).toBeTruthy();
    expect(planned()).toEqual(["/exports/a_subtitled.mp4", "/exports/a_subtitled.mp4"]);
    host.dialog = async () => null;
    const opened = host.dialogs;
    fireEvent.click(where.getByRole("button", { name: "Change" }));
    await waitFor(() => expect(host.dialogs).toBe(opened + 1));
    await act(async () => {});
    expect(where.getByText("/exports")).toBeTruthy();
    expect(stored().folder).toBe("/exports");

    fireEvent.click(screen.getByRole("radio", { name: /WebM with alpha/ }));
    fireEvent.click(screen.getByRole("tab", { name: "720p" }));
    fireEvent.click(screen.getByRole("switch", { name: "WebVTT" }));
    fireEvent.click(screen.getByRole("switch", { name: "SRT" }));
    expect(screen.getByText("a.mp4: 1280×720")).toBeTruthy();
    expect(stored()).toMatchObject({ format: "webm", quality: "720", subtitles: ["vtt", "srt"] });
    fireEvent.click(where.getByRole("tab", { name: "Beside each file" }));
    expect(stored().folder).toBeNull();
  });
});

describe("batch preview", () => {
  it("flags a preview made under other transcription settings, and a template change does not", async () => {
    const view = mount();
    await drop("/v/talk.mp4");
    await screen.findByText("0:12 · 1920×1080 · 3.0 MB");
    openStep("Preview");
    expect(screen.getByText("Run the preview to transcribe this file and play it with its captions.")).toBeTruthy();
    fireEvent.click(button("Run preview"));
    expect(await screen.findByText("2 words · reused when the batch runs")).toBeTruthy();
    expect(calls("transcribe_whisper")).toHaveLength(1);
    expect(button("Run again")).toBeTruthy();
    const stale = /settings changed since this preview/;
    expect(screen.queryByText(stale)).toBeNull();

    expect(document.querySelector(".batch-player video")).not.toBeNull();
    // Leaving for another page stops the preview's sound.
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    view.show(false);
    expect(pause).toHaveBeenCalled();
    pause.mockRestore();
    view.show(true);
    openStep("Captions");
    fireEvent.click(thumb(CAPTION_TEMPLATES[2].name));
    openStep("Preview");
    expect(screen.queryByText(stale)).toBeNull();
    openStep("Review");
    expect(screen.getByText("1 previewed file keeps its transcript; the rest are transcribed when the batch runs.")).toBeTruthy();

    openStep("Transcription");
    fireEvent.change(screen.getByRole("combobox", { name: "Spoken language" }), { target: { value: "fr" } });
    openStep("Preview");
    expect(screen.getByText(stale)).toBeTruthy();
    openStep("Review");
    expect(screen.getByText("No file previewed yet. The Preview step proofs one before you start.")).toBeTruthy();
  });

  it("shows a failed preview's message", async () => {
    host.handlers.transcribe_whisper = () => [];
    mount();
    await drop("/v/talk.mp4");
    await screen.findByText("0:12 · 1920×1080 · 3.0 MB");
    openStep("Preview");
    fireEvent.click(button("Run preview"));
    const message = await screen.findByText("No speech was found in this file.");
    expect(message.closest("[data-toast-type]")?.getAttribute("data-toast-type")).toBe("warning");
    expect(button("Run preview")).toHaveProperty("disabled", false);
  });
});

describe("batch run and results", () => {
  it("retries exactly the failed files, reusing their transcripts", async () => {
    const { state, services } = exporter();
    state.fail = (path) => path.includes("/bad");
    const props = mount(services);
    await drop("/v/good.mp4", "/v/bad1.mp4", "/v/bad2.mp4", "/v/good2.mp4");
    await waitFor(() => expect(screen.getAllByText("0:12 · 1920×1080 · 3.0 MB")).toHaveLength(4));
    openStep("Review");
    fireEvent.click(button("Start batch · 4 files"));
    expect(await screen.findByRole("heading", { name: "Batch finished" })).toBeTruthy();
    expect(screen.getByText(/^2 of 4 done · 2 failed · \d+:\d\d elapsed$/)).toBeTruthy();
    expect(screen.getAllByText("Failed: Encoder failed")).toHaveLength(2);
    expect(props.onRunningChange).toHaveBeenCalledWith(true);
    expect(props.onRunningChange).toHaveBeenLastCalledWith(false);
    expect(calls("transcribe_whisper")).toHaveLength(4);

    state.fail = () => false;
    state.runs = [];
    fireEvent.click(button("Retry 2 failed"));
    await waitFor(() => expect(screen.queryByText("Failed: Encoder failed")).toBeNull());
    // The results follow the retried files only.
    await screen.findByText(/^2 of 2 done/);
    expect(state.runs.map((r) => r.outputPath)).toEqual(["/v/bad1_subtitled.mp4", "/v/bad2_subtitled.mp4"]);
    expect(calls("transcribe_whisper")).toHaveLength(4);
    expect(screen.queryByRole("button", { name: /^Retry/ })).toBeNull();

    fireEvent.click(screen.getAllByRole("button", { name: "Show" })[0]);
    await waitFor(() => expect(calls("reveal_export")).toEqual([["reveal_export", { path: "/v/bad1_subtitled.mp4" }]]));
    fireEvent.click(screen.getAllByRole("button", { name: "Open project" })[0]);
    expect(props.onOpenProject).toHaveBeenCalledWith(expect.stringMatching(/./));
    fireEvent.click(button("New batch"));
    expect(screen.getByRole("heading", { name: "Choose the files" })).toBeTruthy();
    expect(screen.queryByText("good.mp4")).toBeNull();
  });

  it("cancels from the header and continues with the cancelled and unrun files", async () => {
    const { state, services } = exporter();
    state.hold = new Promise<void>((_, reject) => (state.onCancel = () => reject(new Error("Export cancelled"))));
    mount(services);
    await drop("/v/one.mp4", "/v/two.mp4");
    await waitFor(() => expect(screen.getAllByText("0:12 · 1920×1080 · 3.0 MB")).toHaveLength(2));
    openStep("Review");
    fireEvent.click(button("Start batch · 2 files"));
    await screen.findByText("one.mp4: exporting…");
    fireEvent.click(button("Cancel batch"));
    expect(await screen.findByRole("heading", { name: "Batch cancelled" })).toBeTruthy();
    expect(screen.getByText("Cancelled")).toBeTruthy();
    expect(screen.getByText("Not run")).toBeTruthy();
    expect(calls("cancel_enhance")).toEqual([["cancel_enhance", { slot: "batch" }]]);
    expect(await screen.findByText("Batch cancelled. 0 files are finished.")).toBeTruthy();

    state.hold = null;
    state.runs = [];
    fireEvent.click(button("Continue with 2 files"));
    await screen.findByText(/^2 of 2 done/);
    expect(state.runs.map((r) => r.outputPath)).toEqual(["/v/one_subtitled.mp4", "/v/two_subtitled.mp4"]);
    // The first file's transcript was kept when its export was cancelled.
    expect(calls("transcribe_whisper")).toHaveLength(2);
  });

  it("asks before leaving a running batch, and cancels it when confirmed", async () => {
    const { state, services } = exporter();
    let release = () => {};
    state.hold = new Promise<void>((r) => (release = r));
    const props = mount(services);
    await drop("/v/talk.mp4");
    await screen.findByText("0:12 · 1920×1080 · 3.0 MB");
    openStep("Review");
    fireEvent.click(button("Start batch · 1 file"));
    expect(await screen.findByRole("heading", { name: "Batch running" })).toBeTruthy();
    await screen.findByText("talk.mp4: exporting…");
    expect(screen.queryByText(/^Step /)).toBeNull();
    expect(rail().every((b) => b.disabled)).toBe(true);

    fireEvent.click(button("Projects"));
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText("Cancel the batch?")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Keep running" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(props.onExit).not.toHaveBeenCalled();
    expect(state.cancelled).toBe(0);

    fireEvent.click(button("Projects"));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Cancel batch" }));
    await waitFor(() => expect(props.onExit).toHaveBeenCalled());
    expect(state.cancelled).toBe(1);
    release();
  });
});
