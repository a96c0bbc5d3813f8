import { beforeEach, describe, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({ calls: [] as [string, unknown][], fail: false }));
vi.mock("../../bridge", () => ({
  invoke: async (command: string, args: unknown) => {
    host.calls.push([command, args]);
    if (host.fail) throw "usage file locked";
  },
}));

import { words_of } from "../../captions/test_words";
import type { ExportOptions, ExportRecord } from "../../export";
import { edit_state, video_info } from "../core/edit_fixture";
import { run_export } from "./run_export";

beforeEach(() => {
  host.calls = [];
  host.fail = false;
});

function hooks() {
  const jobs: (ExportRecord | null)[] = [];
  const progress: number[] = [];
  const exported: string[] = [];
  let t = 1_000;
  return {
    jobs,
    progress,
    exported,
    onJob: (j: ExportRecord | null) => jobs.push(j),
    onProgress: (p: number) => progress.push(p),
    onExported: (at: string) => exported.push(at),
    now: () => (t += 500),
  };
}

const options = {
  videoInfo: video_info(),
  words: words_of("a b"),
  style: edit_state().style,
  outputPath: "/o/clip.mp4",
  quality: "source",
  format: "mp4" as const,
  cuts: [],
  audioFile: null,
  bleeps: [],
};

describe("an export run", () => {
  it("succeeds: progress to 100, the job done with its time, the export date and the usage record", async () => {
    const h = hooks();
    const session = {
      export: vi.fn(async (o: ExportOptions) => {
        o.onProgress({ percent: 40 });
        return o.outputPath;
      }),
    };
    await run_export(session, options, "mp4", 10, h);
    expect(session.export).toHaveBeenCalledWith(expect.objectContaining({ outputPath: "/o/clip.mp4", quality: "source" }));
    expect(h.progress).toEqual([0, 40, 100]);
    expect(h.jobs).toEqual([
      { phase: "rendering", outputPath: "/o/clip.mp4", format: "mp4", startedAt: 1500 },
      { phase: "done", outputPath: "/o/clip.mp4", format: "mp4", startedAt: 1500, finishedAt: 2000 },
    ]);
    expect(h.exported).toEqual([new Date(2000).toISOString()]);
    expect(host.calls).toEqual([["record_export", { durationSecs: 10 }]]);
  });

  it("a failing usage record leaves the export done", async () => {
    host.fail = true;
    const h = hooks();
    await run_export({ export: async () => "ok" }, options, "mp4", 10, h);
    await Promise.resolve();
    expect(h.jobs[h.jobs.length - 1]?.phase).toBe("done");
    expect(h.exported.length).toBe(1);
  });

  it.each([
    { error: new Error("Export cancelled"), last: null },
    { error: new Error("FFmpeg exited with code 1"), last: "FFmpeg exited with code 1" },
    { error: "plain rejection", last: "plain rejection" },
  ])("a failure $error ends with $last", async ({ error, last }) => {
    const h = hooks();
    await run_export({ export: async () => Promise.reject(error) }, options, "webm", 10, h);
    const final = h.jobs[h.jobs.length - 1];
    if (last === null) expect(final).toBeNull();
    else expect(final).toMatchObject({ phase: "error", message: last, format: "webm" });
    expect(h.exported).toEqual([]);
    expect(host.calls).toEqual([]);
  });

  it("a warning before the frames is kept on the job", async () => {
    const h = hooks();
    await run_export(
      {
        export: async (o: ExportOptions) => {
          o.onWarning?.("fonts missing");
          throw new Error("Export cancelled");
        },
      },
      options,
      "mp4",
      10,
      h,
    );
    expect(h.jobs[1]).toMatchObject({ phase: "rendering", warning: "fonts missing" });
  });
});
