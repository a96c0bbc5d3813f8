// Starts the real executable under WebKitWebDriver and gives a selenium-webdriver session.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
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

// True once the driver answers on `port`; false when it ended first (its port may have been
// taken by another program between freePort() and its start).
async function waitForDriver(port, child) {
  // Generous for a busy machine: the driver only answers once it has started.
  for (let i = 0; i < 1200; i++) {
    if (child.exitCode !== null || child.signalCode !== null) return false;
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return true;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

// Starts WebKitWebDriver on a free port, again on another port when it ends at once.
async function startDriver(env) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    // Its own process group, so closing ends the driver and the app it started together.
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "inherit"], detached: true });
    if (await waitForDriver(port, child)) return { port, child };
    if (attempt === 3) throw new Error(`WebKitWebDriver exited with ${child.exitCode ?? child.signalCode}`);
  }
}

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** The repository's test fixtures: models/silero, models/deepfilternet3 and jfk.wav (speech). */
export const FIXTURES = join(repo, "tests", "fixtures");

/** The random-weight Whisper model built with the tests. */
export const TINY_MODEL = join(dirname(APP), "tests/whisper/ggml-tiny-random.bin");

/**
 * Puts the generated model (as "tiny") and the real voice-activity model into the app's models
 * folder under `home`, and points both model repositories at a closed port so nothing is fetched.
 * Call before launch().
 */
export function installSpeechModels(home) {
  if (!existsSync(TINY_MODEL)) throw new Error("generated model (built with the tests)");
  process.env.LIRVANE_VAD_REPOSITORY_URL = "http://127.0.0.1:9";
  process.env.LIRVANE_WHISPER_REPOSITORY_URL = "http://127.0.0.1:9";
  const models = join(home.dir, "data", "com.lirvane.app", "models");
  mkdirSync(models, { recursive: true });
  copyFileSync(TINY_MODEL, join(models, "ggml-tiny.bin"));
  copyFileSync(join(FIXTURES, "models/silero/ggml-silero-v6.2.0.bin"), join(models, "ggml-silero-v6.2.0.bin"));
}

/**
 * Folders as the user chose them in a folder dialog of an earlier run (a batch's output folder):
 * the app keeps such picks in its data folder under `home`, and an export may write a new file
 * or PNG folder directly in one. Call before launch().
 */
export function chooseFolders(home, ...folders) {
  const data = join(home.dir, "data", "com.lirvane.app");
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, "picked_folders.json"), JSON.stringify(folders));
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
  const env = {
    ...process.env,
    HOME: home.dir,
    XDG_DATA_HOME: join(home.dir, "data"),
    XDG_CACHE_HOME: join(home.dir, "cache"),
  };
  const { port, child } = await startDriver(env);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: "lirvane", "webkitgtk:browserOptions": { binary: APP, args: ["--automation"] } })
    .build();
  // Commands such as transcription run inside page scripts; on a loaded machine they outlast
  // WebDriver's default 30 s. The waits of each test keep their own limits.
  await driver.manage().setTimeouts({ script: 300000 });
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
// ends whatever of the group is still running after a minute (a busy machine may need more
// than a few seconds, and a relaunch on the same home must find what was saved).
async function endGroup(pgid) {
  try {
    process.kill(pgid, "SIGTERM");
  } catch {}
  for (let i = 0; i < 1200 && groupAlive(pgid); i++) await new Promise((r) => setTimeout(r, 50));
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

/** Screenshots and other kept outputs of the window tests (ignored by git). */
export const ARTIFACTS = join(dirname(fileURLToPath(import.meta.url)), "..", "artifacts");

/** Keeps a screenshot of the window in ARTIFACTS under `name`. */
export async function shot(driver, name) {
  await settle(driver);
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, name), await driver.takeScreenshot(), "base64");
}

// Drives a desktop window of its own, such as the file chooser (keys go to the focused window
// through XTEST). Bounds well above a usual run, for a machine busy with other work.
export const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 120000 }).trim();

/** Waits for the visible window of exactly this title, focuses it and returns its id. */
export function focusWindow(title) {
  const id = xdotool("search", "--sync", "--onlyvisible", "--name", `^${title}$`).split("\n")[0];
  xdotool("windowfocus", "--sync", id);
  return id;
}

/** Waits until the page body returns a truthy value; fails with `what` after `timeout` ms. */
export async function waitFor(driver, body, what, timeout = 60000) {
  await driver.wait(async () => Boolean(await inPage(driver, body)), timeout, what);
}

/**
 * Waits until `done(state)` holds for the state the page body `read` returns, for as long as that
 * state keeps changing: long work (a batch on a machine whose cores are shared) may take its
 * time, but fails with `what` and the last state once it has stood still for `stillFor` ms.
 * `onChange(state)` is told each new state.
 */
export async function waitWhileMoving(driver, read, done, what, { stillFor = 120000, onChange = () => {} } = {}) {
  let last;
  let since = Date.now();
  for (;;) {
    const state = await inPage(driver, read);
    const text = JSON.stringify(state);
    if (text !== last) {
      last = text;
      since = Date.now();
      onChange(state);
    }
    if (done(state)) return state;
    if (Date.now() - since > stillFor) throw new Error(`${what}: no change for ${stillFor} ms; last ${text}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

/**
 * Double-clicks the element `locate` finds until `ready()` answers something truthy, which it
 * returns. On a loaded machine the two clicks can reach the page further apart than the desktop's
 * double-click time and count as two single clicks; another double click is then the user's own
 * remedy too. After each double click it waits until the page has had both clicks (the driver
 * returns before the page handles them), and double-clicks again only when the page took them as
 * two single clicks; once it took a double click, it waits for `ready()`. Fails with `what`
 * after `timeout` ms.
 */
export async function doubleClickUntil(driver, locate, ready, what, timeout = 60000) {
  const end = Date.now() + timeout;
  const left = () => {
    const ms = end - Date.now();
    if (ms <= 0) throw new Error(`${what}: not there after ${timeout} ms of double clicks`);
    return ms;
  };
  for (;;) {
    const target = (await driver.findElements(locate))[0];
    if (!target) {
      // Nothing to click: an earlier double click may have replaced it with what is awaited,
      // or it is not shown yet.
      let result;
      await driver.wait(async () => (result = await ready()) || (await driver.findElements(locate)).length > 0, left(), what);
      if (result) return result;
      continue;
    }
    // The clicks the page receives from here on, in the capture phase (before any handler can
    // stop them).
    await inPage(driver, `window.__clicks = { click: 0, dblclick: 0 };
      if (!window.__clicksSeen) {
        window.__clicksSeen = true;
        document.addEventListener("click", () => window.__clicks.click++, true);
        document.addEventListener("dblclick", () => window.__clicks.dblclick++, true);
      }`);
    try {
      await driver.actions({ async: true }).doubleClick(target).perform();
    } catch (error) {
      if (error?.name === "StaleElementReferenceError") continue;  // re-rendered meanwhile: find it again
      throw error;
    }
    const clicks = await driver.wait(async () => {
      const seen = await inPage(driver, "return window.__clicks ?? null;");
      // A page that reloaded lost its count: look again.
      if (seen === null) return { click: 0, dblclick: 0, lost: true };
      return seen.click >= 2 || seen.dblclick > 0 ? seen : null;
    }, left(), `${what}: the double click reaching the page`);
    if (clicks.dblclick > 0) return await driver.wait(ready, left(), what);
  }
}

/** A page body clicking the first element matching `selector` (and holding `text`, when given). */
export const click = (selector, text) =>
  `const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => ${text ? `e.textContent.includes(${JSON.stringify(text)})` : "true"});
   if (!el) throw new Error(${JSON.stringify(`nothing to click: ${selector}${text ? ` holding "${text}"` : ""}`)});
   el.click();`;

export function word(text, start, end) {
  return { text, start, end, confidence: 0.9 };
}

/**
 * Writes a project into the home's data folder as the library stores it: its listing entry
 * (derived from the video and words) and its document (`document` adds or overrides fields).
 * Returns the project's folder.
 */
export function seedProject(home, { id, name, videoInfo, words, document = {} }) {
  const dir = join(home.dir, "data", "com.lirvane.app", "projects", id);
  mkdirSync(dir, { recursive: true });
  const now = new Date().toISOString();
  writeFileSync(join(dir, "meta.json"), JSON.stringify({ version: 1, id, name, createdAt: now, updatedAt: now,
    videoPath: videoInfo.path, videoFilename: videoInfo.filename, durationSeconds: videoInfo.duration,
    width: videoInfo.width, height: videoInfo.height, wordCount: words.length, language: "en", hasTranslation: false,
    exportedAt: null }, null, 2));
  writeFileSync(join(dir, "project.json"), JSON.stringify({ version: 1, id, videoInfo, videoPath: videoInfo.path, words,
    language: "en", ...document }, null, 2));
  return dir;
}

/** Launches past the first-run guide and opens the only seeded project in the editor, its video loaded. */
export async function openSeededProject(home) {
  const app = await launchOnboarded(home);
  await waitFor(app.driver, `return document.querySelectorAll(".nav-item").length > 0;`, "home screen");
  await inPage(app.driver, click(".nav-item", "Projects"));
  await waitFor(app.driver, `return document.querySelector(".project-thumb") !== null;`, "project card");
  await inPage(app.driver, click(".project-thumb"));
  await waitFor(app.driver, `const v = document.querySelector(".stage video"); return v && v.readyState >= 2;`, "video loaded");
  await waitFor(app.driver, `return document.querySelector(".stage .stage__overlay") !== null;`, "caption canvas");
  return app;
}

/**
 * Bundles a test probe of web/ (an entry such as "src/render/probe/page_probe.ts") into one
 * script to inject into the page; probes are not part of the interface. `format`: "iife" or "esm".
 */
export function bundleProbe(entry, format) {
  const tmp = mkdtempSync(join(tmpdir(), "lirvane-probe-"));
  try {
    const file = join(tmp, "probe.js");
    execFileSync("npx", ["rolldown", entry, "--file", file, "--format", format, "--platform", "browser"],
      { cwd: join(repo, "web"), stdio: "ignore" });
    return readFileSync(file, "utf8");
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}

/**
 * Calls into an injected probe object `window[name]`: probe(method, ...args) resolves with the
 * method's result, and a rejection in the page becomes an error here.
 */
export function pageProbe(driver, name) {
  return (method, ...args) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => window[${JSON.stringify(name)}][arguments[0]](...Array.from(arguments).slice(1, -1)))
         .then(done, (e) => done({ probeError: String(e) }));`,
      method, ...args,
    ).then((r) => {
      if (r && r.probeError) throw new Error(r.probeError);
      return r;
    });
}
