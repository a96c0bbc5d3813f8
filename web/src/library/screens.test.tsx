// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (args: Record<string, unknown>) => Promise<unknown>;
const host = vi.hoisted(() => ({
  handlers: {} as Record<string, Handler>,
  calls: [] as [string, Record<string, unknown>][],
  listeners: new Map<string, (e: { event: string; payload: unknown }) => void>(),
}));
vi.mock("../bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    host.calls.push([cmd, args]);
    const handler = host.handlers[cmd];
    return handler ? handler(args) : Promise.reject(`no handler for ${cmd}`);
  },
  listen: async (name: string, cb: (e: { event: string; payload: unknown }) => void) => {
    host.listeners.set(name, cb);
    return () => host.listeners.delete(name);
  },
  convertFileSrc: (p: string) => `asset:${p}`,
}));
vi.mock("../bridge/desktop", () => ({
  onDragDrop: async () => () => {},
  openUrl: async () => {},
  getVersion: async () => "1.2.3",
}));

import { ProjectsProvider } from "../project/ProjectsProvider";
import { SettingsProvider } from "../shell/settings/SettingsProvider";
import { ToastProvider } from "../shell/toast";
import { ConfirmProvider } from "../shell/confirm";
import { ProjectsPage } from "./ProjectsPage";
import { renderToStaticMarkup } from "react-dom/server";
import { Icon } from "../shell/Icon";
import { SettingsPage } from "./SettingsPage";
import { HomePage } from "./HomePage";
import { Onboarding } from "./Onboarding";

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

function project(id: string, name: string, wordCount = 0) {
  return {
    id,
    meta: { id, name, wordCount, updatedAt: "2026-01-02T00:00:00.000Z", createdAt: "2026-01-01T00:00:00.000Z" },
    thumbnail_path: null,
    video_exists: true,
    size_bytes: 100,
  };
}

const calls = (cmd: string) => host.calls.filter(([c]) => c === cmd);

beforeEach(() => {
  host.calls = [];
  host.listeners.clear();
  host.handlers = {
    list_projects: async () => [project("p1", "Launch video", 1234), project("p2", "Podcast")],
    read_project: async () => ({ words: [] }),
    write_project: async () => null,
    delete_project: async () => null,
  };
  window.matchMedia = (() => ({ matches: false })) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("projects screen", () => {
  async function mount(openProjectId: string | null = null) {
    render(
      <Stack>
        <ProjectsPage onNewProject={() => {}} onBatch={() => {}} onOpenProject={() => {}} openProjectId={openProjectId} />
      </Stack>,
    );
    await act(async () => {});
  }
  const card = (name: string) => screen.getByTitle(name).closest("article") as HTMLElement;

  it("protects the open project from rename and delete", async () => {
    await mount("p1");
    const open = card("Launch video");
    expect(within(open).getByText("Open now")).toBeTruthy();
    fireEvent.click(within(open).getByLabelText("Project options"));
    expect(within(open).getByText(/Back to it/)).toBeTruthy();
    expect((within(open).getByText(/Rename/).closest("button") as HTMLButtonElement).disabled).toBe(true);
    expect((within(open).getByText(/Delete/).closest("button") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.doubleClick(within(open).getByTitle("Launch video"));
    expect(within(open).queryByLabelText("Project name")).toBeNull();
  });

  it("a card without a thumbnail shows the media's kind: a note for sound, a film for video, crossed out when gone", async () => {
    const media = (id: string, name: string, videoFilename: string, video_exists = true) => {
      const p = project(id, name);
      return { ...p, video_exists, meta: { ...p.meta, videoFilename, videoPath: `/m/${videoFilename}` } };
    };
    host.handlers.list_projects = async () => [
      media("a", "Podcast", "episode.MP3"),
      media("v", "Launch video", "launch.mp4"),
      media("g", "Gone", "old.wav", false),
    ];
    await mount();
    const icon = (name: string) => card(name).querySelector(".thumb-badge svg")!.outerHTML;
    const glyph = (name: string) => renderToStaticMarkup(<Icon name={name} size={18} />);
    expect([icon("Podcast"), icon("Launch video"), icon("Gone")]).toEqual([glyph("music"), glyph("film"), glyph("video-off")]);
  });

  it("a card's edit time ages while the screen stays open", async () => {
    vi.useFakeTimers({ now: Date.parse("2026-03-01T12:00:00Z"), toFake: ["Date", "setInterval", "clearInterval"] });
    try {
      const p = project("p1", "Launch video");
      host.handlers.list_projects = async () => [{ ...p, meta: { ...p.meta, updatedAt: "2026-03-01T12:00:00.000Z" } }];
      await mount();
      const edited = () => card("Launch video").querySelector(".project-edited")!.textContent;
      expect(edited()).toBe(" Edited just now");
      act(() => void vi.advanceTimersByTime(5 * 60_000));
      expect(edited()).toBe(" Edited 5 min ago");
    } finally {
      vi.useRealTimers();
    }
  });

  it("Escape closes a card's menu", async () => {
    await mount();
    fireEvent.click(within(card("Launch video")).getByLabelText("Project options"));
    expect(screen.queryByRole("menu")).not.toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("asks before deleting, with the word count, and deletes only when confirmed", async () => {
    await mount();
    fireEvent.click(within(card("Launch video")).getByLabelText("Project options"));
    await act(async () => fireEvent.click(screen.getByText(/Delete/)));
    expect(screen.getByText('Delete "Launch video"?')).toBeTruthy();
    expect(
      screen.getByText("This permanently deletes the project and its 1234 transcribed words. Your video file is not touched."),
    ).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText("Keep it")));
    expect(calls("delete_project")).toHaveLength(0);
    fireEvent.click(within(card("Podcast")).getByLabelText("Project options"));
    await act(async () => fireEvent.click(screen.getByText(/Delete/)));
    expect(screen.getByText("This permanently deletes the project. Your video file is not touched.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText("Delete project")));
    expect(calls("delete_project")).toEqual([["delete_project", { id: "p2" }]]);
    expect(screen.getByText('Deleted "Podcast"')).toBeTruthy();
    expect(screen.queryByTitle("Podcast")).toBeNull();
  });

  it.each([
    ["Escape cancels", (input: HTMLElement) => fireEvent.keyDown(input, { key: "Escape" }), "Changed", 0],
    ["an unchanged name writes nothing", (input: HTMLElement) => fireEvent.keyDown(input, { key: "Enter" }), "Podcast", 0],
    ["Enter renames", (input: HTMLElement) => fireEvent.keyDown(input, { key: "Enter" }), "  Changed ", 1],
    ["leaving the field renames", (input: HTMLElement) => fireEvent.blur(input), "Changed", 1],
  ])("inline rename: %s", async (_what, finish, text, writes) => {
    await mount();
    fireEvent.doubleClick(screen.getByTitle("Podcast"));
    const input = screen.getByLabelText("Project name");
    fireEvent.change(input, { target: { value: text } });
    await act(async () => finish(input));
    expect(calls("write_project")).toHaveLength(writes);
    if (writes) expect((calls("write_project")[0][1].meta as { name: string }).name).toBe("Changed");
  });

  it("marks only the card whose summary was rebuilt from its project file", async () => {
    host.handlers.list_projects = async () => [
      { ...project("p1", "Launch video", 1234), summary_rebuilt: true },
      project("p2", "Podcast"),
    ];
    await mount();
    const note = within(card("Launch video")).getByText("Summary rebuilt");
    expect(note.getAttribute("title")).toMatch(/rebuilt from the project file/);
    expect(within(card("Podcast")).queryByText("Summary rebuilt")).toBeNull();
  });

  it("shows the search's empty state and clears it", async () => {
    await mount();
    fireEvent.change(screen.getByPlaceholderText("Search projects…"), { target: { value: "zebra" } });
    expect(screen.getByText("Nothing matches “zebra”")).toBeTruthy();
    fireEvent.click(screen.getAllByText("Clear search").at(-1)!);
    expect(screen.getByTitle("Podcast")).toBeTruthy();
  });
});

describe("settings screen", () => {
  async function mount() {
    render(
      <Stack>
        <SettingsPage theme="light" onToggleTheme={() => {}} onOpenSetupGuide={() => {}} />
      </Stack>,
    );
    await act(async () => {});
  }
  const models = (installed: string[]) =>
    ["tiny", "base", "small", "medium", "large-v3-turbo", "large-v3"].map((name) => ({
      name,
      display_name: `${name} model`,
      size_mb: 75,
      is_installed: installed.includes(name),
      file_size_bytes: installed.includes(name) ? 1048576 * 2 : null,
      download_url: "",
    }));

  it("puts the usage switch back when saving fails", async () => {
    host.handlers.get_usage_reporting = async () => true;
    host.handlers.set_usage_reporting = async () => Promise.reject("disk full");
    await mount();
    const toggle = screen.getByRole("switch", { name: "Share usage counts" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    await act(async () => fireEvent.click(toggle));
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    expect(screen.getByText("Could not save: disk full")).toBeTruthy();
    host.handlers.set_usage_reporting = async () => null;
    await act(async () => fireEvent.click(toggle));
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect(screen.getByText("Usage counts will not be shared")).toBeTruthy();
  });

  it("downloads a model with progress and deletes one after confirming", async () => {
    let installed = ["base", "tiny"];
    let finish!: () => void;
    host.handlers.get_installed_models = async () => models(installed);
    host.handlers.download_whisper_model = () =>
      new Promise((resolve) => {
        finish = () => {
          installed = [...installed, "small"];
          resolve("Model small downloaded");
        };
      });
    host.handlers.delete_whisper_model = async () => {
      installed = installed.filter((n) => n !== "tiny");
      return "deleted";
    };
    await mount();
    expect(screen.getByText("2 of 6 Whisper models installed.")).toBeTruthy();
    const row = (name: string) => screen.getByText(`${name} model`).closest(".settings-row") as HTMLElement;
    await act(async () => fireEvent.click(within(row("small")).getByText("Download")));
    act(() => host.listeners.get("model-download-progress")!({ event: "", payload: { model: "small", progress: 42 } }));
    expect(within(row("small")).getByText("42%")).toBeTruthy();
    expect((within(row("medium")).getByText("Download") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    expect(screen.getByText("Model small downloaded")).toBeTruthy();
    expect(screen.getByText("3 of 6 Whisper models installed.")).toBeTruthy();

    await act(async () => fireEvent.click(within(row("tiny")).getByText("Delete")));
    expect(screen.getByText("Delete the tiny model? You'll need to download it again to use it.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText("Delete", { selector: ".confirm-actions button" })));
    expect(calls("delete_whisper_model")).toEqual([["delete_whisper_model", { modelName: "tiny" }]]);
    expect(screen.getByText("Model tiny deleted")).toBeTruthy();
  });

  it("filters sections and rows by their text", async () => {
    await mount();
    const search = screen.getByLabelText("Search settings");
    fireEvent.change(search, { target: { value: "key" } });
    const section = (id: string) => document.getElementById(`section-${id}`) as HTMLElement;
    expect(section("keys").hidden).toBe(false);
    expect(section("appearance").hidden).toBe(true);
    expect(section("transcription").hidden).toBe(true);
    const providerRow = within(section("ai")).getByText("Provider").closest(".settings-row") as HTMLElement;
    const modelRow = within(section("ai")).getByText("Model").closest(".settings-row") as HTMLElement;
    expect(section("ai").hidden).toBe(false);
    expect(providerRow.hidden).toBe(true);
    expect(modelRow.hidden).toBe(false);
    fireEvent.change(search, { target: { value: "nothing like this" } });
    expect(screen.getByText("No settings match “nothing like this”")).toBeTruthy();
    fireEvent.change(search, { target: { value: "" } });
    expect(section("appearance").hidden).toBe(false);
    expect(providerRow.hidden).toBe(false);
    expect(screen.getByText("Lirvane 1.2.3")).toBeTruthy();
  });

  it("saves, masks, replaces and removes a key", async () => {
    await mount();
    const row = document.querySelector('[data-provider="groq"]') as HTMLElement;
    fireEvent.change(within(row).getByLabelText("Groq API key"), { target: { value: "  gsk_abcdefgh1234 " } });
    fireEvent.click(within(row).getByText("Save"));
    expect(localStorage.getItem("lirvane_groq_api_key")).toBe("gsk_abcdefgh1234");
    expect(within(row).getByText("gsk_••••••••1234")).toBeTruthy();
    fireEvent.click(within(row).getByText("Remove"));
    expect(localStorage.getItem("lirvane_groq_api_key")).toBeNull();
    expect(screen.getByText("Groq key removed")).toBeTruthy();
  });
});

describe("home screen", () => {
  it("reads the figures again when a batch run ends", async () => {
    host.handlers.get_usage_status = async () => ({ minutes_transcribed_this_month: 0, active_days: 1 });
    host.handlers.get_usage_history = async () => [];
    const view = render(
      <Stack>
        <HomePage onOpenProjects={() => {}} onOpenProject={() => {}} onNewProject={() => {}} onBatch={() => {}} batchRunning={false} />
      </Stack>,
    );
    await act(async () => {});
    expect(calls("get_usage_status")).toHaveLength(1);
    expect(calls("get_usage_history")[0][1]).toEqual({ days: 30 });
    expect(screen.getByText(/1 active day$/)).toBeTruthy();
    expect(screen.getByText("No activity recorded yet.", { exact: false })).toBeTruthy();
    const rerender = (running: boolean) =>
      view.rerender(
        <Stack>
          <HomePage onOpenProjects={() => {}} onOpenProject={() => {}} onNewProject={() => {}} onBatch={() => {}} batchRunning={running} />
        </Stack>,
      );
    await act(async () => rerender(true));
    expect(calls("get_usage_status")).toHaveLength(1);
    await act(async () => rerender(false));
    expect(calls("get_usage_status")).toHaveLength(2);
  });
});

describe("first-run guide", () => {
  it("downloads a model, follows its progress and marks onboarding done on close", async () => {
    let finish!: () => void;
    host.handlers.get_installed_models = async () => [];
    host.handlers.download_whisper_model = () => new Promise((resolve) => (finish = () => resolve("ok")));
    const closed = vi.fn();
    render(
      <Stack>
        <Onboarding onClose={closed} />
      </Stack>,
    );
    await act(async () => {});
    fireEvent.click(screen.getByText("Transcription", { selector: "strong" }));
    // Going on without an engine is offered, but the accent stays on the chosen model's Download,
    // and the step is numbered once, by the guide's own count.
    const onward = () => document.querySelector(".onboarding-foot .btn:last-child") as HTMLElement;
    expect(onward().textContent).toBe("Continue without it ");
    expect(onward().className).toBe("btn outline");
    expect(document.querySelector(".model-row .btn.accent")?.textContent).toBe("Download");
    expect(document.querySelector(".onboarding-foot .step-count")?.textContent).toBe("4 / 6");
    expect(document.querySelector(".onboarding-body")?.textContent).not.toMatch(/\d of \d/);
    const large = screen.getByText("Large V3 Turbo").closest(".model-row") as HTMLElement;
    await act(async () => fireEvent.click(within(large).getByText("Download")));
    expect(JSON.parse(localStorage.getItem("lirvane_settings")!).whisperModel).toBe("large-v3-turbo");
    act(() => host.listeners.get("model-download-progress")!({ event: "", payload: { model: "other", progress: 37 } }));
    expect(within(large).getByText("37%")).toBeTruthy();
    const base = screen.getByText("Base").closest(".model-row") as HTMLElement;
    expect((within(base).getByText("Download") as HTMLButtonElement).disabled).toBe(true);
    host.handlers.get_installed_models = async () => [{ name: "large-v3-turbo", is_installed: true }];
    await act(async () => finish());
    expect(screen.getByText("Large V3 Turbo downloaded — ready to transcribe offline")).toBeTruthy();
    expect(screen.getByText("Continue", { exact: false, selector: ".onboarding-foot button" })).toBeTruthy();
    expect(onward().className).toBe("btn accent");
    fireEvent.click(screen.getByLabelText("Skip setup"));
    expect(closed).toHaveBeenCalledTimes(1);
  });
});
