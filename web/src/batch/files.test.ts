import { describe, expect, it, vi } from "vitest";
import { clip } from "./test_support";

const probe = vi.hoisted(() => ({ fail: new Set<string>() }));
vi.mock("../bridge", () => ({
  invoke: async (command: string, args: { path: string }) => {
    if (command !== "get_video_info") throw `unexpected ${command}`;
    if (probe.fail.has(args.path)) throw "FFprobe failed";
    return { path: args.path, filename: args.path.split("/").pop(), width: 640, height: 360, duration: 4, file_size_mb: 1, fps: 25, codec: "h264", audio_only: false, has_audio: true };
  },
  listen: async () => () => {},
}));

import { new_batch_files, read_batch_file } from "./files";
import { new_batch_file } from "./runner";

describe("adding files to a batch", () => {
  it.each<[string, string[], string[], string[], boolean]>([
    ["media files are added in order", [], ["/v/a.mp4", "/v/b.MP3", "/v/c.webm"], ["/v/a.mp4", "/v/b.MP3", "/v/c.webm"], false],
    ["other files are left out with a warning", [], ["/v/a.mp4", "/v/notes.txt", "/v/noext"], ["/v/a.mp4"], true],
    ["a path already listed is skipped", ["/v/a.mp4"], ["/v/a.mp4", "/v/b.mp4"], ["/v/b.mp4"], false],
    ["a path given twice is added once", [], ["/v/a.mp4", "/v/a.mp4"], ["/v/a.mp4"], false],
    ["paths that differ in case are different files", ["/v/Clip.mp4"], ["/v/clip.mp4"], ["/v/clip.mp4"], false],
  ])("%s", (_name, existing, paths, added, leftOut) => {
    const result = new_batch_files(existing.map((p) => new_batch_file(p)), paths);
    expect(result.added.map((f) => f.path)).toEqual(added);
    expect(result.leftOut).toBe(leftOut);
    for (const f of result.added) expect(f).toMatchObject({ status: "reading", info: null, progress: 0, name: f.path.split("/").pop() });
  });

  it("gives every new file its own id", () => {
    const { added } = new_batch_files([], ["/v/a.mp4", "/v/b.mp4", "/v/c.mp4"]);
    expect(new Set(added.map((f) => f.id)).size).toBe(3);
    expect(added.every((f) => /^f[0-9a-z]+$/.test(f.id))).toBe(true);
  });
});

describe("reading a file's information", () => {
  it("makes a readable file ready with its information", async () => {
    const patch = await read_batch_file(new_batch_file("/v/a.mp4"));
    expect(patch).toEqual({ info: clip("/v/a.mp4", { width: 640, height: 360, duration: 4, file_size_mb: 1, fps: 25 }), status: "ready", error: undefined });
  });

  it("marks a file that cannot be probed unreadable with the error text", async () => {
    probe.fail.add("/v/broken.mp4");
    expect(await read_batch_file(new_batch_file("/v/broken.mp4"))).toEqual({ info: null, status: "unreadable", error: "FFprobe failed" });
  });
});
