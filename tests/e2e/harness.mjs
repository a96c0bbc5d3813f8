// Starts the real executable under WebKitWebDriver and gives a selenium-webdriver session.
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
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
  // Generous for a busy machine: the driver only answers once it has started.
  for (let i = 0; i < 1200; i++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** The team's shared models and fixtures folder beside the repository, or undefined. */
export const SHARED = [resolve(repo, "../shared"), resolve(repo, "../../shared")].find((d) =>
  existsSync(join(d, "models/silero/ggml-silero-v6.2.0.bin")));

/** The random-weight Whisper model built with the tests. */
export const TINY_MODEL = join(dirname(APP), "tests/whisper/ggml-tiny-random.bin");

/**
 * Puts the generated model (as "tiny") and the real voice-activity model into the app's models
 * folder under `home`, and points both model repositories at a closed port so nothing is fetched.
 * Call before launch().
 */
export function installSpeechModels(home) {
  if (!SHARED) throw new Error("shared models folder beside the repository");
  if (!existsSync(TINY_MODEL)) throw new Error("generated model (built with the tests)");
  process.env.LIRVANE_VAD_REPOSITORY_URL = "http://127.0.0.1:9";
  process.env.LIRVANE_WHISPER_REPOSITORY_URL = "http://127.0.0.1:9";
  const models = join(home.dir, "data", "com.lirvane.app", "models");
  mkdirSync(models, { recursive: true });
  copyFileSync(TINY_MODEL, join(models, "ggml-tiny.bin"));
  copyFileSync(join(SHARED, "models/silero/ggml-silero-v6.2.0.bin"), join(models, "ggml-silero-v6.2.0.bin"));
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
  await driver.wait(async () => (await driver.executeScript("return document.readyState")) === "complete", 120000,
    "the page loaded");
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
