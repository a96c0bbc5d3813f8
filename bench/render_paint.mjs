// Painting benchmark in a WebKitGTK worker: changed caption frames painted and read
// back by the engine against a plain clearRect + strokeText + fillText + getImageData
// loop over the same rectangles. Drives the web view through WebKitWebDriver.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import { driverCall, freePort } from "./webdriver.mjs";

const [workerFile] = process.argv.slice(2);
const workerSource = fs.readFileSync(workerFile, "utf8");
const browser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";


const pagePort = await freePort();
const page = http.createServer((req, res) => {
  if (req.url === "/worker.js") res.writeHead(200, { "content-type": "text/javascript" }).end(workerSource);
  else res.writeHead(200, { "content-type": "text/html" }).end("<!doctype html><title>bench</title>");
}).listen(pagePort, "127.0.0.1");

const driverPort = await freePort();
const driver = spawn("WebKitWebDriver", [`--port=${driverPort}`], { stdio: "ignore" });
const base = `http://127.0.0.1:${driverPort}`;
const call = driverCall(base, { tries: 50, delayMs: 100 });

let session;
try {
  session = (await call("POST", "/session", { capabilities: { alwaysMatch: { browserName: "MiniBrowser", "webkitgtk:browserOptions": { binary: browser, args: ["--automation"] } } } })).sessionId;
  await call("POST", `/session/${session}/url`, { url: `http://127.0.0.1:${pagePort}/` });
  const script = `const done = arguments[arguments.length - 1];
    const w = new Worker("/worker.js", { type: "module" });
    w.onmessage = (e) => { done(e.data); w.terminate(); };
    w.onerror = (e) => done({ error: e.message });
    w.postMessage({ frames: arguments[0], style: arguments[1], readFrequently: arguments[2] });`;
  await call("POST", `/session/${session}/timeouts`, { script: 120000 });
  await call("POST", `/session/${session}/execute/async`, { script, args: [100, {}, false] });
  const variant = process.env.RENDER_BENCH_STYLE ? JSON.parse(process.env.RENDER_BENCH_STYLE) : {};
  for (const readFrequently of [false, true]) {
    const r = await call("POST", `/session/${session}/execute/async`, { script, args: [1500, variant, readFrequently] });
    if (r.error) throw new Error(r.error);
    console.log(`canvas ${readFrequently ? "with" : "without"} willReadFrequently: ${r.painted} changed frames painted and read back`);
    console.log(`  engine: ${(r.engineMs / r.painted).toFixed(3)} ms per frame`);
    console.log(`  reference (clearRect + strokeText + fillText + getImageData): ${(r.referenceMs / r.painted).toFixed(3)} ms per frame`);
    console.log(`  ratio engine / reference: ${(r.engineMs / r.referenceMs).toFixed(2)}`);
  }
} finally {
  if (session) await call("DELETE", `/session/${session}`).catch(() => {});
  driver.kill();
  page.close();
}
