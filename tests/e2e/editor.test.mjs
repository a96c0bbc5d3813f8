// The editor in the real window: a seeded project takes a generated speech clip, is transcribed
// with the generated Whisper model, edited, undone, recoloured through the desktop's colour
// chooser, exported as a captioned MP4, and closing the window writes a pending edit before the
// app ends.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { FIXTURES, callCommand, click, inPage, installSpeechModels, launch, makeHome } from "./harness.mjs";

// The machine may be busy with other builds: long work gets minutes, not seconds, and every
// child process gets a bound well above its usual run so a stall ends with a message.
const SECOND = 1000;
const MINUTE = 60 * SECOND;
const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 2 * MINUTE }).trim();

/** The id of the first visible window whose title matches, or null while there is none. */
function visibleWindow(title) {
  try {
    return xdotool("search", "--onlyvisible", "--name", title).split("\n")[0] || null;
  } catch (error) {
    // xdotool ends with status 1 when nothing matches; a stalled call is a real failure.
    if (error.code === "ETIMEDOUT" || error.signal) throw error;
    return null;
  }
}

async function until(check, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms / SECOND} s`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW); the
// virtual display has no window manager to send it, so libX11 is called directly.
const CLOSE_WINDOW = `
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 16)]
d = x.XOpenDisplay(None)
e = ClientMessage()
e.type = 33
e.window = int(sys.argv[1])
e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.format = 32
e.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, e.window, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
`;

function ffmpeg(...args) {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args], { timeout: 5 * MINUTE });
}

function frameCount(path) {
  const out = execFileSync("ffprobe", ["-v", "error", "-count_frames", "-select_streams", "v:0",
    "-show_entries", "stream=nb_read_frames,width,height", "-of", "json", path], { encoding: "utf8", timeout: 5 * MINUTE });
  return JSON.parse(out).streams[0];
}

const PROJECT = "p-editor-e2e";

describe("the editor in the window", () => {
  const home = makeHome();
  const data = join(home.dir, "data", "com.lirvane.app");
  const projectDir = join(data, "projects", PROJECT);
  const oldClip = join(home.dir, "old take.mp4");
  const clip = join(home.dir, "speech_take-2.mp4");
  let app;
  const page = (body, ...args) => inPage(app.driver, body, ...args);
  // Each step builds on the one before: once one fails, the later ones say so instead of
  // failing on what the first left undone.
  let failed = null;
  const step = (name, body) =>
    it(name, async () => {
      if (failed) throw new Error(`not run: the earlier step "${failed}" failed`);
      try {
        await body();
      } catch (error) {
        failed = name;
        throw error;
      }
    });
  // On a timeout the toasts on screen say what went wrong.
  const waitFor = async (body, what, ms = 3 * MINUTE) => {
    try {
      await app.driver.wait(async () => Boolean(await page(body)), ms, what);
    } catch (error) {
      throw new Error(`${what}: ${error.message}; toasts: ${JSON.stringify(await toasts().catch(() => []))}`);
    }
  };
  const toasts = () => page(`return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);`);
  const savedProject = () => JSON.parse(readFileSync(join(projectDir, "project.json"), "utf8"));
  // Inside a wait a file read mid-write counts as "not yet".
  const savedMeta = () => {
    try {
      return JSON.parse(readFileSync(join(projectDir, "meta.json"), "utf8"));
    } catch {
      return {};
    }
  };
  const press = async (key, modifiers = {}) =>
    page(`const [key, code, mods] = args;
      document.activeElement?.blur?.();
      window.dispatchEvent(new KeyboardEvent("keydown", { key, code, bubbles: true, cancelable: true, ...mods }));`,
    key, key.length === 1 ? `Key${key.toUpperCase()}` : key, modifiers);

  before(async () => {
    installSpeechModels(home);
    // A silent take the project starts with, and the speech take it is given.
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-pix_fmt", "yuv420p", oldClip);
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=11", "-i", join(FIXTURES, "jfk.wav"),
      "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", clip);

    mkdirSync(projectDir, { recursive: true });
    const now = new Date().toISOString();
    const info = { path: oldClip, filename: "old take.mp4", width: 320, height: 240, duration: 2, file_size_mb: 0.1,
      fps: 25, codec: "h264", audio_only: false, has_audio: false };
    writeFileSync(join(projectDir, "meta.json"), JSON.stringify({ version: 1, id: PROJECT, name: "Seeded interview",
      createdAt: now, updatedAt: now, videoPath: oldClip, videoFilename: "old take.mp4", durationSeconds: 2,
      width: 320, height: 240, wordCount: 0, language: "en", hasTranslation: false, exportedAt: null }));
    writeFileSync(join(projectDir, "project.json"), JSON.stringify({ version: 1, id: PROJECT, videoInfo: info,
      videoPath: oldClip, words: [], language: "en" }, null, 2));

    app = await launch(home);
    // A page script may wait for a busy page: give it as long as the waits around it.
    await app.driver.manage().setTimeouts({ script: 2 * MINUTE });
    // The first page may still write its own settings while starting: set them until a fresh
    // page reads them back.
    for (let attempt = 0; ; attempt++) {
      await page(`localStorage.setItem("lirvane_onboarded", "1");
        localStorage.setItem("lirvane_settings", JSON.stringify({ whisperModel: "tiny", exportFolder: args[0] }));`,
      home.dir);
      await app.driver.navigate().refresh();
      await waitFor(`return !!document.querySelector(".recent-card, .project-card");`, "home screen");
      const model = await page(`return JSON.parse(localStorage.getItem("lirvane_settings")).whisperModel;`);
      if (model === "tiny") break;
      assert.ok(attempt < 3, "settings kept");
    }
  });
  after(async () => {
    try {
      await app?.close();
    } catch {
      // The app already ended with its window.
    }
    home.remove();
  });

  step("opens the seeded project and loads the dropped speech clip", async () => {
    await waitFor(`return [...document.querySelectorAll(".recent-card, .project-card")]
      .some((c) => c.textContent.includes("Seeded interview"));`, "seeded project listed");
    await page(`[...document.querySelectorAll(".recent-card, .project-card")]
      .find((c) => c.textContent.includes("Seeded interview")).click();`);
    await waitFor(`return document.querySelector(".topbar__name")?.value === "Seeded interview";`, "editor open");
    assert.equal(await page(`return document.querySelector(".lpanel")?.dataset.tab;`), "media");

    const dropped = await callCommand(app.driver, "plugin:automation|drop_uri_list",
      { uriList: `file://${encodeURI(clip)}\r\n` });
    assert.deepEqual(dropped, { status: 200, body: null });
    await waitFor(`return [...document.querySelectorAll(".toast-message")]
      .some((t) => t.textContent === "Loaded speech_take-2.mp4");`, "loaded toast");
    // The project has no words, so the new clip replaces the old one without asking.
    await waitFor(`return document.querySelector('[data-step="transcribe"]')?.getAttribute("aria-current") === "step";`,
      "transcribe step current");
    // The new media is written by autosave.
    await app.driver.wait(async () => {
      try {
        return savedProject().videoPath === clip;
      } catch {
        return false;
      }
    }, 2 * MINUTE, "autosaved");
    const saved = savedProject();
    assert.equal(saved.videoPath, clip);
    assert.equal(saved.videoInfo.width, 320);
    assert.ok(Math.abs(saved.videoInfo.duration - 11) < 0.5, String(saved.videoInfo.duration));
  });

  step("transcribes with the generated model, its bar following the engine, and switches to the captions tab", async () => {
    await waitFor(`return [...document.querySelectorAll(".lpanel button")]
      .some((b) => /^Transcribe/.test(b.textContent) && !b.disabled);`, "transcribe button");
    // Every state of the progress line, as the page draws it.
    await page(`window.__bar = [];
      const seen = () => {
        const line = document.querySelector('[data-testid="transcribe-progress"]');
        if (!line) return;
        const state = [line.querySelector(".progress-label span")?.textContent,
          line.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow") ?? null];
        const last = window.__bar[window.__bar.length - 1];
        if (!last || last[0] !== state[0] || last[1] !== state[1]) window.__bar.push(state);
      };
      new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`);
    await page(`[...document.querySelectorAll(".lpanel button")].find((b) => /^Transcribe/.test(b.textContent)).click();`);
    await waitFor(`return [...document.querySelectorAll(".toast-message")]
      .some((t) => / words ready\\. Pick a look in Templates on the right\\.$/.test(t.textContent));`, "transcribed", 10 * MINUTE);
    const bar = await page(`return window.__bar;`);
    assert.deepEqual(bar[0], ["Reading the audio", null], JSON.stringify(bar));
    const figures = bar.filter(([label]) => label === "Recognising the speech").map(([, value]) => Number(value));
    assert.ok(figures.length > 0 && figures[0] === 0, JSON.stringify(bar));
    assert.deepEqual(figures, [...figures].sort((a, b) => a - b));
    assert.equal(await page(`return document.querySelector(".lpanel")?.dataset.tab;`), "text");
    const line = await page(`return document.querySelector('[data-testid="save-state"]').textContent;`);
    assert.match(line, / · \d+ words$/);
  });

  step("an edit is one undo step and undo takes it back", async () => {
    const count = async () => {
      const line = await page(`return document.querySelector('[data-testid="save-state"]')?.textContent ?? "";`);
      const words = /(\d+) words$/.exec(line);
      assert.ok(words, `a word count in the save line, not "${line}"`);
      return Number(words[1]);
    };
    const before = await count();
    await press("ArrowDown");
    await press("Delete");
    await waitFor(`return document.querySelector('button[aria-label="Undo"]')?.disabled === false;`, "undo enabled");
    const after = await count();
    assert.ok(after < before, `${after} < ${before}`);
    await press("z", { ctrlKey: true });
    await waitFor(`return [...document.querySelectorAll(".toast-message")].some((t) => t.textContent === "Undo: Delete caption");`,
      "undo toast");
    assert.equal(await count(), before);
    assert.equal(await page(`return document.querySelector('button[aria-label="Redo"]')?.disabled;`), false);
  });

  step("a colour picked in the desktop's chooser window is one undo step", async () => {
    // The quick strip's text colour: its chooser is a window of its own, which reports every
    // colour passed over while the page has no focus.
    await page(click(".rpanel .segment", "Customize"));
    const TEXT_PICKER = `[...document.querySelectorAll(".rpanel .insp-quick .color-picker")]
      .find((p) => p.querySelector(".color-picker-label")?.textContent === "Text")`;
    const colour = () => page(`return ${TEXT_PICKER}?.querySelector(".color-value")?.textContent ?? null;`);
    await waitFor(`return !!${TEXT_PICKER};`, "text colour picker");
    const original = await colour();
    await page(`${TEXT_PICKER}.querySelector(".color-trigger").click();`);
    await waitFor(`return !!document.getElementById("quick-text-colour");`, "colour panel open");
    await app.driver.findElement(By.id("quick-text-colour")).click();
    const chooser = await until(() => visibleWindow("^Select Colou?r$"), 3 * MINUTE, "the colour chooser");
    xdotool("windowfocus", "--sync", chooser);
    // Two swatches passed over, then the chooser's Select (typed into the focused chooser).
    xdotool("key", "Right", "space", "Right", "space", "Return");
    await waitFor(`return document.hasFocus() && ${TEXT_PICKER}?.querySelector(".color-value")?.textContent !== ${JSON.stringify(original)};`,
      "the picked colour shown");
    await press("z", { ctrlKey: true });
    await waitFor(`return [...document.querySelectorAll(".toast-message")].some((t) => t.textContent === "Undo: Style change");`,
      "undo toast");
    await waitFor(`return ${TEXT_PICKER}?.querySelector(".color-value")?.textContent === ${JSON.stringify(original)};`,
      "the first undo brings the colour back");
    assert.equal(await page(`return document.querySelector('button[aria-label="Undo"]')?.disabled;`), true);
  });

  step("exports a captioned MP4 with Ctrl+E and records the export in the project", async () => {
    await press("e", { ctrlKey: true });
    const id = await until(() => visibleWindow("^Export MP4 video$"), 3 * MINUTE, "the save dialog");
    xdotool("windowfocus", "--sync", id);
    xdotool("key", "Return");
    const output = join(home.dir, "speech_take-2_subtitled.mp4");
    await waitFor(`const title = document.querySelector(".export-card .export-title")?.textContent;
      if (title === "Export failed") throw new Error(document.querySelector(".export-message")?.textContent);
      return title === "Export complete";`, "export finished", 10 * MINUTE);
    assert.equal(await page(`return document.querySelector(".export-card .export-path")?.textContent;`), output);
    const stream = frameCount(output);
    assert.equal(stream.width, 320);
    assert.ok(Number(stream.nb_read_frames) >= 250, stream.nb_read_frames);
    await app.driver.wait(async () => typeof savedMeta().exportedAt === "string", 2 * MINUTE, "export date saved");
  });

  step("closing the window writes a pending edit before the app ends", async () => {
    // With autosave off only the save that the close asks for can write the edit.
    await page(`const s = JSON.parse(localStorage.getItem("lirvane_settings"));
      localStorage.setItem("lirvane_settings", JSON.stringify({ ...s, autosave: false }));`);
    await app.driver.navigate().refresh();
    await waitFor(`return !!document.querySelector(".recent-card, .project-card");`, "home again");
    await page(`[...document.querySelectorAll(".recent-card, .project-card")]
      .find((c) => c.textContent.includes("Seeded interview")).click();`);
    await waitFor(`return document.querySelector(".topbar__name")?.value === "Seeded interview";`, "editor open again");
    const words = savedProject().words.length;
    await press("ArrowDown");
    await press("Delete");
    await waitFor(`return document.querySelector('[data-testid="save-state"]')?.textContent.startsWith("Not saved yet");`,
      "unsaved edit");
    assert.equal(savedProject().words.length, words);
    const id = await until(() => visibleWindow("^Lirvane$"), MINUTE, "the app's window");
    execFileSync("python3", ["-c", CLOSE_WINDOW, id], { timeout: 2 * MINUTE });
    // The host waits a few seconds at most for the page; a busy machine adds its own delay.
    await until(() => visibleWindow("^Lirvane$") === null, 2 * MINUTE, "the window closed");
    assert.ok(savedProject().words.length < words, `${savedProject().words.length} < ${words}`);
  });
});
