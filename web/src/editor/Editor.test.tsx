// @vitest-environment jsdom
// The editor's wiring over a mocked host: opening, autosave after an edit, undo, save now and leaving.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (args: Record<string, unknown>) => Promise<unknown>;
const host = vi.hoisted(() => ({
  handlers: {} as Record<string, Handler>,
  calls: [] as [string, Record<string, unknown>][],
  dialogs: { open: null as string | null, save: null as string | null },
  written: [] as [string, string][],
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
vi.mock("../bridge/desktop", () => ({
  onDragDrop: async () => () => {},
  openDialog: async () => host.dialogs.open,
  saveDialog: async () => host.dialogs.save,
  exists: async () => false,
  writeTextFile: async (path: string, text: string) => {
    host.written.push([path, text]);
  },
}));

import { group_captions } from "../captions";
import { words_of } from "../captions/test_words";
import { ProjectsProvider, type LoadedProject } from "../library/ProjectsProvider";
import { new_project_data, new_project_meta, type ProjectData } from "../project/document";
import { ConfirmProvider } from "../shell/confirm";
import { last_save_state } from "../shell/save_state";
import { SettingsProvider } from "../shell/SettingsProvider";
import { ToastProvider } from "../shell/toast";
import { video_info } from "./edit_fixture";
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
  const view = render(
    <Stack>
      <Editor
        project={project}
        initialMedia={null}
        isActive={props.isActive ?? true}
        onExit={onExit}
        onOpenSettings={() => {}}
        theme="light"
        onToggleTheme={() => {}}
      />
    </Stack>,
  );
  await act(async () => {});
  return { ...view, onExit };
}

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
