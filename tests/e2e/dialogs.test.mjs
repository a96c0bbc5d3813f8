// The editor's palette and text editors in the real window: keys keep working where the web view
// moves the pointer's target or the focus under them; the subtitle save dialog opens beside the video.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key, Origin } from "selenium-webdriver";
import { doubleClickUntil, focusWindow, inPage, makeHome, openSeededProject, seedProject, waitFor, word, xdotool } from "./harness.mjs";

const ACTIVE_ROW = `[...document.querySelectorAll(".palette-row")].findIndex((r) => r.getAttribute("aria-selected") === "true")`;
const DIALOG = (label) => `document.querySelector('[role="dialog"][aria-label="${label}"]')`;
const shown = (label) => `return ${DIALOG(label)} !== null;`;
const gone = (label) => `return ${DIALOG(label)} === null;`;

describe("editor dialogs in the window", () => {
  const home = makeHome();
  let app;
  before(async () => {
    const clip = join(home.dir, "clip.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=4",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", clip]);
    const words = ["One", "two", "three.", "Four", "five", "six."].map((t, i) => word(t, i * 0.5, i * 0.5 + 0.4));
    seedProject(home, { id: "p-dialogs-e2e", name: "Dialogs check",
      videoInfo: { path: clip, filename: "clip.mp4", width: 320, height: 180, duration: 4, file_size_mb: 0.1, fps: 30,
        codec: "h264", audio_only: false, has_audio: false }, words });
    app = await openSeededProject(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  const openPalette = async (query) => {
    const { driver } = app;
    await driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    await waitFor(driver, shown("Command palette"), "the palette");
    if (query) await driver.actions().sendKeys(query).perform();
  };

  it("the palette's arrows move one row per press while the pointer rests over the scrolling list", async () => {
    const { driver } = app;
    await openPalette("e");
    await waitFor(driver, `return document.querySelectorAll(".palette-row").length === 60;`, "sixty rows");
    const list = await driver.findElement(By.css(".palette-list"));
    await driver.actions().move({ origin: list }).perform();
    await driver.actions().move({ origin: list, x: 2, y: 3 }).perform();
    await waitFor(driver, `return ${ACTIVE_ROW} > 0;`, "the row under the pointer");
    const start = await inPage(driver, `return ${ACTIVE_ROW};`);
    // Counts the presses the page has taken, so each row is read after its own press however
    // late a busy machine delivers it.
    await inPage(driver, `window.__arrows = 0;
      window.addEventListener("keydown", (e) => { if (e.key === "ArrowDown") window.__arrows++; }, true);`);
    const seen = [];
    for (let i = 1; i <= 30; i++) {
      await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
      await waitFor(driver, `return window.__arrows === ${i};`, `arrow press ${i} delivered`);
      // After the list scrolls, the web view reports the still pointer over another row.
      await inPage(driver, "await new Promise((r) => setTimeout(r, 60));");
      seen.push(await inPage(driver, `return ${ACTIVE_ROW};`));
    }
    const scrolled = await inPage(driver, `return document.querySelector(".palette-list").scrollTop > 0;`);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(driver, gone("Command palette"), "palette closed");
    assert.ok(scrolled, "the list scrolled");
    assert.deepEqual(seen, Array.from({ length: 30 }, (_, i) => Math.min(59, start + i + 1)));
  });

  it("the subtitle save dialog offers the video's folder, not the app's working folder", async () => {
    const { driver } = app;
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("s").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    focusWindow("Save");
    xdotool("key", "Return");
    const target = join(home.dir, "clip.srt");
    await waitFor(driver, `return [...document.querySelectorAll(".toast-message")]
      .some((t) => t.textContent.startsWith("Subtitles saved to "));`, "the saved toast");
    const toast = await inPage(driver, `return [...document.querySelectorAll(".toast-message")]
      .map((t) => t.textContent).find((t) => t.startsWith("Subtitles saved to "));`);
    assert.equal(toast, `Subtitles saved to ${target}`);
    assert.ok(existsSync(target));
    assert.match(readFileSync(target, "utf8"), /^1\n00:00:00,000 --> /);
  });

  it("a click on the caption editor's text keeps Escape in the dialog", async () => {
    const { driver } = app;
    await openPalette("edit all captions");
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(driver, shown("Caption editor"), "the caption editor");
    await driver.findElement(By.css(".text-dialog-count")).click();
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(driver, gone("Caption editor"), "the caption editor closed by Escape");
  });

  it("Escape closes the sentence editor after a sentence was saved with Enter", async () => {
    const { driver } = app;
    await openPalette("edit sentences");
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(driver, shown("Sentence Editor"), "the sentence editor");
    await doubleClickUntil(driver, By.css(".sentence-text"),
      () => inPage(driver, `return document.activeElement?.tagName === "TEXTAREA";`), "the text area");
    await driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).sendKeys("Seven eight nine.", Key.ENTER).perform();
    await waitFor(driver, `return document.querySelector(".sentence-text").textContent === "Seven eight nine.";`, "the saved sentence");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(driver, gone("Sentence Editor"), "the sentence editor closed by Escape");
  });
});
