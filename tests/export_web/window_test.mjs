// Window tests of the export worker in a real WebKitGTK web view (under Xvfb, driven by
// WebKitWebDriver): the band, the batches pulled one after another, and a font that fails.
//
// usage: node window_test.mjs REPO_ROOT
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const [root] = process.argv.slice(2);
const web = path.join(root, "web");
const require = createRequire(path.join(web, "package.json"));
const { Builder } = require("selenium-webdriver");
const browser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "export-window-"));
const bundle = (entry, format, file) => {
  execFileSync("npx", ["rolldown", entry, "--file", path.join(tmp, file), "--format", format, "--platform", "browser"], { cwd: web, stdio: "ignore" });
  return fs.readFileSync(path.join(tmp, file), "utf8");
};
const pageScript = bundle("src/export/probe/page_probe.ts", "iife", "page.js");
const workerScript = bundle("src/export/export_worker.ts", "esm", "worker.js");

const freePort = () => new Promise((resolve) => {
  const s = net.createServer().listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => resolve(p)); });
});

let driver, driverProc, server;

before(async () => {
  const pagePort = await freePort();
  server = http.createServer((req, res) => {
    if (req.url === "/page.js") res.writeHead(200, { "content-type": "text/javascript" }).end(pageScript);
    else if (req.url === "/missing.ttf") res.writeHead(404).end();
    else if (req.url === "/worker.js") res.writeHead(200, { "content-type": "text/javascript" }).end(workerScript);
    else res.writeHead(200, { "content-type": "text/html" }).end('<!doctype html><meta charset="utf-8"><script src="/page.js"></script>');
  }).listen(pagePort, "127.0.0.1");
  const driverPort = await freePort();
  driverProc = spawn("WebKitWebDriver", [`--port=${driverPort}`], { stdio: "ignore" });
  const caps = { browserName: "MiniBrowser", "webkitgtk:browserOptions": { binary: browser, args: ["--automation"] } };
  for (let i = 0; ; i++) {
    try {
      driver = await new Builder().usingServer(`http://127.0.0.1:${driverPort}`).withCapabilities(caps).build();
      break;
    } catch (e) {
      if (i > 40) throw e;
      await new Promise((r) => setTimeout(r, 250));
    }
  }
  await driver.manage().setTimeouts({ script: 120000 });
  await driver.get(`http://127.0.0.1:${pagePort}/`);
});

after(async () => {
  await driver?.quit().catch(() => {});
  driverProc?.kill();
  server?.close();
  fs.rmSync(tmp, { recursive: true, force: true });
});

const probe = (method, job) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__exportProbe[arguments[0]](arguments[1]).then(done, (e) => done({ probeError: String(e) }));`,
    method, job,
  ).then((r) => {
    if (r && r.probeError) throw new Error(r.probeError);
    return r;
  });

const word = (text, start, end) => ({ text, start, end, confidence: 1 });

describe("the export worker in the web view", () => {
  it("the export worker, through its host: band, batches one after another, a font that fails named", async () => {
    const job = {
      words: [word("one", 0.2, 1.0), word("two", 1.0, 2.5)], style: {}, stageWidth: 540, stageHeight: 960,
      width: 270, height: 480, scale: 0.5, fps: 30, frames: 100,
    };
    const plain = await probe("hostRun", job);
    assert.deepEqual(plain.ranges, [[0, 60, true], [60, 100, true]]);
    const r = await probe("hostRun", { ...job, fonts: [{ family: "Nowhere Sans", url: "/missing.ttf" }] });
    assert.ok(r.band && r.band.w > 0 && r.band.h > 0, JSON.stringify(r.band));
    assert.deepEqual(r.band, plain.band);
    assert.equal(r.band.x % 2 + r.band.y % 2 + r.band.w % 2 + r.band.h % 2, 0, JSON.stringify(r.band));
    assert.deepEqual(r.ranges, [[0, 60, true], [60, 100, true]]);
    assert.deepEqual(r.failedFonts, ["Nowhere Sans"]);
    const none = await probe("hostRun", { ...job, words: [] });
    assert.deepEqual([none.band, none.ranges], [null, []]);
  });
});
