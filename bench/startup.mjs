// Start-up: from starting the program to the interface's load event, for the application
// against WebKitGTK's own test browser loading the same built document from disk. Both are
// started and timed through WebKitWebDriver, so the driver's share is the same on each side.
import { spawn } from "node:child_process";
import { driverCall, freePort } from "./webdriver.mjs";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [app, page] = process.argv.slice(2);
const reference = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const runs = 5;


async function timeOne(browserName, binary, url) {
  const home = mkdtempSync(join(tmpdir(), "lirvane-startup-"));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") };
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore", env, detached: true });
  const base = `http://127.0.0.1:${port}`;
  const call = driverCall(base, { tries: 100, delayMs: 20 });

  await call("GET", "/status");
  const started = performance.now();
  const session = (await call("POST", "/session", { capabilities: { alwaysMatch: { browserName, "webkitgtk:browserOptions": { binary, args: ["--automation"] } } } })).sessionId;
  if (url) await call("POST", `/session/${session}/url`, { url });
  for (;;) {
    const state = await call("POST", `/session/${session}/execute/sync`, { script: "return document.readyState", args: [] });
    if (state === "complete") break;
    await new Promise((r) => setTimeout(r, 5));
  }
  const elapsed = performance.now() - started;
  await call("DELETE", `/session/${session}`).catch(() => {});
  try { process.kill(-driver.pid, "SIGKILL"); } catch {}
  rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  return elapsed;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const appTimes = [];
const refTimes = [];
for (let i = 0; i < runs; i++) {
  appTimes.push(await timeOne("lirvane", app, null));
  refTimes.push(await timeOne("MiniBrowser", reference, `file://${page}`));
}
const a = median(appTimes);
const r = median(refTimes);
console.log(`start-up to the load event (median of ${runs}): application ${a.toFixed(0)} ms, bare WebKitGTK window ${r.toFixed(0)} ms`);
console.log(`ratio application / reference: ${(a / r).toFixed(2)} (target at most 1.2)`);
