// The interface side of the export in the running app: the export worker through its host,
// caption batches that rebuild exactly the frames painted directly, the editor's preview showing
// the pixels the export draws, and whole exports of a generated clip run by ExportSession
// through the bridge, checked with ffprobe and ffmpeg.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { bundleProbe, chooseFolders, launch, makeHome, pageProbe } from "./harness.mjs";


// The probes are bundled here and injected into the page; they are not part of the interface.
const pageScript = bundleProbe("src/export/probe/page_probe.ts", "iife");
const workerScript = bundleProbe("src/export/export_worker.ts", "esm");
const roundTripScript = bundleProbe("src/export/probe/roundtrip_worker.ts", "esm");

const home = makeHome();
let app;
let driver;
let probe;

before(async () => {
  // The outputs go into the test's folder, chosen as an output folder.
  chooseFolders(home, home.dir);
  app = await launch(home);
  driver = app.driver;
  probe = pageProbe(driver, "__exportProbe");
  await driver.manage().setTimeouts({ script: 240000 });
  await driver.executeScript(pageScript);
});

after(async () => {
  await app?.close();
  home.remove();
});

const word = (text, start, end) => ({ text, start, end, confidence: 1 });

/** A font whose file the app's file server does not have. */
const missingFont = async () => ({
  family: "Nowhere Sans",
  url: await driver.executeScript(
    "return window.__LIRVANE__.fileServer + '/' + encodeURIComponent(arguments[0])", path.join(home.dir, "none.ttf")),
});
const kinds = (r) => r.batches.map((b) => b.kinds.join(" ")).join(" | ");

describe("caption batches in the app's web view", () => {
  it("the export worker, through its host: an even band, batches in order, a font that fails named", async () => {
    const job = {
      words: [word("one", 0.2, 1.0), word("two", 1.0, 2.5)], style: {}, stageWidth: 540, stageHeight: 960,
      width: 270, height: 480, scale: 0.5, fps: 30, frames: 100,
    };
    const plain = await probe("hostRun", workerScript, job);
    assert.deepEqual(plain.ranges, [[0, 60, true], [60, 100, true]]);
    const r = await probe("hostRun", workerScript, { ...job, fonts: [await missingFont()] });
    assert.deepEqual(r.band, plain.band);
    assert.equal(r.band.x % 2 + r.band.y % 2 + r.band.w % 2 + r.band.h % 2, 0, JSON.stringify(r.band));
    assert.deepEqual(r.ranges, [[0, 60, true], [60, 100, true]]);
    assert.deepEqual(r.failedFonts, ["Nowhere Sans"]);
    const none = await probe("hostRun", workerScript, { ...job, words: [] });
    assert.deepEqual([none.band, none.ranges], [null, []]);
  });

  it("on the page's own thread: the band and batches of the worker, the same failed font named, no face left behind", async () => {
    const spec = {
      words: [word("one", 0.2, 1.0), word("two", 1.0, 2.5)], style: { font_name: "Luckiest Guy" }, stageWidth: 540,
      stageHeight: 960, width: 270, height: 480, scale: 0.5, fps: 30, frames: 100, fonts: [await missingFont()],
    };
    const inWorker = await probe("hostRun", workerScript, spec);
    const onPage = await probe("mainThreadRun", spec);
    assert.equal(onPage.fontCount, 2, "the bundled family and the missing file");
    assert.deepEqual([inWorker.failedFonts, onPage.failedFonts], [["Nowhere Sans"], ["Nowhere Sans"]], JSON.stringify([inWorker.failedFonts, onPage.failedFonts]));
    assert.deepEqual([onPage.gained, onPage.kept], [1, 0]);
    assert.ok(onPage.band, "a band");
    assert.deepEqual(onPage.band, inWorker.band);
    assert.deepEqual(onPage.ranges, inWorker.ranges);
  });

  it("200 frames rebuild exactly, with a still caption across a batch boundary", async () => {
    // "held" is one word alone in its caption from 1.5 s to 3 s: still across frame 60
    const words = [word("Make", 0.2, 0.6), word("every", 0.6, 1.0), word("word", 1.0, 1.4), word("held", 1.5, 3.0),
      word("count", 3.3, 6.0)];
    const r = await probe("runWorker", roundTripScript, {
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
    const words = Array.from({ length: 10 }, (_, i) => word("WIDE", i * 0.1, i * 0.1 + 0.1));
    const r = await probe("runWorker", roundTripScript, {
      words, style: { words_per_caption: 1, font_size: 260, highlight_style: "pop", position: "center" },
      stageWidth: 1920, stageHeight: 1080, width: 1920, height: 1080, scale: 1, fps: 30, frames: 30,
    });
    assert.equal(r.mismatched, 0, `first differing frame ${r.first}: ${r.detail}; ${kinds(r)}`);
    assert.equal(r.frames, 30);
    const cut = r.batches.find((b) => b.to < 30);
    assert.ok(cut, `no batch was cut: ${JSON.stringify(r.batches.map((b) => [b.from, b.to, b.raw]))}`);
    assert.ok(cut.raw >= 8 * 1024 * 1024, `cut at ${cut.raw} bytes`);
    assert.equal(r.batches[r.batches.indexOf(cut) + 1].from, cut.to);
  });
});

const ffmpeg = (...args) => execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
const countFrames = (file) => Number(execFileSync("ffprobe", ["-v", "error", "-count_frames", "-select_streams", "v:0",
  "-show_entries", "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", file]).toString().trim());

/** Frame n of a video as raw pixels (rgb24, or rgba with the alpha of a VP9 stream). */
function rawFrame(file, n, { alpha = false } = {}) {
  return execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", ...(alpha ? ["-c:v", "libvpx-vp9"] : []), "-i", file,
    "-vf", `select=eq(n\\,${n})`, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", alpha ? "rgba" : "rgb24", "-"],
    { maxBuffer: 64 << 20 });
}

/** For each pixel inside and outside the band, the largest channel difference between two frames. */
function bandDifferences(a, b, width, band, channels) {
  const inside = [];
  const outside = [];
  for (let p = 0; p < a.length / channels; p++) {
    const x = p % width;
    const y = Math.floor(p / width);
    let d = 0;
    for (let c = 0; c < channels; c++) d = Math.max(d, Math.abs(a[p * channels + c] - b[p * channels + c]));
    (x >= band.x && x < band.x + band.w && y >= band.y && y < band.y + band.h ? inside : outside).push(d);
  }
  return { inside, outside };
}

const share = (values, over) => values.filter((v) => v > over).length / values.length;

describe("the editor's preview against the export", () => {
  // Inter at a bold and a black weight (Ziada, Chrome Fade's hero word), cards and frosted cards,
  // gradients, glows, shadows and translucent words drawn through the layer
  const looks = ["Chrome Fade", "Ziada", "Lumeno Card", "Liquid Glass", "Vantrel Green", "Ombrelo", "Mango Split"];
  const spoken = [word("Make", 0, 0.25), word("every", 0.25, 0.5), { ...word("word", 0.5, 0.8), hero: true },
    word("count", 0.8, 1.2)];

  it("the preview's caption canvas, with the page's fonts, shows the pixels the export worker draws", async () => {
    for (const template of looks) {
      for (const frame of [9, 18, 27]) {
        const r = await probe("previewVsExport", workerScript, {
          template, style: {}, words: spoken, stageWidth: 1080, stageHeight: 1920, scale: 0.5, fps: 30, frame,
        });
        const where = `${template} at frame ${frame}: preview ink ${JSON.stringify(r.preview)}, export ink ${JSON.stringify(r.exported)}`;
        assert.deepEqual(r.failedFonts, [], where);
        assert.ok(r.exported, `${where}: the export drew nothing`);
        assert.equal(r.differing, 0, `${where}: ${r.differing} bytes differ, by up to ${r.largest}`);
      }
    }
  });
});

describe("exports of a generated clip through ExportSession", () => {
  const W = 640;
  const H = 360;
  const words = [word("Every", 0.1, 0.8), word("word", 0.8, 1.6), word("counts", 1.6, 2.9)];
  // a bundled family: the export worker must load its file, or the export warns
  const style = { font_size: 64, highlight_style: "pop", font_name: "Luckiest Guy" };
  let clip;
  before(() => {
    clip = path.join(home.dir, "clip.mp4");
    ffmpeg("-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=30`, "-f", "lavfi", "-i", "sine=frequency=440",
      "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv444p", "-c:a", "aac", clip);
  });

  it("a captioned mp4: 90 frames, the picture changed inside the band and kept outside it", async () => {
    const out = path.join(home.dir, "captioned.mp4");
    const r = await probe("exportClip", workerScript, { videoPath: clip, outputPath: out, words, style, format: "mp4" });
    assert.equal(r.error, undefined, r.error);
    assert.equal(r.path, out);
    assert.deepEqual(r.warnings, []);
    assert.equal(r.progress.at(-1), 100);
    assert.equal(countFrames(out), 90);
    assert.ok(r.band.w < W || r.band.h < H / 2, `the band ${JSON.stringify(r.band)} leaves most of the frame out`);
    for (const n of [15, 45, 80]) {
      const { inside, outside } = bandDifferences(rawFrame(clip, n), rawFrame(out, n), W, r.band, 3);
      // the encoder's noise outside the band stays well below the change the captions make
      assert.ok(share(inside, 100) > 0.05, `frame ${n}: ${share(inside, 100)} of the band is changed`);
      assert.ok(share(outside, 60) < 0.005, `frame ${n}: ${share(outside, 60)} of the rest is changed`);
      assert.ok(share(outside, 120) < 0.0005, `frame ${n}: ${share(outside, 120)} of the rest is changed much`);
    }
  });

  it("a cut mp4: only the kept frames, each the source frame it came from, with the captions moved to match", async () => {
    const out = path.join(home.dir, "cut.mp4");
    const r = await probe("exportClip", workerScript, { videoPath: clip, outputPath: out, words, style,
      cuts: [{ start: 1, end: 2 }] });
    assert.equal(r.error, undefined, r.error);
    assert.equal(countFrames(out), 60);
    // output frame n after the cut is source frame n + 30
    for (const [n, source, shown] of [[15, 15, true], [45, 75, true], [58, 88, false]]) {
      const { inside, outside } = bandDifferences(rawFrame(clip, source), rawFrame(out, n), W, r.band, 3);
      assert.ok(share(outside, 60) < 0.005, `frame ${n}: ${share(outside, 60)} of the rest differs from source ${source}`);
      const drawn = share(inside, 100);
      assert.ok(shown ? drawn > 0.05 : drawn < 0.005, `frame ${n}: ${drawn} of the band is changed`);
    }
  });

  it("a cancel while batches are being sent ends the export as cancelled, and only once no file is left", async () => {
    const long = path.join(home.dir, "long.mp4");
    ffmpeg("-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=30`, "-f", "lavfi", "-i", "sine=frequency=220",
      "-t", "20", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", long);
    const many = Array.from({ length: 40 }, (_, i) => word(`w${i}`, i * 0.5, i * 0.5 + 0.5));
    const out = path.join(home.dir, "cancelled.mp4");
    // the third pull is asked for just as the second batch goes to the native side
    const r = await probe("exportClip", workerScript, { videoPath: long, outputPath: out, words: many, style,
      cancelAtPull: 3 });
    assert.equal(r.error, "Export cancelled");
    assert.equal(r.pulls, 3);
    const left = fs.readdirSync(home.dir).filter((f) => f.startsWith("cancelled"));
    assert.deepEqual(left, [], `no output, partial file or graph file is left: ${left}`);
  });

  it("an audio-only source as mp4: captions on a picture of its colour, at the audio frame's size, with its sound", async () => {
    const sound = path.join(home.dir, "voice.wav");
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=300", "-t", "2", sound);
    const out = path.join(home.dir, "voice_captioned.mp4");
    const r = await probe("exportClip", workerScript, { videoPath: sound, outputPath: out, words, style,
      background: "#2060a0" });
    assert.equal(r.error, undefined, r.error);
    assert.equal(r.videoInfo.audio_only, true);
    const size = execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
      "-of", "csv=p=0", out]).toString().trim();
    assert.equal(size, `${r.videoInfo.width},${r.videoInfo.height}`);
    assert.equal(countFrames(out), 60);
    const [w, h] = [r.videoInfo.width, r.videoInfo.height];
    const plain = new Uint8Array(w * h * 3).map((_, i) => [0x20, 0x60, 0xa0][i % 3]);
    const { inside, outside } = bandDifferences(rawFrame(out, 45), plain, w, r.band, 3);
    assert.ok(share(outside, 12) < 0.001, `${share(outside, 12)} of the rest is not the background`);
    assert.ok(share(inside, 100) > 0.02, `${share(inside, 100)} of the band is drawn`);
    const streams = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", out]);
    assert.deepEqual(streams.toString().trim().split("\n").sort(), ["audio", "video"]);
  });

  it("captions alone as WebM with alpha: transparent outside the band, drawn inside it", async () => {
    const out = path.join(home.dir, "captions.webm");
    const r = await probe("exportClip", workerScript, { videoPath: clip, outputPath: out, words, style, format: "webm" });
    assert.equal(r.error, undefined, r.error);
    assert.equal(countFrames(out), 90);
    const size = execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
      "-of", "csv=p=0", out]).toString().trim().split(",").map(Number);
    const transparent = new Uint8Array(size[0] * size[1] * 4);
    for (const n of [15, 45, 80]) {
      const frame = rawFrame(out, n, { alpha: true });
      assert.equal(frame.length, transparent.length);
      const alphaOnly = (f) => f.map((v, i) => (i % 4 === 3 ? v : 0));
      const { inside, outside } = bandDifferences(alphaOnly(frame), transparent, size[0], r.band, 4);
      assert.ok(share(inside, 128) > 0.03, `frame ${n}: ${share(inside, 128)} of the band is drawn`);
      assert.ok(share(outside, 8) === 0, `frame ${n}: ${share(outside, 8)} of the rest is not transparent`);
    }
  });

  it("a source whose sound outlasts its picture exports", async () => {
    const long = path.join(home.dir, "long_sound.mp4");
    ffmpeg("-f", "lavfi", "-t", "2", "-i", `testsrc2=size=${W}x${H}:rate=30`, "-f", "lavfi", "-t", "3", "-i",
      "sine=frequency=330", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", long);
    const out = path.join(home.dir, "long_sound_captioned.mp4");
    const r = await probe("exportClip", workerScript, { videoPath: long, outputPath: out, words, style });
    assert.equal(r.error, undefined, r.error);
    assert.equal(r.path, out);
    assert.equal(r.videoInfo.duration, 3, "the sound's length counts as the clip's");
    assert.equal(countFrames(out), 60, "the picture ends where the source's picture ends");
    const streams = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", out]);
    assert.deepEqual(streams.toString().trim().split("\n").sort(), ["audio", "video"]);
  });
});
