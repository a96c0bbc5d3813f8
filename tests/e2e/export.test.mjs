// The video export driven through the channel of the running app: caption batches sent as
// raw bodies, the output checked with ffprobe; a reloaded page stops its exports.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { chooseFolders, inPage, launch, makeHome } from "./harness.mjs";

const CALL = `const [name, body] = args;
  const res = await fetch("/__ipc/" + encodeURIComponent(name),
    { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  return { status: res.status, text: await res.text() };`;

// Sends one batch: a patch filling the band with one colour, then `repeat` more frames.
const FRAMES = `const [job, band, rgba, repeat] = args;
  const n = band.w * band.h * 4;
  const bytes = new Uint8Array(17 + n + 5);
  const view = new DataView(bytes.buffer);
  bytes[0] = 2;
  [band.x, band.y, band.w, band.h].forEach((v, i) => view.setUint32(1 + 4 * i, v, true));
  for (let i = 0; i < n; i += 4) bytes.set(rgba, 17 + i);
  bytes[17 + n] = 1;
  view.setUint32(18 + n, repeat, true);
  const res = await fetch("/__ipc/export_stream_frames",
    { method: "POST", headers: { "x-job": job, "Content-Type": "application/octet-stream" }, body: bytes.buffer });
  return { status: res.status, text: await res.text() };`;

async function call(driver, name, body) {
  const out = await inPage(driver, CALL, name, body);
  return { status: out.status, body: JSON.parse(out.text) };
}

function probe(file, entries) {
  return execFileSync("ffprobe", ["-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
    entries, "-of", "default=noprint_wrappers=1:nokey=1", file]).toString().trim();
}

describe("video export in the window", () => {
  const home = makeHome();
  const band = { x: 0, y: 180, w: 320, h: 60 };
  let app;
  let clip;
  before(async () => {
    clip = join(home.dir, "clip.mp4");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-f", "lavfi", "-i", "sine=frequency=440",
      "-t", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", clip]);
    // The outputs go into the test's folder, chosen as an output folder.
    chooseFolders(home, home.dir);
    app = await launch(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("exports a captioned mp4 from raw caption batches", async () => {
    const output = join(home.dir, "captioned.mp4");
    const start = await call(app.driver, "export_stream_start",
      { videoPath: clip, outputPath: output, fps: 10, band });
    assert.equal(start.status, 200, JSON.stringify(start.body));
    const job = start.body;
    for (const rgba of [[255, 0, 0, 255], [0, 0, 255, 255]]) {
      const sent = await inPage(app.driver, FRAMES, job, band, rgba, 9);
      assert.equal(sent.status, 200, sent.text);
      assert.equal(sent.text, "null");
    }
    const done = await call(app.driver, "export_stream_finish", { job });
    assert.deepEqual(done, { status: 200, body: output });
    assert.equal(probe(output, "stream=width,height,pix_fmt,nb_read_frames"), "320\n240\nyuv420p\n20");
    const again = await call(app.driver, "export_stream_finish", { job });
    assert.deepEqual(again, { status: 400, body: "This export is not running." });
  });

  it("renders captions alone as ProRes, WebM with alpha and a PNG sequence", async () => {
    const small = { x: 0, y: 60, w: 160, h: 30 };
    const cases = [
      ["prores", "captions.mov", "yuva444p12le"],  // FFmpeg decodes ProRes 4444 at 12 bits
      ["webm", "captions.webm", "yuv420p"],
      ["png", "captions_png", "rgba"],
    ];
    for (const [format, name, pixFmt] of cases) {
      const output = join(home.dir, name);
      const start = await call(app.driver, "export_stream_start", {
        videoPath: clip, outputPath: output, fps: 10, outWidth: 160, outHeight: 90, band: small, format,
        keep: [[0, 0.5]],
      });
      assert.equal(start.status, 200, JSON.stringify(start.body));
      const sent = await inPage(app.driver, FRAMES, start.body, small, [255, 255, 255, 200], 4);
      assert.equal(sent.status, 200, sent.text);
      const done = await call(app.driver, "export_stream_finish", { job: start.body });
      assert.deepEqual(done, { status: 200, body: output }, format);
      if (format === "png") {
        assert.deepEqual(readdirSync(output).sort(), ["000001.png", "000002.png", "000003.png", "000004.png",
          "000005.png"]);
        assert.equal(probe(join(output, "000005.png"), "stream=width,height,pix_fmt"), "160\n90\n" + pixFmt);
      } else {
        assert.equal(probe(output, "stream=width,height,pix_fmt,nb_read_frames"), "160\n90\n" + pixFmt + "\n5");
      }
      if (format === "webm") assert.equal(probe(output, "stream_tags=alpha_mode"), "1");
    }
  });

  it("stops a running export when the page reloads", async () => {
    const output = join(home.dir, "reloaded.mp4");
    const start = await call(app.driver, "export_stream_start",
      { videoPath: clip, outputPath: output, fps: 10, band });
    assert.equal(start.status, 200, JSON.stringify(start.body));
    const job = start.body;
    const partial = () => readdirSync(home.dir).filter((n) => n.includes(".part-" + job.slice(0, 8)));
    assert.ok(partial().length > 0, "the export's graph file is there while it runs");
    await app.driver.navigate().refresh();
    await app.driver.wait(async () => (await app.driver.executeScript("return document.readyState")) === "complete",
      60000);
    await app.driver.wait(async () => partial().length === 0, 60000, "the partial files are removed");
    const finish = await call(app.driver, "export_stream_finish", { job });
    assert.deepEqual(finish, { status: 400, body: "This export is not running." });
    assert.equal(existsSync(output), false);
  });
});
