// Starts the real executable under WebKitWebDriver and gives a selenium-webdriver session.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Builder } from "selenium-webdriver";

export const APP = process.env.LIRVANE_BIN;
if (!APP) throw new Error("LIRVANE_BIN must name the executable (tests/e2e/run sets it)");

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

async function waitForDriver(port, child) {
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

/** A folder holding the app's XDG data and cache folders; pass it to launch() to reuse. */
export function makeHome() {
  const dir = mkdtempSync(join(tmpdir(), "lirvane-e2e-"));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }) };
}

/**
 * Launches the app with --automation and returns { driver, close }. The page is loaded
 * (document.readyState complete) when this resolves.
 */
export async function launch(home) {
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: home.dir,
    XDG_DATA_HOME: join(home.dir, "data"),
    XDG_CACHE_HOME: join(home.dir, "cache"),
  };
  // Its own process group, so closing ends the driver and the app it started together.
  const child = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "inherit"], detached: true });
  await waitForDriver(port, child);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: "lirvane", "webkitgtk:browserOptions": { binary: APP, args: ["--automation"] } })
    .build();
  await driver.wait(async () => (await driver.executeScript("return document.readyState")) === "complete", 20000);
  const close = async () => {
    try {
      await driver.quit();
    } catch (error) {
      // Closing the last window ends the app, and the driver may report the window gone.
      if (error.name !== "NoSuchWindowError") throw error;
    } finally {
      await endGroup(child.pid);
    }
  };
  return { driver, close };
}

function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

// Ends the driver, lets the app finish closing its window (it saves its storage then), and
// ends whatever of the group is still running after a few seconds.
async function endGroup(pgid) {
  try {
    process.kill(pgid, "SIGTERM");
  } catch {}
  for (let i = 0; i < 100 && groupAlive(pgid); i++) await new Promise((r) => setTimeout(r, 50));
  if (groupAlive(pgid)) {
    try {
      process.kill(-pgid, "SIGKILL");
    } catch {}
  }
}

/** Launches the app past the first-run guide: the page is reloaded with the guide marked as seen. */
export async function launchOnboarded(home) {
  const app = await launch(home);
  await inPage(app.driver, `localStorage.setItem("lirvane_onboarded", "1");`);
  await app.driver.navigate().refresh();
  return app;
}

/** Runs an async function body in the page and returns its result (JSON-serialisable). */
export async function inPage(driver, body, ...args) {
  const script = `const done = arguments[arguments.length - 1];
    (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
      .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`;
  const out = await driver.executeAsyncScript(script, ...args);
  if (!out.ok) throw new Error(`page script failed: ${out.error}`);
  return out.value;
}

const CALL = `const [name, body] = args;
  const res = await fetch("/__ipc/" + encodeURIComponent(name),
    { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  return { status: res.status, text: await res.text() };`;

/**
 * Calls a command through the page's channel the way the bridge does; answers the status and
 * the reply parsed from its text (so the key order is the one the native side wrote).
 */
export async function callCommand(driver, name, body = {}) {
  const out = await inPage(driver, CALL, name, body);
  return { status: out.status, body: JSON.parse(out.text) };
}

/** Waits for two animation frames so a screenshot shows the latest DOM. */
export async function settle(driver) {
  await inPage(driver, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
}
