// The left panels in the real window: a word of a seeded project edited in place is saved, and
// every panel fits its column so that scrolling reaches its last control.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { doubleClickUntil, inPage, launchOnboarded, makeHome, seedProject, shot, word } from "./harness.mjs";


const ID = "p-seed-panels";
const TEXTS = ["hello", "there", "my", "friend", "how", "are"];

function seed(home, clip) {
  const videoInfo = { path: clip, filename: "clip.mp4", width: 320, height: 180, duration: 2, file_size_mb: 0.1, fps: 25,
    codec: "mpeg4", audio_only: false, has_audio: true };
  const words = TEXTS.map((text, i) => word(text, i * 0.3, i * 0.3 + 0.25));
  return join(seedProject(home, { id: ID, name: "Panels seed", videoInfo, words, document: { pristineWords: words } }), "project.json");
}

const savedTexts = (file) => JSON.parse(readFileSync(file, "utf8")).words.map((w) => w.text);

describe("captions panel in the window", () => {
  const home = makeHome();
  let app;
  let projectFile;
  before(async () => {
    const clip = join(home.dir, "clip.mp4");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-f", "lavfi", "-i", "sine=frequency=440",
      "-t", "2", "-c:v", "mpeg4", "-c:a", "aac", clip]);
    projectFile = seed(home, clip);
    app = await launchOnboarded(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("a word edited in place shows in its chip and is written to the project", async () => {
    const { driver } = app;
    await driver.wait(async () => (await driver.findElements(By.css('[title="Open Panels seed"]'))).length > 0, 60000, "the seeded project");
    await driver.findElement(By.css('[title="Open Panels seed"]')).click();
    const chipOf = (text) => By.xpath(`//button[contains(@class, "word-chip") and normalize-space(.) = "${text}"]`);
    await driver.wait(async () => (await driver.findElements(chipOf("friend"))).length === 1, 60000, "the word chips");
    assert.equal((await driver.findElements(By.css(".caption-card"))).length > 0, true);

    // The page may handle the pointer events after perform() returns: wait for the field.
    const field = await doubleClickUntil(driver, chipOf("friend"),
      async () => (await driver.findElements(By.css('input[aria-label="Edit word"]')))[0], "the word field");
    assert.equal(await field.getAttribute("value"), "friend");
    // One call per chord: a chord's modifier would otherwise stay held for the keys after it.
    await field.sendKeys(Key.chord(Key.CONTROL, "a"));
    await field.sendKeys("buddy");
    await field.sendKeys(Key.ENTER);
    await driver.wait(async () => (await driver.findElements(chipOf("buddy"))).length === 1, 60000, "the edited chip");
    assert.equal((await driver.findElements(chipOf("friend"))).length, 0);

    await driver.wait(() => savedTexts(projectFile).includes("buddy"), 60000, "the autosave");
    assert.deepEqual(savedTexts(projectFile), ["hello", "there", "my", "buddy", "how", "are"]);
    await shot(driver, "panels-captions.png");
  });

  it("Ctrl+H opens the find bar, and replace all rewrites every match in one saved step", async () => {
    const { driver } = app;
    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, "h"));
    const find = await driver.wait(async () => (await driver.findElements(By.css('input[aria-label="Find"]')))[0], 60000, "the find bar");
    await find.sendKeys("e");
    const status = () => driver.findElement(By.css(".find-status")).getText();
    await driver.wait(async () => (await status()) === "4 matches in 2 lines", 60000, "the find status");
    await driver.findElement(By.xpath('//button[@title="Match case"]')).click();
    await driver.wait(async () => (await status()) === "4 matches in 2 lines", 60000, "the status with match case");
    await driver.findElement(By.css('input[aria-label="Replace with"]')).sendKeys("E");
    await driver.findElement(By.xpath('//button[normalize-space(.) = "Replace all"]')).click();
    // With match case on, the replaced capitals no longer match.
    await driver.wait(async () => (await status()) === "No matches", 60000, "the status after replacing");
    await driver.wait(() => savedTexts(projectFile).includes("thErE"), 60000, "the autosave");
    assert.deepEqual(savedTexts(projectFile), ["hEllo", "thErE", "my", "buddy", "how", "arE"]);
    await shot(driver, "panels-find.png");
  });

  it("the media tab describes the loaded clip", async () => {
    const { driver } = app;
    await driver.findElement(By.xpath('//nav[@aria-label="Editor sections"]//button[.//span[normalize-space(.) = "Media"]]')).click();
    const meta = await driver.wait(async () => (await driver.findElements(By.css(".media-panel .pcard-meta")))[0], 60000, "the media card");
    assert.equal(await meta.getText(), "320×180 · 25 fps · MPEG4");
    await shot(driver, "panels-media.png");
  });

  it("each left panel fits its column, and scrolled to its end shows its last control whole", async () => {
    const { driver } = app;
    for (const tab of ["Media", "Captions", "Audio"]) {
      await driver.findElement(By.xpath(`//nav[@aria-label="Editor sections"]//button[.//span[normalize-space(.) = "${tab}"]]`)).click();
      await inPage(driver, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
      const fit = await inPage(driver, `
        const column = document.querySelector(".lpanel");
        const panel = column.querySelector(".panel");
        panel.scrollTop = panel.scrollHeight;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const buttons = [...panel.querySelectorAll("button")].filter((b) => b.getClientRects().length > 0);
        const last = buttons[buttons.length - 1];
        return { column: Math.round(column.getBoundingClientRect().bottom), panel: Math.round(panel.getBoundingClientRect().bottom),
          last: Math.round(last.getBoundingClientRect().bottom), lastText: last.textContent,
          columnScrolls: column.scrollHeight > column.clientHeight };`);
      await shot(driver, `panels-end-${tab.toLowerCase()}.png`);
      assert.equal(fit.columnScrolls, false, `${tab}: the column itself does not scroll`);
      assert.ok(fit.panel <= fit.column, `${tab}: panel ends at ${fit.panel}, its column at ${fit.column}`);
      assert.ok(fit.last <= fit.column, `${tab}: "${fit.lastText}" ends at ${fit.last}, below the column's ${fit.column}`);
    }
    // The caption settings scroll under their card's head; while more follows, the edge fades.
    await driver.findElement(By.xpath('//nav[@aria-label="Editor sections"]//button[.//span[normalize-space(.) = "Captions"]]')).click();
    const cue = () => inPage(driver, `
      const box = document.querySelector('[data-testid="caption-settings"]');
      const more = box.scrollTop + box.clientHeight < box.scrollHeight - 1;
      return { more, faded: box.classList.contains("more-below") && getComputedStyle(box).getPropertyValue("-webkit-mask-image") !== "none" };`);
    // At this window size the settings run on below the card's edge.
    await driver.wait(async () => {
      const { more, faded } = await cue();
      return more && faded;
    }, 60000, "the fading edge while more settings follow");
    await inPage(driver, `const box = document.querySelector('[data-testid="caption-settings"]'); box.scrollTop = box.scrollHeight;`);
    await driver.wait(async () => !(await cue()).faded, 60000, "no fade once scrolled to the end");
  });
});
