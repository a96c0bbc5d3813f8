// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (args: Record<string, unknown>) => Promise<unknown>;
const host = vi.hoisted(() => ({ handlers: {} as Record<string, Handler>, calls: [] as [string, Record<string, unknown>][] }));

vi.mock("../bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    host.calls.push([cmd, args]);
    const handler = host.handlers[cmd];
    return handler ? handler(args) : Promise.reject(`no handler for ${cmd}`);
  },
  listen: async () => () => {},
  convertFileSrc: (p: string) => `file:${p}`,
}));

import { ProjectsProvider, useProjects, type ProjectsStore } from "./ProjectsProvider";

function entry(id: string, name: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    meta: { id, name, updatedAt: "2026-01-01T00:00:00.000Z", createdAt: "2026-01-01T00:00:00.000Z", ...extra },
    thumbnail_path: null,
    video_exists: true,
    size_bytes: 10,
  };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

let store: ProjectsStore;
function Probe() {
  store = useProjects();
  return null;
}

async function mount() {
  render(
    <ProjectsProvider>
      <Probe />
    </ProjectsProvider>,
  );
  await act(async () => {});
}

beforeEach(() => {
  host.handlers = { list_projects: async () => [entry("a", "Alpha"), entry("b", "Beta")] };
  host.calls = [];
});
afterEach(cleanup);

describe("project library", () => {
  it("keeps the newest of two overlapping list requests", async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const answers = [first.promise, second.promise];
    host.handlers.list_projects = () => answers.shift()!;
    render(
      <ProjectsProvider>
        <Probe />
      </ProjectsProvider>,
    );
    let reloading!: Promise<void>;
    act(() => {
      reloading = store.reload();
    });
    await act(async () => second.resolve([entry("new", "Newer")]));
    await act(async () => reloading);
    expect(store.isLoading).toBe(false);
    await act(async () => first.resolve([entry("old", "Older")]));
    expect(store.projects.map((p) => p.id)).toEqual(["new"]);
    expect(store.totalBytes).toBe(10);
  });

  it("puts a saved project in front and adds an unknown one with size 0", async () => {
    host.handlers.write_project = async () => null;
    await mount();
    const saved = store.projects[1];
    await act(async () => {
      await store.saveProject({ ...store.createProject().data, id: "b" }, saved.meta);
    });
    expect(store.projects.map((p) => p.id)).toEqual(["b", "a"]);
    const fresh = store.createProject();
    await act(async () => {
      await store.saveProject(fresh.data, fresh.meta);
    });
    expect(store.projects[0]).toMatchObject({ id: fresh.meta.id, size_bytes: 0, video_exists: true, thumbnail_path: null });
    const write = host.calls.find(([cmd]) => cmd === "write_project")!;
    expect(Object.keys(write[1])).toEqual(["id", "meta", "data"]);
  });

  it("keeps the rebuilt-summary mark until the project is saved or renamed", async () => {
    host.handlers.list_projects = async () => [
      { ...entry("a", "Alpha"), summary_rebuilt: true },
      { ...entry("b", "Beta"), summary_rebuilt: true },
      entry("c", "Gamma"),
    ];
    host.handlers.write_project = async () => null;
    host.handlers.read_project = async () => ({ words: [] });
    await mount();
    expect(store.projects.map((p) => p.summary_rebuilt)).toEqual([true, true, false]);
    await act(async () => {
      await store.saveProject({ ...store.createProject().data, id: "a" }, store.projects[0].meta);
      await store.renameProject("b", "Beta two");
    });
    expect(store.projects.map((p) => [p.id, p.summary_rebuilt])).toEqual([
      ["a", false],
      ["b", false],
      ["c", false],
    ]);
  });

  it("leaves the list alone when a save is refused", async () => {
    host.handlers.write_project = async () => Promise.reject("Could not create the project folder: denied");
    await mount();
    const p = store.createProject();
    await expect(store.saveProject(p.data, p.meta)).rejects.toBe("Could not create the project folder: denied");
    expect(store.projects.map((e) => e.id)).toEqual(["a", "b"]);
  });

  it("renames in place and ignores blank or unknown renames", async () => {
    host.handlers.read_project = async () => ({ stored: true });
    host.handlers.write_project = async () => null;
    await mount();
    await act(async () => store.renameProject("b", "  Gamma  "));
    expect(store.projects.map((p) => [p.id, p.meta.name])).toEqual([
      ["a", "Alpha"],
      ["b", "Gamma"],
    ]);
    const write = host.calls.find(([cmd]) => cmd === "write_project")!;
    expect(write[1].data).toEqual({ stored: true });
    const writes = host.calls.length;
    await act(async () => store.renameProject("a", "   "));
    await act(async () => store.renameProject("zzz", "Name"));
    expect(host.calls.length).toBe(writes);
  });

  it("duplicates with a copy name, fresh times and a thumbnail copy whose failure is ignored", async () => {
    host.handlers.read_project = async () => ({ id: "a", words: [] });
    host.handlers.write_project = async () => null;
    host.handlers.copy_project_thumbnail = async () => Promise.reject("no thumbnail");
    await mount();
    let id = "";
    await act(async () => {
      id = await store.duplicateProject("a");
    });
    const write = host.calls.find(([cmd]) => cmd === "write_project")!;
    const meta = write[1].meta as Record<string, unknown>;
    expect(write[1].id).toBe(id);
    expect(meta.name).toBe("Alpha copy");
    expect(meta.createdAt).not.toBe("2026-01-01T00:00:00.000Z");
    expect((write[1].data as Record<string, unknown>).id).toBe(id);
    expect(host.calls.filter(([cmd]) => cmd === "list_projects").length).toBe(2);
    await expect(store.duplicateProject("gone")).rejects.toThrow("That project is no longer in the library");
  });

  it("reloads the list before making up a summary for an unlisted project", async () => {
    host.handlers.read_project = async () => ({ words: [] });
    await mount();
    host.handlers.list_projects = async () => [entry("a", "Alpha"), entry("late", "Added elsewhere")];
    let loaded!: Awaited<ReturnType<ProjectsStore["loadProject"]>>;
    await act(async () => {
      loaded = await store.loadProject("late");
    });
    expect(loaded.meta.name).toBe("Added elsewhere");
    expect(loaded.data.id).toBe("late");
    await act(async () => {
      loaded = await store.loadProject("nowhere");
    });
    expect(loaded.meta.name).toBe("Untitled project");
  });

  it("stores a captured thumbnail on the entry", async () => {
    host.handlers.capture_project_thumbnail = async () => "/data/projects/a/thumb.jpg";
    await mount();
    await act(async () => store.captureThumbnail("a", "/v.mp4", 1.5));
    expect(store.projects[0].thumbnail_path).toBe("/data/projects/a/thumb.jpg");
    expect(host.calls.at(-1)).toEqual(["capture_project_thumbnail", { id: "a", videoPath: "/v.mp4", timeSeconds: 1.5 }]);
  });
});
