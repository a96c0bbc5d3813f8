// @vitest-environment jsdom
// The editor's wiring over a mocked host: opening, autosave after an edit, undo, save now and leaving.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (args: Record<string, unknown>) => Promise<unknown>;
const host = vi.hoisted(() => ({
  handlers: {} as Record<string, Handler>,
  calls: [] as [string, Record<string, unknown>][],
  dialogs: { open: null as string | null, save: null as string | null },
  written: [] as [string, string][],
  beforeClose: null as (() => Promise<unknown>) | null,
  drop: null as ((e: { type: string; paths: string[] }) => void) | null,
}));
vi.mock("../bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    host.calls.push([cmd, args]);
    const handler = host.handlers[cmd];
    return handler ? handler(args) : Promise.reject(`no handler for ${cmd}`);
  },
  invokeRaw: () => Promise.reject("no raw commands here"),
  listen: async () => () => {},
  convertFileSrc: (p: string) => `asset:${p}`,
}));
// The export pipeline itself is tested on its own; here a session follows a script of outcomes.
const exportRuns = vi.hoisted(() => ({ paths: [] as string[], failures: [] as (string | null)[] }));
vi.mock("../export", async (importOriginal) => {
  const real = await importOriginal<typeof import("../export")>();
  class ScriptedSession extends real.ExportSession {
    override async export(options: Parameters<InstanceType<typeof real.ExportSession>["export"]>[0]): Promise<string> {
      exportRuns.paths.push(options.outputPath);
      const failure = exportRuns.failures.shift();
      if (failure) throw new Error(failure);
      return options.outputPath;
    }
  }
  return { ...real, ExportSession: ScriptedSession };
});
vi.mock("../bridge/desktop", () => ({
  onDragDrop: async (handler: (e: { type: string; paths: string[] }) => void) => {
    host.drop = handler;
    return () => {
      if (host.drop === handler) host.drop = null;
    };
  },
  openDialog: async () => host.dialogs.open,
  saveDialog: async () => host.dialogs.save,
  exists: async () => false,
  canonicalPath: async (path: string) => path,
  writeTextFile: async (path: string, text: string) => {
    host.written.push([path, text]);
  },
  onCloseRequested: (handler: () => Promise<unknown>) => {
    host.beforeClose = handler;
    return () => {
      if (host.beforeClose === handler) host.beforeClose = null;
    };
  },
}));

import { group_captions } from "../captions";
import { words_of } from "../captions/test_words";
import { ProjectsProvider, type LoadedProject } from "../project/ProjectsProvider";
import { new_project_data, new_project_meta, type ProjectData } from "../project/document";
import { ConfirmProvider } from "../shell/confirm";
import { last_save_state } from "../shell/save_state";
import { SettingsProvider } from "../shell/settings/SettingsProvider";
import { ToastProvider } from "../shell/toast";
import { video_info } from "./core/edit_fixture";
import { Editor } from "./Editor";

function Stack({ children }: { children: ReactNode }) {
  return (
    <ToastProvider>
      <ConfirmProvider>
        <SettingsProvider>
          <ProjectsProvider>{children}</ProjectsProvider>
        </SettingsProvider>
      </ConfirmProvider>
    </ToastProvider>
  );
}

const calls = (cmd: string) => host.calls.filter(([c]) => c === cmd);

function seeded(extra: Partial<ProjectData> = {}, name = "Interview"): LoadedProject {
  const info = video_info();
  const data: ProjectData = {
    ...new_project_data("p1"),
    videoInfo: info,
    videoPath: info.path,
    words: words_of("a b c d e f g h i"),
    pristineWords: words_of("a b c d e f g h i"),
    style: { ...new_project_data("p1").style, words_per_caption: 3 },
    ...extra,
  };
  const meta = { ...new_project_meta("p1", name), videoPath: data.videoPath, wordCount: data.words.length };
  return { meta, data };
}

async function open(project: LoadedProject, props: Partial<{ onExit: () => void; isActive: boolean }> = {}) {
  const onExit = props.onExit ?? vi.fn();
  const editor = (isActive: boolean) => (
    <Stack>
      <Editor
        project={project}
        initialMedia={null}
        isActive={isActive}
        onExit={onExit}
        onOpenSettings={() => {}}
        theme="light"
        onToggleTheme={() => {}}
      />
    </Stack>
  );
  const view = render(editor(props.isActive ?? true));
  await act(async () => {});
  const setActive = async (isActive: boolean) => {
    view.rerender(editor(isActive));
    await act(async () => {});
  };
  return { ...view, onExit, setActive };
}

const drop = (...paths: string[]) =>
  act(async () => {
    host.drop!({ type: "drop", paths });
  });

const settle = () =>
  act(async () => {
    vi.advanceTimersByTime(1500);
  });

const key = (k: string, code: string, extra: Partial<KeyboardEventInit> = {}) =>
  act(() => {
    fireEvent.keyDown(window, { key: k, code, ...extra });
  });

const toasts = () => Array.from(document.querySelectorAll(".toast-message")).map((t) => t.textContent);

beforeEach(() => {
  vi.useFakeTimers();
  host.calls = [];
  host.written = [];
  host.dialogs = { open: null, save: null };
  host.handlers = {
    list_projects: async () => [],
    read_project: async () => ({}),
    write_project: async () => null,
    detect_gpu: async () => ({ available: true, encoder: "h264_vaapi", name: "VAAPI" }),
    get_video_info: async ({ path }) => video_info({ path: String(path) }),
    capture_project_thumbnail: async () => "/thumb.jpg",
    get_fonts: async () => [],
  };
  window.matchMedia = (() => ({ matches: false })) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

describe("opening", () => {
  it("shows the workspace of a transcribed project, probes its media once and writes nothing while unchanged", async () => {
    await open(seeded());
    expect(screen.getByRole("navigation", { name: "Editor sections" })).toBeTruthy();
    expect((screen.getByLabelText("Project name") as HTMLInputElement).value).toBe("Interview");
    expect(document.querySelector(".lpanel")?.getAttribute("data-tab")).toBe("text");
    expect(calls("detect_gpu")).toHaveLength(1);
    expect(calls("get_video_info")).toEqual([["get_video_info", { path: "/media/clip.mp4" }]]);
    await act(async () => {
      vi.advanceTimersByTime(5000);
    });
    expect(calls("write_project")).toHaveLength(0);
    expect(screen.getByTestId("save-state").textContent).toBe("Saved · 9 words");
  });

  it("warns when the project's media is gone and keeps its captions", async () => {
    host.handlers.get_video_info = async () => Promise.reject("No such file or directory (os error 2)");
    await open(seeded());
    expect(toasts()).toContain(
      'The video for this project has moved or been deleted. Use "Replace video" to relink it — your captions are safe.',
    );
    expect(screen.getByTestId("save-state").textContent).toContain("9 words");
  });

  it("opens an empty project on the start card", async () => {
    await open({ meta: new_project_meta("p2"), data: new_project_data("p2") });
    expect(document.querySelector(".editor--start")).not.toBeNull();
    expect(calls("get_video_info")).toHaveLength(0);
  });
});

describe("media", () => {
  it("a drop into a transcribed project asks first; keeping the media changes nothing, replacing clears the words", async () => {
    await open(seeded());
    await drop("/in/notes.txt", "/in/b roll.mp4");
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain('Replace the media with "b roll.mp4"?');
    expect(dialog.textContent).toContain("This project's 9 transcribed words are cleared, and the new file needs transcribing.");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Keep current" })));
    expect(calls("get_video_info")).toHaveLength(1);

    await drop("/in/b roll.mp4");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Replace" })));
    expect(calls("get_video_info").at(-1)).toEqual(["get_video_info", { path: "/in/b roll.mp4" }]);
    expect(toasts()).toContain("Loaded b roll.mp4");
    expect(screen.getByTestId("save-state").textContent).not.toContain("words");
    await settle();
    const written = calls("write_project")[0][1].data as ProjectData;
    expect(written.videoPath).toBe("/in/b roll.mp4");
    expect(written.words).toEqual([]);
    // The saved project with its new media gets a thumbnail a quarter in (at most 3 s).
    await act(async () => {});
    expect(calls("capture_project_thumbnail")).toEqual([
      ["capture_project_thumbnail", { id: "p1", videoPath: "/in/b roll.mp4", timeSeconds: 2.5 }],
    ]);
  });

  it("when the project's own media is missing, a new file relinks it and keeps the captions", async () => {
    host.handlers.get_video_info = async ({ path }) =>
      path === "/media/clip.mp4" ? Promise.reject("No such file or directory (os error 2)") : video_info({ path: String(path) });
    await open(seeded());
    await drop("/moved/clip.mp4");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(toasts()).toContain("Loaded clip.mp4");
    await settle();
    const written = calls("write_project")[0][1].data as ProjectData;
    expect(written.videoPath).toBe("/moved/clip.mp4");
    expect(written.words.map((w) => w.text).join(" ")).toBe("a b c d e f g h i");
  });

  it("a reframe crops the saved description and is not an undo step", async () => {
    await open(seeded({ words: [], pristineWords: null }));
    await act(async () => fireEvent.click(screen.getByRole("tab", { name: "9:16" })));
    await settle();
    const info = (calls("write_project")[0][1].data as ProjectData).videoInfo!;
    expect(info).toMatchObject({ width: 608, height: 1080, source_width: 1920, source_height: 1080 });
    expect(info.crop).toEqual({ x: 656, y: 0, w: 608, h: 1080 });
    expect((screen.getByRole("button", { name: "Undo" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("dropping no media file says what to drop", async () => {
    await open(seeded());
    await drop("/in/notes.txt");
    expect(toasts()).toContain("Drop a video or audio file (MP4, MOV, MKV, WebM, MP3, WAV, M4A…)");
  });
});

describe("a new project from a dropped file", () => {
  it.each([
    { settings: {}, transcribed: true, warning: null },
    { settings: { autoTranscribe: false }, transcribed: false, warning: null },
    {
      settings: { source: "groq" },
      transcribed: false,
      warning: "Add an API key in Settings to transcribe, or switch to Local Whisper.",
    },
  ])("stages the file, creates the project and transcribes as the settings say ($settings)", async ({ settings, transcribed, warning }) => {
    localStorage.setItem("lirvane_settings", JSON.stringify(settings));
    host.handlers.transcribe_whisper = async () => words_of("hello there");
    await open({ meta: new_project_meta("p2"), data: new_project_data("p2") });
    await drop("/in/my_clip-final.mp4");
    expect(calls("get_video_info")).toHaveLength(0);
    expect(document.querySelector(".editor--start")?.textContent).toContain("my_clip-final.mp4");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /^Create project/ })));
    expect(toasts()).toContain("Loaded my_clip-final.mp4");
    // An untitled project takes the file's name.
    expect((screen.getByLabelText("Project name") as HTMLInputElement).value).toBe("my clip final");
    expect(calls("transcribe_whisper")).toHaveLength(transcribed ? 1 : 0);
    if (warning) expect(toasts()).toContain(warning);
    if (transcribed) expect(toasts()).toContain("2 words ready. Pick a look in Templates on the right.");
  });
});

describe("export and subtitles", () => {
  it("Ctrl+E refuses an export named like its own source", async () => {
    host.dialogs.save = "/media/clip";
    await open(seeded());
    await key("e", "KeyE", { ctrlKey: true });
    await act(async () => {});
    expect(toasts()).toContain("Choose a different name — the export cannot replace its own source video.");
    expect(screen.queryByRole("dialog", { name: "Export" })).toBeNull();
  });

  it("a failed export is tried again to the same file; the finished one is written with its date", async () => {
    host.dialogs.save = "/out/talk";
    host.handlers.record_export = async () => null;
    exportRuns.paths = [];
    exportRuns.failures = ["FFmpeg could not write the file.", null];
    await open(seeded());
    await key("e", "KeyE", { ctrlKey: true });
    await act(async () => {});
    const dialog = () => screen.getByRole("dialog");
    expect(within(dialog()).getByText("Export failed")).toBeTruthy();
    expect(dialog().textContent).toContain("FFmpeg could not write the file.");
    await settle();
    // A failed export changes nothing of the project.
    expect(calls("write_project")).toHaveLength(0);

    // Trying again does not ask for the file again.
    host.dialogs.save = "/elsewhere/other";
    await act(async () => fireEvent.click(within(dialog()).getByRole("button", { name: "Try again" })));
    expect(within(dialog()).getByText("Export complete")).toBeTruthy();
    expect(exportRuns.paths).toEqual(["/out/talk.mp4", "/out/talk.mp4"]);
    expect(calls("record_export").map(([, a]) => a)).toEqual([{ durationSecs: 10 }]);
    // The export date alone is written by autosave.
    await settle();
    expect(calls("write_project")).toHaveLength(1);
    const meta = calls("write_project")[0][1].meta as { exportedAt: string | null };
    expect(meta.exportedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it("Ctrl+Shift+S writes the captions as SRT where the user chose", async () => {
    host.dialogs.save = "/out/clip.srt";
    await open(seeded());
    await key("S", "KeyS", { ctrlKey: true, shiftKey: true });
    await act(async () => {});
    expect(host.written).toHaveLength(1);
    expect(host.written[0][0]).toBe("/out/clip.srt");
    expect(host.written[0][1]).toContain("00:00:00,000 --> ");
    expect(toasts()).toContain("Subtitles saved to /out/clip.srt");
  });
});

describe("transcription", () => {
  const transcribeButton = () =>
    screen.getAllByRole("button").find((b) => /^Transcribe/.test(b.textContent ?? "")) as HTMLButtonElement;

  it("replaces the words, opens the captions tab and says how many words are ready; leaving waits for it", async () => {
    let answer: (words: unknown) => void = () => {};
    host.handlers.transcribe_whisper = () => new Promise((resolve) => (answer = resolve));
    const { onExit } = await open(seeded({ words: [], pristineWords: null }));
    expect(document.querySelector(".lpanel")?.getAttribute("data-tab")).toBe("media");
    await act(async () => fireEvent.click(transcribeButton()));
    expect(calls("transcribe_whisper")[0][1]).toMatchObject({ videoPath: "/media/clip.mp4", model: "base", prompt: null });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Back to all projects" })));
    expect(toasts()).toContain("Transcribing… You can leave once it finishes.");
    expect(onExit).not.toHaveBeenCalled();

    await act(async () => answer(words_of("one two three")));
    expect(toasts()).toContain("3 words ready. Pick a look in Templates on the right.");
    expect(document.querySelector(".lpanel")?.getAttribute("data-tab")).toBe("text");
    expect(screen.getByTestId("save-state").textContent).toContain("3 words");
    // A new transcript is not an undo step.
    expect((screen.getByRole("button", { name: "Undo" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a failure is told with its prefix and leaves the words alone", async () => {
    host.handlers.transcribe_whisper = async () => Promise.reject("Model base not found. Please download it first.");
    await open(seeded({ words: [], pristineWords: null }));
    await act(async () => fireEvent.click(transcribeButton()));
    expect(toasts()).toContain("Transcription failed: Model base not found. Please download it first.");
    expect(transcribeButton().disabled).toBe(false);
  });
});

describe("edits, undo and autosave", () => {
  it("writes once 1.5 s after an edit, and undo brings the words back and is written too", async () => {
    await open(seeded({ currentTime: 1.2 }));
    // S splits the caption under the playhead ("a b c" at 1.2 s: before "b" ... after it).
    await key("s", "KeyS");
    expect(calls("write_project")).toHaveLength(0);
    await act(async () => {
      vi.advanceTimersByTime(1499);
    });
    expect(calls("write_project")).toHaveLength(0);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(calls("write_project")).toHaveLength(1);
    const split = calls("write_project")[0][1].data as ProjectData;
    expect(group_captions(split.words, 3).map((c) => c.text)).toEqual(["a", "b c", "d e f", "g h i"]);
    expect(split.currentTime).toBe(1.2);
    expect(toasts()).not.toContain("Undo: Split caption");

    await key("z", "KeyZ", { ctrlKey: true });
    expect(toasts()).toContain("Undo: Split caption");
    await act(async () => {
      vi.advanceTimersByTime(1500);
    });
    expect(calls("write_project")).toHaveLength(2);
    const undone = calls("write_project")[1][1].data as ProjectData;
    expect(group_captions(undone.words, 3).map((c) => c.text)).toEqual(["a b c", "d e f", "g h i"]);
  });

  it("a rename alone is written with the new name", async () => {
    await open(seeded());
    const field = screen.getByLabelText("Project name");
    fireEvent.change(field, { target: { value: "  Final cut " } });
    fireEvent.blur(field);
    await act(async () => {
      vi.advanceTimersByTime(1500);
    });
    const writes = calls("write_project");
    expect(writes).toHaveLength(1);
    expect((writes[0][1].meta as { name: string }).name).toBe("Final cut");
    expect(last_save_state()).toBe("saved");
  });
});

describe("leaving", () => {
  it("a failed save keeps the editor open with the error; a good one leaves", async () => {
    let fail = true;
    host.handlers.write_project = async () => (fail ? Promise.reject("disk full") : null);
    const { onExit } = await open(seeded({ currentTime: 1.2 }));
    await key("s", "KeyS");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Back to all projects" }));
    });
    expect(onExit).not.toHaveBeenCalled();
    expect(toasts()).toContain("Could not save the project: disk full");
    expect(screen.getByTestId("save-state").textContent).toContain("Not saved");

    fail = false;
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Back to all projects" }));
    });
    expect(onExit).toHaveBeenCalledTimes(1);
  });

  it("closing the window writes a pending change at once and answers when it is written", async () => {
    let finish: () => void = () => {};
    host.handlers.write_project = () => new Promise((resolve) => (finish = () => resolve(null)));
    const { unmount } = await open(seeded({ currentTime: 1.2 }));
    await key("s", "KeyS");
    let answered = false;
    await act(async () => {
      void host.beforeClose!().then(() => (answered = true));
    });
    expect(calls("write_project")).toHaveLength(1);
    expect(answered).toBe(false);
    await act(async () => finish());
    expect(answered).toBe(true);
    unmount();
    expect(host.beforeClose).toBeNull();
  });

  it("hiding the editor writes pending changes", async () => {
    localStorage.setItem("lirvane_settings", JSON.stringify({ autosave: false }));
    const { setActive } = await open(seeded({ currentTime: 1.2 }));
    await key("s", "KeyS");
    expect(calls("write_project")).toHaveLength(0);
    await setActive(false);
    expect(calls("write_project")).toHaveLength(1);
  });

  it("Ctrl+S writes at once even with autosave off", async () => {
    localStorage.setItem("lirvane_settings", JSON.stringify({ autosave: false }));
    await open(seeded({ currentTime: 1.2 }));
    await key("s", "KeyS");
    await act(async () => {
      vi.advanceTimersByTime(5000);
    });
    expect(calls("write_project")).toHaveLength(0);
    expect(screen.getByTestId("save-state").textContent).toContain("Not saved yet");
    await key("s", "KeyS", { ctrlKey: true });
    await act(async () => {});
    expect(calls("write_project")).toHaveLength(1);
  });
});

describe("the captions panel and the text editors in the workspace", () => {
  const written = () => calls("write_project").map(([, a]) => (a.data as ProjectData).words.map((w) => w.text).join(" "));
  const settle = () =>
    act(async () => {
      vi.advanceTimersByTime(1500);
    });
  const chip = (text: string) => screen.getByRole("button", { name: new RegExp(`^${text}$`) });

  it("a word edited in place is saved, and one undo takes it back", async () => {
    await open(seeded());
    fireEvent.doubleClick(chip("e"));
    fireEvent.change(screen.getByLabelText("Edit word"), { target: { value: "echo" } });
    fireEvent.keyDown(screen.getByLabelText("Edit word"), { key: "Enter" });
    await settle();
    expect(written()).toEqual(["a b c d echo f g h i"]);
    await key("z", "KeyZ", { ctrlKey: true });
    expect(toasts()).toContain("Undo: Edit word");
    expect(chip("e")).toBeTruthy();
  });

  it("Ctrl+H opens the find bar; replace all is one step with its toast", async () => {
    await open(seeded());
    await key("h", "KeyH", { ctrlKey: true });
    fireEvent.change(screen.getByLabelText("Find"), { target: { value: "b" } });
    fireEvent.change(screen.getByLabelText("Replace with"), { target: { value: "bee bee" } });
    fireEvent.click(screen.getByText("Replace all"));
    expect(toasts()).toContain("Replaced 1 match");
    await settle();
    expect(written()).toEqual(["a bee bee c d e f g h i"]);
    fireEvent.click(screen.getByLabelText("Close find and replace"));
    await key("z", "KeyZ", { ctrlKey: true });
    expect(toasts()).toContain("Undo: Replace all");
    expect(chip("b")).toBeTruthy();
  });

  it("the caption editor applies its edited lines as one step, and its keys stay inside", async () => {
    await open(seeded());
    fireEvent.click(screen.getByText("Edit all captions"));
    fireEvent.change(screen.getByLabelText("Caption line 3"), { target: { value: "g x i" } });
    await key("z", "KeyZ", { ctrlKey: true });
    expect(screen.getByLabelText("Caption line 3")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save 1 line" }));
    expect(screen.queryByLabelText("Caption line 3")).toBeNull();
    await settle();
    expect(written()).toEqual(["a b c d e f g x i"]);
    await key("z", "KeyZ", { ctrlKey: true });
    expect(toasts()).toContain("Undo: Edit captions");
  });

  it("the sentence editor applies a saved sentence over the transcript", async () => {
    await open(seeded({ words: words_of("Hi there. a b c.") }));
    fireEvent.click(screen.getByText("Sentences"));
    expect(screen.getByText("2 sentences")).toBeTruthy();
    fireEvent.doubleClick(screen.getByText("a b c."));
    fireEvent.change(screen.getByLabelText("Sentence 2"), { target: { value: "one two" } });
    fireEvent.keyDown(screen.getByLabelText("Sentence 2"), { key: "Enter" });
    await settle();
    expect(written()).toEqual(["Hi there. one two"]);
    fireEvent.click(screen.getByTitle("Close (Esc)"));
    await key("z", "KeyZ", { ctrlKey: true });
    expect(toasts()).toContain("Undo: Sentence edit");
  });

  it("a delay given to one selected caption stays when the next selected caption gets its own", async () => {
    await open(seeded());
    const starts = () => (calls("write_project").at(-1)![1].data as ProjectData).words.map((w) => w.start);
    const slider = () => screen.getByRole("slider", { name: "Caption delay" });
    const delay = (ms: number) => {
      fireEvent.change(slider(), { target: { value: String(ms) } });
      fireEvent.mouseUp(slider());
    };
    // Down from the start selects "d e f", then "g h i".
    await key("ArrowDown", "ArrowDown");
    fireEvent.click(screen.getByRole("tab", { name: "Selected (1)" }));
    delay(500);
    await key("ArrowDown", "ArrowDown");
    expect((slider() as HTMLInputElement).value).toBe("0");
    delay(300);
    await settle();
    expect(starts()).toEqual([0, 1, 2, 3.5, 4.5, 5.5, 6.3, 7.3, 8.3]);
    await key("z", "KeyZ", { ctrlKey: true });
    expect(toasts()).toContain("Undo: Caption delay");
    await settle();
    expect(starts()).toEqual([0, 1, 2, 3.5, 4.5, 5.5, 6, 7, 8]);
  });

  it("the media tab shows the loaded file and the start card stages a chosen file", async () => {
    await open(seeded());
    fireEvent.click(within(screen.getByRole("navigation", { name: "Editor sections" })).getByRole("button", { name: "Media" }));
    expect(screen.getByText("1920×1080 · 25 fps · H264")).toBeTruthy();
    cleanup();
    host.calls = [];
    host.dialogs.open = "/clips/talk.mp4";
    await open({ meta: new_project_meta("p2"), data: new_project_data("p2") });
    await act(async () => {
      fireEvent.click(screen.getByText("Drop a video or audio file here"));
    });
    expect(screen.getByText("talk.mp4")).toBeTruthy();
    expect(screen.getByText("/clips")).toBeTruthy();
    expect(calls("get_video_info")).toHaveLength(0);
  });
});

describe("frame steps", () => {
  it.each([
    { name: "full stop: one frame on", k: ".", code: "Period", shift: false, at: 1.24 },
    { name: "comma: one frame back", k: ",", code: "Comma", shift: false, at: 1.16 },
    { name: "Shift+full stop: ten frames on", k: ">", code: "Period", shift: true, at: 1.6 },
  ])("$name pauses the video and moves the playhead", async ({ k, code, shift, at }) => {
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    try {
      await open(seeded({ currentTime: 1.2 }));
      await key(k, code, { shiftKey: shift });
      expect(pause).toHaveBeenCalled();
      await key("s", "KeyS", { ctrlKey: true });
      await act(async () => {});
      expect((calls("write_project")[0][1].data as ProjectData).currentTime).toBeCloseTo(at, 9);
    } finally {
      pause.mockRestore();
    }
  });
});

describe("the language and sound tabs", () => {
  const rail = (name: string) =>
    act(() => {
      fireEvent.click(within(screen.getByRole("navigation", { name: "Editor sections" })).getByRole("button", { name }));
    });
  const panel = () => within(document.querySelector(".lpanel") as HTMLElement);

  it("a translation from the translate tab shows the translated script, and a failed one changes nothing", async () => {
    localStorage.setItem("lirvane_groq_api_key", "gsk_test");
    host.handlers.translate_words = async ({ targetLanguage }) => {
      if (targetLanguage === "fr") throw "Groq API error 429: slow down";
      return { words: words_of("eins zwei drei vier fünf sechs sieben acht neun"), sentences: [] };
    };
    await open(seeded({ language: "en" }));
    await rail("Translate");
    const select = screen.getByRole("combobox", { name: "Target language" });
    await act(async () => {
      fireEvent.change(select, { target: { value: "de" } });
      fireEvent.click(panel().getByRole("button", { name: "Translate" }));
    });
    expect(calls("translate_words")[0][1]).toMatchObject({ sourceLanguage: "en", targetLanguage: "de", llm: { provider: "groq", apiKey: "gsk_test" } });
    expect(toasts()).toContain("Captions translated");
    const active = () => panel().getAllByRole("button", { pressed: true }).map((b) => b.textContent);
    expect(active()).toEqual(["GermanTranslated captions"]);

    await act(async () => {
      fireEvent.change(select, { target: { value: "fr" } });
      fireEvent.click(panel().getByRole("button", { name: "Translate" }));
    });
    expect(toasts()).toContain("Translation failed: Groq API error 429: slow down");
    expect(active()).toEqual(["GermanTranslated captions"]);
    expect(screen.queryByText("French")).toBeNull();
  });

  it.each([
    { cleaning: "works", heard: "/cache/clean.flac", warning: null },
    {
      cleaning: "fails",
      heard: "/media/clip.mp4",
      warning: "The sound could not be cleaned, so the original is transcribed: the voice model could not be downloaded",
    },
  ])("cleaning before a transcription $cleaning: the recogniser hears $heard", async ({ cleaning, heard, warning }) => {
    let finishCleaning: (file: string) => void = () => {};
    host.handlers.enhance_audio = (args) =>
      args.slot !== "transcribe"
        ? new Promise(() => {})
        : cleaning === "works"
          ? new Promise((resolve) => (finishCleaning = resolve))
          : Promise.reject("the voice model could not be downloaded");
    host.handlers.transcribe_whisper = async () => words_of("fresh words here");
    await open(seeded({ cleanTranscribe: true }));
    await rail("Media");
    await act(async () => {
      fireEvent.click(panel().getByRole("button", { name: "Transcribe again" }));
    });
    if (cleaning === "works") {
      expect(panel().getByRole("button", { name: "Cleaning the sound… 0%" })).toBeTruthy();
      await act(async () => finishCleaning("/cache/clean.flac"));
    }
    expect(calls("enhance_audio").map(([, a]) => [a.slot, (a.cleanup as { enhance: boolean }).enhance])).toEqual([["transcribe", true]]);
    expect(calls("transcribe_whisper").map(([, a]) => a.videoPath)).toEqual([heard]);
    if (warning) expect(toasts()).toContain(warning);
    expect(toasts()).toContain("3 words ready. Pick a look in Templates on the right.");
  });

  it("an option switched on in the audio tab starts the cleaned preview, and the export waits for it", async () => {
    host.handlers.enhance_audio = () => new Promise(() => {});
    await open(seeded());
    await rail("Audio");
    await act(async () => {
      fireEvent.click(screen.getByRole("switch", { name: "Make the voice clearer and more even" }));
    });
    expect(calls("enhance_audio").map(([, a]) => [a.slot, (a.cleanup as { boost: boolean }).boost, a.path])).toEqual([
      ["preview", true, "/media/clip.mp4"],
    ]);
    expect(screen.getByText("Polishing the voice…")).toBeTruthy();
    host.dialogs.save = "/out/clip_subtitled.mp4";
    await key("e", "KeyE", { ctrlKey: true });
    await act(async () => {});
    expect(toasts()).toContain("The sound is still being cleaned in the Audio tab. Export when it finishes.");
    expect(calls("export_stream_start")).toEqual([]);
  });
});

describe("the command palette and the shortcut sheet in the workspace", () => {
  const search = () => screen.getByRole("textbox", { name: "Search commands" });
  const typeQuery = (text: string) => act(() => {
    fireEvent.change(search(), { target: { value: text } });
  });
  const press = (k: string) => act(() => {
    fireEvent.keyDown(document.activeElement!, { key: k });
  });

  it("Ctrl+K opens the palette; a layout run from it is one style step that undo takes back", async () => {
    await open(seeded());
    await key("k", "KeyK", { ctrlKey: true });
    expect(screen.getByRole("dialog", { name: "Command palette" })).toBeTruthy();
    // While the palette is open the editor's keys are off: S types, it does not split.
    await key("s", "KeyS");
    await typeQuery("hero stack");
    await press("Enter");
    expect(screen.queryByRole("dialog", { name: "Command palette" })).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(1500);
    });
    const writes = calls("write_project");
    expect(writes).toHaveLength(1);
    const data = writes[0][1].data as ProjectData;
    expect(data.style.caption_layout).toBe("hero_stack");
    expect(group_captions(data.words, 3).map((c) => c.text)).toEqual(["a b c", "d e f", "g h i"]);
    await key("z", "KeyZ", { ctrlKey: true });
    expect(toasts()).toContain("Undo: Style change");
  });

  it("the palette's file entry loads the chosen file into an empty project at once", async () => {
    host.dialogs.open = "/clips/talk.mp4";
    await open({ meta: new_project_meta("p2"), data: new_project_data("p2") });
    await key("k", "KeyK", { ctrlKey: true });
    await typeQuery("add a video");
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    });
    expect(calls("get_video_info").map(([, a]) => a.path)).toEqual(["/clips/talk.mp4"]);
    expect(toasts()).toContain("Loaded talk.mp4");
    expect(screen.getByRole("navigation", { name: "Editor sections" })).toBeTruthy();
  });

  it("? and the palette's entry open the shortcut sheet, and the keys come back once it closes", async () => {
    await open(seeded());
    await key("?", "Slash", { shiftKey: true });
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeTruthy();
    await press("Escape");
    expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();
    await key("k", "KeyK", { ctrlKey: true });
    await typeQuery("keyboard");
    await press("Enter");
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Command palette" })).toBeNull();
  });
});
