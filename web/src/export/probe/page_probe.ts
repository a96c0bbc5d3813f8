// Test-only page script: the export worker driven through its host.
import { default_caption_style, type CaptionStyle } from "../../captions";
import type { RenderJob } from "../frame_source";
import { worker_frame_source, type WorkerLike } from "../hosts";

/** The export worker through its host: the band and the frame ranges of every batch. */
async function hostRun(spec: Omit<RenderJob, "style"> & { style: Partial<CaptionStyle> }) {
  const job: RenderJob = { ...spec, style: { ...default_caption_style, ...spec.style } as CaptionStyle };
  const worker = new Worker("/worker.js", { type: "module" });
  const host = await worker_frame_source(worker as unknown as WorkerLike, job, (spec as { fonts?: { family: string; url: string }[] }).fonts ?? []);
  try {
    const ranges: [number, number, boolean][] = [];
    if (host.band) {
      let upTo = 60;
      for (;;) {
        const b = await host.batch(upTo);
        ranges.push([b.from, b.to, b.deflated]);
        if (b.to >= job.frames) break;
        upTo = b.to + 60;
      }
    }
    return { band: host.band, failedFonts: host.failedFonts, ranges };
  } finally {
    host.close();
  }
}

(window as unknown as { __exportProbe: unknown }).__exportProbe = { hostRun };
