// The real executable in its window: embedded documents, the command channel, storage,
// local files and the start-up exit code.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { APP, inPage, launch, makeHome, settle, waitFor } from "./harness.mjs";

// A channel call made the way the bridge makes it.
const CALL = `const [name, body, headers] = args;
  const res = await fetch("/__ipc/" + encodeURIComponent(name), { method: "POST", headers, body });
  return { status: res.status, text: await res.text() };`;

describe("the window", () => {
  const home = makeHome();
  let app;
  before(async () => {
    app = await launch(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("shows the interface from the embedded table", async () => {
    const { driver } = app;
    assert.equal(await driver.getTitle(), "Lirvane");
    assert.equal(await driver.getCurrentUrl(), "lirvane://localhost/index.html");
    await waitFor(driver, `return document.querySelector(".brand-name") !== null;`, "the shell drawn");
    const page = await inPage(driver, `
      const h1 = document.querySelector(".brand-name");
      const script = document.querySelector("script[type=module]").src;
      const res = await fetch(script);
      await document.fonts.ready;
      return { h1: h1 && h1.textContent, type: res.headers.get("content-type"),
               csp: res.headers.get("content-security-policy"), cache: res.headers.get("cache-control"),
               inline: await new Promise((resolve) => { window.__inline = false;
                 const s = document.createElement("script"); s.textContent = "window.__inline = true";
                 document.head.appendChild(s); setTimeout(() => resolve(window.__inline), 50); }),
               uiFont: document.fonts.check('600 16px "Lirvane UI"'), missing: (await fetch("/nope.js")).status };`);
    assert.equal(page.h1, "Lirvane");
    assert.match(page.type, /^text\/javascript/);
    assert.match(page.csp, /default-src 'self' lirvane:\/\/localhost/);
    assert.equal(page.cache, "no-store");
    assert.equal(page.inline, false, "the policy blocks inline scripts");
    assert.equal(page.uiFont, true, "the interface's own font is loaded");
    assert.equal(page.missing, 404);
    await settle(driver);
    const artifacts = join(import.meta.dirname, "..", "artifacts");
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, "start.png"), await driver.takeScreenshot(), "base64");
  });

  it("answers JSON commands with results and error texts", async () => {
    const { driver } = app;
    const cases = [
      ["cancel_enhance", "{}", 200, "null"],
      ["cancel_enhance", '{"slot":"batch"}', 200, "null"],
      ["cancel_enhance", '{"slot":5}', 400,
        '"invalid args `slot` for command `cancel_enhance`: invalid type: integer `5`, expected a string"'],
      ["Cancel_enhance", "{}", 400, '"Command Cancel_enhance not found"'],
      ["cancel_enhance", "{not json", 400, '"The arguments of command cancel_enhance are not valid JSON."'],
    ];
    for (const [name, body, status, text] of cases) {
      const out = await inPage(driver, CALL, name, body, { "Content-Type": "application/json" });
      assert.deepEqual(out, { status, text }, `${name} ${body}`);
    }
  });

  it("carries raw bodies with headers to the dispatcher", async () => {
    const out = await inPage(app.driver, `
      const bytes = new Uint8Array(1 << 20); bytes[7] = 9;
      const res = await fetch("/__ipc/cancel_enhance", { method: "POST", body: bytes.buffer,
        headers: { "Content-Type": "application/octet-stream", "x-job": "j1", "x-enc": "raw" } });
      return { status: res.status, text: await res.text() };`);
    assert.deepEqual(out, {
      status: 400,
      text: '"invalid args `slot` for command `cancel_enhance`: command cancel_enhance expected a value for key slot but the IPC call used a bytes payload"',
    });
  });

  it("serves local files with ranges to the page, and only with the secret", async () => {
    const file = join(home.dir, "bytes of ü.bin");
    const content = Buffer.alloc(100000, 0);
    for (let i = 0; i < content.length; i++) content[i] = (i * 7) & 255;
    writeFileSync(file, content);
    const out = await inPage(app.driver, `
      const [path] = args;
      const base = window.__LIRVANE__.fileServer;
      const url = base + "/" + encodeURIComponent(path);
      const part = await fetch(url, { headers: { Range: "bytes=1000-1009" } });
      const bytes = Array.from(new Uint8Array(await part.arrayBuffer()));
      const origin = base.slice(0, base.lastIndexOf("/"));
      const bare = await fetch(origin + "/" + encodeURIComponent(path));
      return { status: part.status, range: part.headers.get("content-range"), bytes, bare: bare.status };`, file);
    assert.equal(out.status, 206);
    assert.equal(out.range, "bytes 1000-1009/100000");
    assert.deepEqual(out.bytes, Array.from(content.subarray(1000, 1010)));
    assert.equal(out.bare, 403);
  });

  it("plays and seeks a local mp4 in a video element", async () => {
    const file = join(home.dir, "clip.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
      "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
      "-c:a", "aac", "-shortest", "-movflags", "+faststart", file]);
    const out = await inPage(app.driver, `
      const [path] = args;
      const video = document.createElement("video");
      video.crossOrigin = "anonymous";
      video.muted = true;
      video.src = window.__LIRVANE__.fileServer + "/" + encodeURIComponent(path);
      document.body.appendChild(video);
      const once = (name) => new Promise((resolve, reject) => {
        video.addEventListener(name, resolve, { once: true });
        video.addEventListener("error", () => reject(new Error("media error " + (video.error && video.error.code))), { once: true });
      });
      await once("loadedmetadata");
      const duration = video.duration;
      await video.play();
      while (video.currentTime <= 0.2) await once("timeupdate");
      video.pause();
      video.currentTime = 3;
      await once("seeked");
      const canvas = document.createElement("canvas");
      canvas.width = 8; canvas.height = 8;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(video, 0, 0, 8, 8);
      ctx.getImageData(0, 0, 1, 1);  // throws when the canvas is tainted
      const result = { duration, width: video.videoWidth, at: video.currentTime };
      video.remove();
      return result;`, file);
    assert.ok(Math.abs(out.duration - 4) < 0.2, `duration ${out.duration}`);
    assert.equal(out.width, 320);
    assert.ok(Math.abs(out.at - 3) < 0.1, `seeked to ${out.at}`);
  });

  it("refuses navigation away from its origin", async () => {
    const { driver } = app;
    await inPage(driver, `window.location.href = "https://127.0.0.1:9/away"; await new Promise((r) => setTimeout(r, 300));`);
    assert.equal(await driver.getCurrentUrl(), "lirvane://localhost/index.html");
  });
});

describe("storage", () => {
  it("keeps local storage across a restart", async () => {
    const home = makeHome();
    try {
      let app = await launch(home);
      await inPage(app.driver, `localStorage.setItem("lirvane_e2e", "kept ü");`);
      await app.close();
      app = await launch(home);
      const value = await inPage(app.driver, `return localStorage.getItem("lirvane_e2e");`);
      await app.close();
      assert.equal(value, "kept ü");
    } finally {
      home.remove();
    }
  });
});

describe("start-up", () => {
  it("exits 101 with one line when there is no display", () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const out = spawnSync(APP, [], { env, encoding: "utf8", timeout: 30000 });
    assert.equal(out.status, 101);
    assert.equal(out.stderr, "Failed to setup app: Cannot open display\n");
  });
});
