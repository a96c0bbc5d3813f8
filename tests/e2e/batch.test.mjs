// A batch of two generated clips in the real window: dropped on the batch screen, transcribed
// with the generated Whisper model, exported with an SRT file beside each and saved as two projects.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";
import { FIXTURES, callCommand, click, inPage, installSpeechModels, launch, makeHome, settle, shot, waitFor, waitWhileMoving } from "./harness.mjs";


function videoFrames(path) {
  const out = execFileSync("ffprobe", ["-v", "error", "-count_frames", "-select_streams", "v:0",
    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path], { encoding: "utf8" });
  return Number(out.trim());
}

describe("batch in the window", () => {
  const home = makeHome();
  const clips = join(home.dir, "clips");
  const sources = [join(clips, "first.mp4"), join(clips, "second.mp4")];
  let app;

  before(async () => {
    installSpeechModels(home);
    mkdirSync(clips, { recursive: true });
    // Small pictures over the speech recording, starting at two points of it.
    sources.forEach((path, i) =>
      execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
        "-ss", String(i * 3), "-i", join(FIXTURES, "jfk.wav"), "-t", "3", "-shortest",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", path]));
    app = await launch(home);
    // After the first screen has stored its own settings record, which would replace ours.
    await waitFor(app.driver, `return document.querySelectorAll(".nav-item").length > 0;`, "shell");
    await settle(app.driver);
    await inPage(app.driver, `
      localStorage.setItem("lirvane_onboarded", "1");
      localStorage.setItem("lirvane_settings", JSON.stringify({ source: "whisper", whisperModel: "tiny", defaultLanguage: "en" }));`);
    await app.driver.navigate().refresh();
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("runs two dropped clips to two exported videos and two projects", async () => {
    const { driver } = app;
    await waitFor(driver, `return [...document.querySelectorAll(".nav-item")].some((b) => b.textContent.includes("Batch"));`, "shell");
    await inPage(driver, click(".nav-item", "Batch"));
    await waitFor(driver, `return !!document.querySelector(".batch-screen");`, "batch screen");
    // A uri-list dropped on the window, fed to the window's own drop handler.
    const uriList = sources.map((p) => pathToFileURL(p).href).join("\r\n") + "\r\n";
    const fed = await callCommand(driver, "plugin:automation|drop_uri_list", { uriList });
    assert.equal(fed.status, 200, JSON.stringify(fed.body));
    await waitFor(driver, `return [...document.querySelectorAll(".batch-file-line")].filter((l) => /^0:03 · 320×240/.test(l.textContent)).length === 2;`, "two readable files");
    await shot(driver, "batch-files.png");

    await inPage(driver, click(".batch-rail-step", "Output"));
    await inPage(driver, click(".segment", "Source"));
    // Subtitles beside each dropped source: the desktop layer lets the page create them there.
    await inPage(driver, `document.querySelector('[role="switch"][aria-label="SRT"]').click();`);
    await inPage(driver, click(".batch-rail-step", "Review"));
    await inPage(driver, click(".batch-footer button", "Start batch · 2 files"));
    // A few seconds on an idle machine, minutes when the cores are shared (each transcription
    // then takes one to two and a half minutes and shows no progress for a clip this short):
    // waited for while the run moves on (a file's step or progress, the run's bar), each step
    // within the limit the whole run had.
    const started = Date.now();
    try {
      await waitWhileMoving(driver, `const results = document.querySelector(".batch-results");
        return results && { heading: results.querySelector("h2")?.textContent,
          bar: results.querySelector(".progress.lg")?.getAttribute("aria-valuenow"),
          files: [...results.querySelectorAll(".batch-result")].map((f) =>
            f.className + " " + (f.querySelector(".progress span")?.style.width ?? "")) };`,
        (state) => state?.heading === "Batch finished", "batch finished",
        { stillFor: 300000, onChange: (state) => console.log(`batch after ${Math.round((Date.now() - started) / 1000)} s: ${JSON.stringify(state)}`) });
    } catch (error) {
      console.log(await inPage(driver, `return document.querySelector(".batch-screen").innerText;`));
      throw error;
    }
    await shot(driver, "batch-results.png");
    const line = await inPage(driver, `return document.querySelector(".batch-results .batch-step-head p").textContent;`);
    const rows = await inPage(driver, `return [...document.querySelectorAll(".batch-result .batch-file-line")].map((l) => l.textContent);`);
    assert.match(line, /^2 of 2 done · /, rows.join("\n"));

    for (const source of sources) {
      const output = source.replace(/\.mp4$/, "_subtitled.mp4");
      assert.ok(existsSync(output), output);
      assert.ok(videoFrames(output) >= 50, `${output} holds the clip's frames`);
      const srt = source.replace(/\.mp4$/, "_subtitled.srt");
      assert.match(readFileSync(srt, "utf8"), /^1\r?\n\d\d:\d\d:\d\d,\d{3} --> \d\d:\d\d:\d\d,\d{3}/, srt);
    }
    const projects = await callCommand(driver, "list_projects");
    assert.equal(projects.status, 200);
    assert.deepEqual(projects.body.map((p) => p.meta.videoFilename).sort(), ["first.mp4", "second.mp4"]);
    for (const p of projects.body) assert.ok(p.meta.wordCount > 0, JSON.stringify(p.meta));

    // The run kept each file's transcript: the preview plays it on the editor's stage at once.
    await inPage(driver, click(".batch-rail-step", "Captions"));
    await waitFor(driver, `return document.querySelectorAll(".batch-template-grid .tcard").length > 100;`, "template cards");
    await shot(driver, "batch-captions.png");
    await inPage(driver, click(".batch-rail-step", "Preview"));
    await waitFor(driver, `return !!document.querySelector(".batch-player video");`, "preview stage");
    const stats = await inPage(driver, `return document.querySelector(".batch-preview-main > .note").textContent;`);
    assert.match(stats, /^\d+ words · reused when the batch runs$/);
    await shot(driver, "batch-preview.png");
  });
});
