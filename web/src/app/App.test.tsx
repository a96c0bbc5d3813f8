// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (args: Record<string, unknown>) => Promise<unknown>;
const host = vi.hoisted(() => ({ handlers: {} as Record<string, Handler>, calls: [] as string[] }));
vi.mock("../bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    host.calls.push(cmd);
    const handler = host.handlers[cmd];
    return handler ? handler(args) : Promise.reject(`no handler for ${cmd}`);
  },
  listen: async () => () => {},
  convertFileSrc: (p: string) => p,
}));

import { App } from "./App";
import { ProjectsProvider } from "../project/ProjectsProvider";
import { SettingsProvider } from "../shell/settings/SettingsProvider";
import { ToastProvider } from "../shell/toast";
import { ConfirmProvider } from "../shell/confirm";
import type { BatchScreenProps, EditorProps } from "../shell/screen_props";
import { default_screens, type Screens } from "./screens";

function FakeEditor({ project, isActive, onExit, onOpenSettings }: EditorProps) {
  const [edits, setEdits] = useState(0);
  return (
    <div data-testid="editor" data-active={String(isActive)}>
      <span>editing {project.meta.name}</span>
      <button onClick={() => setEdits((n) => n + 1)}>edit</button>
      <span data-testid="edits">{edits}</span>
      <button onClick={onOpenSettings}>go settings</button>
      <button onClick={onExit}>leave</button>
    </div>
  );
}

function FakeBatch({ isActive, onExit, onRunningChange, onOpenSettings }: BatchScreenProps) {
  return (
    <div data-testid="batch" data-active={String(isActive)}>
      <button onClick={onOpenSettings}>settings from batch</button>
      <button onClick={() => onRunningChange(true)}>start run</button>
      <button onClick={() => onRunningChange(false)}>end run</button>
      <button onClick={onExit}>close batch</button>
    </div>
  );
}

const screens: Screens = {
  ...default_screens,
  HomePage: ({ onNewProject }) => <button onClick={() => onNewProject()}>new from home</button>,
  ProjectsPage: ({ onOpenProject }) => <button onClick={() => onOpenProject("p1")}>open p1</button>,
  Editor: FakeEditor,
  BatchScreen: FakeBatch,
};

function mount() {
  return render(
    <ToastProvider>
      <ConfirmProvider>
        <SettingsProvider>
          <ProjectsProvider>
            <App screens={screens} />
          </ProjectsProvider>
        </SettingsProvider>
      </ConfirmProvider>
    </ToastProvider>,
  );
}

beforeEach(() => {
  localStorage.setItem("lirvane_onboarded", "1");
  window.matchMedia = (() => ({ matches: false })) as unknown as typeof window.matchMedia;
  host.calls = [];
  host.handlers = {
    list_projects: async () => [
      { id: "p1", meta: { id: "p1", name: "First" }, thumbnail_path: null, video_exists: true, size_bytes: 0 },
    ],
    read_project: async () => ({ words: [] }),
  };
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const nav = (label: string) => fireEvent.click(screen.getByText(label, { selector: ".nav-label" }));

describe("application shell", () => {
  it("keeps a hidden editor's state while another screen is shown", async () => {
    mount();
    await act(async () => {});
    nav("Projects");
    await act(async () => fireEvent.click(screen.getByText("open p1")));
    expect(screen.getByText("editing First")).toBeTruthy();
    fireEvent.click(screen.getByText("edit"));
    fireEvent.click(screen.getByText("go settings"));
    expect(screen.getByTestId("editor").closest(".route-host")!.hasAttribute("hidden")).toBe(true);
    expect(screen.getByText("Back to editing")).toBeTruthy();
    fireEvent.click(screen.getByText("Back to editing"));
    expect(screen.getByTestId("edits").textContent).toBe("1");
    expect(screen.getByTestId("editor").dataset.active).toBe("true");
  });

  it("opens the project that is already open without reading it again", async () => {
    mount();
    await act(async () => {});
    nav("Projects");
    await act(async () => fireEvent.click(screen.getByText("open p1")));
    fireEvent.click(screen.getByText("go settings"));
    nav("Projects");
    const reads = host.calls.filter((c) => c === "read_project").length;
    await act(async () => fireEvent.click(screen.getByText("open p1")));
    expect(host.calls.filter((c) => c === "read_project").length).toBe(reads);
    expect(screen.getByTestId("editor").dataset.active).toBe("true");
  });

  it("reports a project that cannot be opened and stays", async () => {
    host.handlers.read_project = async () => Promise.reject("This project's file is missing");
    mount();
    await act(async () => {});
    nav("Projects");
    await act(async () => fireEvent.click(screen.getByText("open p1")));
    expect(screen.getByText("Could not open that project: This project's file is missing")).toBeTruthy();
    expect(screen.queryByTestId("editor")).toBeNull();
  });

  it("replaces the open editor with a new project", async () => {
    mount();
    await act(async () => {});
    nav("Projects");
    await act(async () => fireEvent.click(screen.getByText("open p1")));
    fireEvent.click(screen.getByText("edit"));
    fireEvent.click(screen.getByText("leave"));
    expect(screen.queryByTestId("editor")).toBeNull();
    nav("Home");
    fireEvent.click(screen.getByText("new from home"));
    expect(screen.getByText("editing Untitled project")).toBeTruthy();
    expect(screen.getByTestId("edits").textContent).toBe("0");
  });

  it("labels the batch entry by the batch screen's state", async () => {
    mount();
    await act(async () => {});
    const badge = () => document.querySelector(".nav-badge")?.textContent ?? null;
    expect(badge()).toBeNull();
    nav("Batch");
    expect(screen.getByTestId("batch").dataset.active).toBe("true");
    fireEvent.click(screen.getByText("start run"));
    fireEvent.click(screen.getByText("settings from batch"));
    expect(badge()).toBe("Running…");
    expect(screen.getByTestId("batch").dataset.active).toBe("false");
    // The hidden batch screen keeps running and reports the end of its run.
    fireEvent.click(screen.getByText("end run"));
    expect(badge()).toBe("Open");
    fireEvent.click(screen.getByText("close batch"));
    expect(badge()).toBeNull();
  });

  it("switches the theme and stores it", async () => {
    mount();
    await act(async () => {});
    expect(document.documentElement.dataset.theme).toBe("light");
    fireEvent.click(screen.getByLabelText("Toggle theme"));
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(localStorage.getItem("lirvane_theme")).toBe("dark");
    expect(screen.getByTitle("Switch to light theme")).toBeTruthy();
  });
});
