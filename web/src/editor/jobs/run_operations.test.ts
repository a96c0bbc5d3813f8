import { beforeEach, describe, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({
  picked: null as string | null | Error,
  existing: [] as string[],
  written: [] as [string, string][],
  writeError: null as string | null,
  dialogs: [] as unknown[],
  // Linked folders of the fake file system: link -> target.
  links: {} as Record<string, string>,
  resolved: [] as string[],
}));

vi.mock("../../bridge/desktop", () => ({
  saveDialog: async (options: unknown) => {
    host.dialogs.push(options);
    if (host.picked instanceof Error) throw host.picked.message;
    return host.picked;
  },
  exists: async (path: string) => host.existing.includes(path),
  // As the host resolves: absolute paths only, a linked folder replaced by its target.
  canonicalPath: async (path: string) => {
    host.resolved.push(path);
    if (!path.startsWith("/")) throw `The path to resolve is not absolute: ${path}`;
    for (const [link, target] of Object.entries(host.links)) {
      if (path === link || path.startsWith(`${link}/`)) return target + path.slice(link.length);
    }
    return path;
  },
  writeTextFile: async (path: string, text: string) => {
    if (host.writeError) throw host.writeError;
    host.written.push([path, text]);
  },
}));

import { words_of } from "../../captions/test_words";
import { edit_state, video_info } from "../core/edit_fixture";
import { subtitle_plan } from "../core/operations";
import { choose_export_path, save_subtitles } from "./run_operations";

function reporter() {
  const seen: string[] = [];
  return { seen, success: (m: string) => seen.push(`ok: ${m}`), error: (m: string) => seen.push(`error: ${m}`) };
}

beforeEach(() => {
  host.picked = null;
  host.existing = [];
  host.written = [];
  host.writeError = null;
  host.dialogs = [];
  host.links = {};
  host.resolved = [];
});

const settings = { exportFormat: "mp4", exportQuality: "source", exportFolder: null };

describe("choosing the export path", () => {
  it("adds the extension, stores the folder and returns the final path", async () => {
    host.picked = "/out/clip";
    const update = vi.fn();
    const report = reporter();
    const path = await choose_export_path("/v/clip.mp4", settings, async () => true, update, report);
    expect(path).toBe("/out/clip.mp4");
    expect(update).toHaveBeenCalledWith({ exportFolder: "/out" });
    expect(host.dialogs).toEqual([
      { title: "Export MP4 video", defaultPath: "/v/clip_subtitled.mp4", filters: [{ name: "MP4 video", extensions: ["mp4"] }] },
    ]);
    expect(report.seen).toEqual([]);
  });

  it("asks before replacing a file the dialog did not ask about, and stops on no", async () => {
    host.picked = "/out/clip";
    host.existing = ["/out/clip.mp4"];
    const confirm = vi.fn(async () => false);
    const update = vi.fn();
    expect(await choose_export_path("/v/clip.mp4", settings, confirm, update, reporter())).toBeNull();
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title: 'Replace "clip.mp4"?', variant: "danger" }));
    expect(update).not.toHaveBeenCalled();
  });

  it.each([
    { picked: new Error("no portal"), message: "error: Could not open the save dialog: no portal" },
    { picked: "/v/clip", message: "error: Choose a different name — the export cannot replace its own source video." },
  ])("reports $message", async ({ picked, message }) => {
    host.picked = picked;
    const report = reporter();
    expect(await choose_export_path("/v/clip.mp4", settings, async () => true, vi.fn(), report)).toBeNull();
    expect(report.seen).toEqual([message]);
  });

  it.each([
    { name: "a linked folder's spelling of the source is refused", picked: "/link/clip", path: null, seen: ["error: Choose a different name — the export cannot replace its own source video."] },
    { name: "a name differing only in letter case is another file", picked: "/link/Clip", path: "/link/Clip.mp4", seen: [] },
    { name: "a name in another folder is another file", picked: "/elsewhere/clip", path: "/elsewhere/clip.mp4", seen: [] },
  ])("compares the host's canonical paths: $name", async ({ picked, path, seen }) => {
    host.links = { "/link": "/v" };
    host.picked = picked;
    const report = reporter();
    expect(await choose_export_path("/v/clip.mp4", settings, async () => true, vi.fn(), report)).toBe(path);
    expect(report.seen).toEqual(seen);
    // The final name (with its extension) and the source both went through the host.
    expect(host.resolved.sort()).toEqual([`${picked}.mp4`, "/v/clip.mp4"].sort());
  });

  it("a path the host cannot resolve is still compared in its folded spelling", async () => {
    host.picked = "v/../v/clip";
    const report = reporter();
    expect(await choose_export_path("v/clip.mp4", settings, async () => true, vi.fn(), report)).toBeNull();
    expect(report.seen).toEqual(["error: Choose a different name — the export cannot replace its own source video."]);
  });

  it("a closed dialog ends quietly", async () => {
    const report = reporter();
    expect(await choose_export_path("/v/clip.mp4", settings, async () => true, vi.fn(), report)).toBeNull();
    expect(report.seen).toEqual([]);
  });
});

describe("saving subtitles", () => {
  const plan = () => subtitle_plan("vtt", words_of("a b"), edit_state().style, video_info(), []);

  it("writes the text where the user chose and says so", async () => {
    host.picked = "/o/clip.vtt";
    const report = reporter();
    await save_subtitles(plan(), report);
    expect(host.written).toEqual([["/o/clip.vtt", plan().text]]);
    expect(host.dialogs).toEqual([{ defaultPath: "/media/clip.vtt", filters: [{ name: "WebVTT", extensions: ["vtt"] }] }]);
    expect(report.seen).toEqual(["ok: Subtitles saved to /o/clip.vtt"]);
  });

  it("a failed write names the format", async () => {
    host.picked = "/o/clip.vtt";
    host.writeError = "Permission denied (os error 13)";
    const report = reporter();
    await save_subtitles(plan(), report);
    expect(report.seen).toEqual(["error: WebVTT export failed: Permission denied (os error 13)"]);
  });

  it("a closed dialog writes nothing", async () => {
    const report = reporter();
    await save_subtitles(plan(), report);
    expect(host.written).toEqual([]);
    expect(report.seen).toEqual([]);
  });
});
