// The interface side of the export in the running app, driven through WebKitWebDriver:
// 1. the caption pipeline (compose, paint, read back, encode, compress) of a 1080p clip at 30 fps
//    with the "pop" template in a worker, against the plain paint loop over the same rectangles;
// 2. the whole export of a generated clip through ExportSession and the native job, against FFmpeg
//    encoding the same source without captions with the export's own encoder settings.
import { execFileSync } from "node:child_process";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { driverCall, freePort } from "./webdriver.mjs";

const [app, scripts] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(scripts, name), "utf8");
const seconds = Number(process.env.EXPORT_BENCH_SECONDS ?? 60);
const fps = 30;
const [W, H] = [1920, 1080];

const texts = ["every", "word", "you", "say", "shows", "up", "right", "on", "time", "here"];
const words = Array.from({ length: Math.floor(seconds / 0.4) }, (_, i) =>
  ({ text: texts[i % texts.length], start: i * 0.4, end: i * 0.4 + 0.38, confidence: 1 }));
const style = { highlight_style: "pop" };

const home = fs.mkdtempSync(path.join(os.tmpdir(), "lirvane-export-bench-"));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_CACHE_HOME: path.join(home, "cache") };
const port = await freePort();
const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore", env, detached: true });
const call = driverCall(`http://127.0.0.1:${port}`, { tries: 100, delayMs: 50 });

const ffmpeg = (...args) => execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
const timed = (f) => {
  const t = performance.now();
  f();
  return performance.now() - t;
};

let session;
try {
  session = (await call("POST", "/session", { capabilities: { alwaysMatch: { browserName: "lirvane",
    "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } } } })).sessionId;
  for (;;) {
    const state = await call("POST", `/session/${session}/execute/sync`, { script: "return document.readyState", args: [] });
    if (state === "complete") break;
    await new Promise((r) => setTimeout(r, 50));
  }
  await call("POST", `/session/${session}/timeouts`, { script: 3600000 });
  await call("POST", `/session/${session}/execute/sync`, { script: read("page.js"), args: [] });
  const probe = async (method, ...args) => {
    const r = await call("POST", `/session/${session}/execute/async`, { script: `const done = arguments[arguments.length - 1];
      window.__exportProbe[arguments[0]](...Array.from(arguments).slice(1, -1)).then(done, (e) => done({ error: String(e) }));`,
    args: [method, ...args] });
    if (r?.error || r?.probeError) throw new Error(r.error ?? r.probeError);
    return r;
  };

  const frames = seconds * fps;
  const p = await probe("runWorker", read("pipeline.js"), { words, style, width: W, height: H, fps, frames });
  const pipelineFps = frames / (p.pipelineMs / 1000);
  const referenceFps = frames / (p.referenceMs / 1000);
  console.log(`caption pipeline, ${seconds} s of ${W}x${H} at ${fps} fps with "pop": ${p.patches} of ${frames} frames drawn, ` +
    `${(p.rawBytes / 1048576).toFixed(1)} MiB of records sent as ${(p.sent / 1048576).toFixed(1)} MiB`);
  console.log(`  pipeline (compose, paint, read back, encode, compress): ${pipelineFps.toFixed(1)} frames/s`);
  const share = (ms) => `${((100 * ms) / p.pipelineMs).toFixed(0)} %`;
  console.log(`    of which band search ${share(p.bandMs)}, painting ${share(p.paintMs)}, compression ${share(p.compressMs)}`);
  console.log(`  reference (clearRect + strokeText + fillText + getImageData of the same rectangles): ${referenceFps.toFixed(1)} frames/s`);
  console.log(`  ratio pipeline / reference frame rate: ${(pipelineFps / referenceFps).toFixed(2)}`);

  const clip = path.join(home, "source.mp4");
  ffmpeg("-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=${fps}`, "-f", "lavfi", "-i", "sine=frequency=440",
    "-t", String(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", clip);
  const out = path.join(home, "captioned.mp4");
  const e = await probe("exportClip", read("worker.js"), { videoPath: clip, outputPath: out, words, style, format: "mp4" });
  if (e.error) throw new Error(e.error);
  // the export's settings for an mp4 on the CPU encoder; its sound is copied
  const plainMs = timed(() => ffmpeg("-i", clip, "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p",
    "-c:a", "copy", path.join(home, "plain.mp4")));
  console.log(`whole export of ${seconds} s of ${W}x${H} at ${fps} fps with captions: ${(e.ms / 1000).toFixed(1)} s`);
  console.log(`  FFmpeg alone, same source, no captions (libx264 medium crf 23): ${(plainMs / 1000).toFixed(1)} s`);
  console.log(`  ratio export / FFmpeg time: ${(e.ms / plainMs).toFixed(2)}`);
} finally {
  if (session) await call("DELETE", `/session/${session}`).catch(() => {});
  try { process.kill(-driver.pid, "SIGKILL"); } catch {}
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}
