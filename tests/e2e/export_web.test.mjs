// The interface side of the export in the running app: the export worker through its host,
// caption batches that rebuild exactly the frames painted directly, and whole exports of a
// generated clip run by ExportSession through the bridge, checked with ffprobe and ffmpeg.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { launch, makeHome } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const web = path.join(root, "web");

// The probes are bundled here and injected into the page; they are not part of the interface.
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "export-web-"));
const bundle = (entry, format, file) => {
  execFileSync("npx", ["rolldown", entry, "--file", path.join(tmp, file), "--format", format, "--platform", "browser"],
    { cwd: web, stdio: "ignore" });
  return fs.readFileSync(path.join(tmp, file), "utf8");
};
const pageScript = bundle("src/export/probe/page_probe.ts", "iife", "page.js");
const workerScript = bundle("src/export/export_worker.ts", "esm", "worker.js");
const roundTripScript = bundle("src/export/probe/roundtrip_worker.ts", "esm", "roundtrip.js");

const home = makeHome();
let app;
let driver;

before(async () => {
  app = await launch(home);
  driver = app.driver;
  await driver.manage().setTimeouts({ script: 240000 });
  await driver.executeScript(pageScript);
});

after(async () => {
  await app?.close();
  home.remove();
  fs.rmSync(tmp, { recursive: true, force: true });
});

const probe = (method, ...args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => window.__exportProbe[arguments[0]](...Array.from(arguments).slice(1, -1)))
       .then(done, (e) => done({ probeError: String(e) }));`,
    method, ...args,
  ).then((r) => {
    if (r && r.probeError) throw new Error(r.probeError);
    return r;
  });

const word = (text, start, end) => ({ text, start, end, confidence: 1 });
const kinds = (r) => r.batches.map((b) => b.kinds.join(" ")).join(" | ");

describe("caption batches in the app's web view", () => {
  it("the export worker, through its host: an even band, batches in order, a font that fails named", async () => {
    const job = {
      words: [word("one", 0.2, 1.0), word("two", 1.0, 2.5)], style: {}, stageWidth: 540, stageHeight: 960,
      width: 270, height: 480, scale: 0.5, fps: 30, frames: 100,
    };
    const plain = await probe("hostRun", workerScript, job);
    assert.deepEqual(plain.ranges, [[0, 60, true], [60, 100, true]]);
    const missing = await driver.executeScript(
      "return window.__LIRVANE__.fileServer + '/' + encodeURIComponent(arguments[0])", path.join(home.dir, "none.ttf"));
    const r = await probe("hostRun", workerScript, { ...job, fonts: [{ family: "Nowhere Sans", url: missing }] });
    assert.deepEqual(r.band, plain.band);
    assert.equal(r.band.x % 2 + r.band.y % 2 + r.band.w % 2 + r.band.h % 2, 0, JSON.stringify(r.band));
    assert.deepEqual(r.ranges, [[0, 60, true], [60, 100, true]]);
    assert.deepEqual(r.failedFonts, ["Nowhere Sans"]);
    const none = await probe("hostRun", workerScript, { ...job, words: [] });
    assert.deepEqual([none.band, none.ranges], [null, []]);
  });

  it("200 frames rebuild exactly, with a still caption across a batch boundary", async () => {
    // "held" is one word alone in its caption from 1.5 s to 3 s: still across frame 60
    const words = [word("Make", 0.2, 0.6), word("every", 0.6, 1.0), word("word", 1.0, 1.4), word("held", 1.5, 3.0),
      word("count", 3.3, 6.0)];
    const r = await probe("roundTrip", roundTripScript, {
      words, style: { words_per_caption: 1, highlight_style: "pop" }, stageWidth: 540, stageHeight: 960,
      width: 540, height: 960, scale: 1, fps: 30, frames: 200,
    });
    assert.ok(r.band, "a band");
    assert.equal(r.frames, 200);
    assert.equal(r.mismatched, 0, `first differing frame ${r.first}: ${r.detail}; ${kinds(r)}`);
    assert.ok(r.painted > 100, `${r.painted} frames show a caption`);
    assert.deepEqual(r.batches.map((b) => [b.from, b.to]), [[0, 60], [60, 120], [120, 180], [180, 200]]);
    assert.ok(r.batches.every((b) => b.deflated), "batches are compressed");
    assert.match(r.batches[1].kinds[0], /^R\d+$/, `the second batch starts by repeating: ${kinds(r)}`);
    assert.equal(r.batches[0].kinds[0], "B6", kinds(r));
  });

  it("a batch of large changing patches is cut at 8 MiB and the next one goes on", async () => {
    // a word that pops every frame at a large size: each frame is a new, large patch
    const words = Array.from({ length: 40 }, (_, i) => word("WIDE", i * 0.1, i * 0.1 + 0.1));
    const r = await probe("roundTrip", roundTripScript, {
      words, style: { words_per_caption: 1, font_size: 260, highlight_style: "pop", position: "center" },
      stageWidth: 1920, stageHeight: 1080, width: 1920, height: 1080, scale: 1, fps: 30, frames: 120,
    });
    assert.equal(r.mismatched, 0, `first differing frame ${r.first}: ${r.detail}; ${kinds(r)}`);
    const cut = r.batches.find((b) => b.to - b.from < 60 && b.to < 120);
    assert.ok(cut, `no batch was cut: ${JSON.stringify(r.batches.map((b) => [b.from, b.to, b.raw]))}`);
    assert.ok(cut.raw >= 8 * 1024 * 1024, `cut at ${cut.raw} bytes`);
    assert.equal(r.batches[r.batches.indexOf(cut) + 1].from, cut.to);
  });
});
