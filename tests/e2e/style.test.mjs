// Templates in the real window: a template clicked in the right column restyles the captions
// drawn over the preview, the project saves the new look, and one undo takes it back.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { click, inPage, makeHome, openSeededProject, seedProject, settle, shot, waitFor, word } from "./harness.mjs";

const PROJECT = "p-style-e2e";
// A template with a dark card behind the words: its look differs from the default everywhere.
const TEMPLATE = "Slide Up Bar";

function seed(home, clip) {
  const videoInfo = { path: clip, filename: "clip.mp4", width: 640, height: 360, duration: 3, file_size_mb: 0.1, fps: 25,
    codec: "h264", audio_only: false, has_audio: false };
  const words = [word("Style", 0.2, 0.9), word("these", 0.9, 1.6), word("words", 1.6, 2.6)];
  return seedProject(home, { id: PROJECT, name: "Style check", videoInfo, words,
    document: { style: { words_per_caption: 3, x: 50, y: 80 } } });
}

// The caption canvas over the preview reduced to a few numbers: painted pixels, their box and
// a checksum of their colours.
const PICTURE_FN = `function picture() {
  const canvas = document.querySelector(".stage .stage__overlay");
  const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  let count = 0, sum = 0, x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] === 0) continue;
    count++;
    sum = (sum + data[i] * 3 + data[i + 1] * 5 + data[i + 2] * 7 + data[i + 3]) % 1000000007;
    const p = i / 4, x = p % canvas.width, y = Math.floor(p / canvas.width);
    x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
  }
  return { count, sum, box: count ? [x0, y0, x1, y1] : null };
}`;
const PICTURE = `${PICTURE_FN} return picture();`;


describe("templates in the window", () => {
  const home = makeHome();
  let app;
  let projectDir;
  const savedStyle = () => JSON.parse(readFileSync(join(projectDir, "project.json"), "utf8")).style ?? {};

  before(async () => {
    const clip = join(home.dir, "clip.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=3",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", clip]);
    projectDir = seed(home, clip);
    app = await openSeededProject(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("a template applied from the panel changes the preview, is saved with the project and undoes in one step", async () => {
    const { driver } = app;
    await inPage(driver, click(".timeline .clip[data-caption='0']"));
    await waitFor(driver, `const v = document.querySelector(".stage video"); return Math.abs(v.currentTime - 0.2) < 0.05 && !v.seeking;`, "seek");
    await waitFor(driver, `${PICTURE_FN} return picture().count > 200;`, "default captions painted");
    // Let web fonts that are still loading settle before the first picture is taken.
    await inPage(driver, "await document.fonts.ready;");
    await settle(driver);
    const before = await inPage(driver, PICTURE);

    await waitFor(driver, `return [...document.querySelectorAll(".rpanel .tcard-name")].some((n) => n.textContent === ${JSON.stringify(TEMPLATE)});`,
      "template card listed", 60000);
    // A real pointer click on the card's sample.
    const thumb = await driver.findElement(By.xpath(`//div[contains(@class,"tcard")][.//span[@class="tcard-name" and text()="${TEMPLATE}"]]//button[contains(@class,"tcard-thumb")]`));
    await driver.executeScript(`arguments[0].scrollIntoView({ block: "center" });`, thumb);
    await thumb.click();
    await waitFor(driver, `return [...document.querySelectorAll(".rpanel .tcard.applied .tcard-name")].map((n) => n.textContent).join() === ${JSON.stringify(TEMPLATE)};`,
      "card marked applied");
    await waitFor(driver, `${PICTURE_FN} const p = picture(); return p.count > 200 && p.sum !== ${before.sum};`, "preview restyled");
    await inPage(driver, "await document.fonts.ready;");
    await settle(driver);
    const after = await inPage(driver, PICTURE);
    assert.notEqual(after.sum, before.sum);
    // The dark card behind the words covers far more of the frame than the bare words did.
    assert.ok(after.count > before.count * 1.5, `painted ${before.count} -> ${after.count}`);
    await shot(driver, "editor-template.png");

    // Autosave writes the new look; the project's own anchor stays.
    await driver.wait(() => savedStyle().caption_bg_opacity === 0.85, 60000, "template saved");
    const saved = savedStyle();
    assert.equal(saved.highlight_style, "slide_up_bar");
    assert.deepEqual([saved.x, saved.y], [50, 80]);

    await inPage(driver, `document.activeElement?.blur?.();
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", code: "KeyZ", ctrlKey: true, bubbles: true, cancelable: true }));`);
    await waitFor(driver, `return [...document.querySelectorAll(".toast-message")].some((t) => t.textContent === "Undo: Style change");`, "undo toast");
    await waitFor(driver, `${PICTURE_FN} return picture().sum === ${before.sum};`, "default look back");
    await driver.wait(() => savedStyle().caption_bg_opacity === 0, 60000, "undo saved");
  });

  it("the Customize tab shows the quick strip and the eight sections, and its font menu lists the bundled fonts", async () => {
    const { driver } = app;
    await inPage(driver, click(".rpanel .segment", "Customize"));
    await waitFor(driver, `return document.querySelectorAll(".rpanel .insp-section").length === 8;`, "inspector sections");
    await waitFor(driver, `return document.querySelector(".insp-quick select.insp-font")?.options.length > 20;`, "font menu filled");
    const families = await inPage(driver, `return [...document.querySelector(".insp-quick select.insp-font").options].map((o) => o.value);`);
    for (const f of ["Anton", "Bebas Neue", "Inter"]) assert.ok(families.includes(f), `${f} in ${families.join(", ")}`);
    await inPage(driver, click(".rpanel .insp-toggle", "Glow & shadow"));
    await shot(driver, "editor-inspector.png");
  });
});
