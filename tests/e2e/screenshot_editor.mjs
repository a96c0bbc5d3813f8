// Takes the editor screenshot of the README (docs/editor.png) from the real app: a project over
// the speech recording of tests/fixtures, its words timed to the recording's phrases, a template
// applied, the preview paused on a caption. Not a test; run it as tests/e2e/run runs the tests:
//   cd tests/e2e && LIRVANE_BIN=$PWD/../../build/lirvane dbus-run-session -- \
//     xvfb-run -a -s "-screen 0 1600x1000x24" node screenshot_editor.mjs ../../docs/editor.png
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { By } from "selenium-webdriver";
import { FIXTURES, click, inPage, makeHome, openSeededProject, seedProject, settle, waitFor, word } from "./harness.mjs";

const out = resolve(process.argv[2] ?? "editor.png");
const TEMPLATE = "Highlight Reveal";
const AT = 6.2; // seconds: inside "what your country can do for you"

// The recording's four phrases and where each is heard (FFmpeg's silencedetect at -30 dB).
const phrases = [
  [0.33, 2.29, "And so, my fellow Americans,"],
  [3.29, 4.43, "ask not"],
  [5.41, 7.97, "what your country can do for you,"],
  [8.19, 10.6, "ask what you can do for your country."],
];

// Each phrase's words share its time in proportion to their length.
function timedWords() {
  const words = [];
  for (const [start, end, text] of phrases) {
    const parts = text.split(" ");
    const total = parts.reduce((n, p) => n + p.length, 0);
    let t = start;
    for (const p of parts) {
      const next = t + ((end - start) * p.length) / total;
      words.push(word(p, Number(t.toFixed(2)), Number(next.toFixed(2))));
      t = next;
    }
  }
  return words;
}

const home = makeHome();
let app;
try {
  const clip = join(home.dir, "ask not.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "gradients=size=1280x720:rate=30:duration=11:speed=0.01",
    "-i", join(FIXTURES, "jfk.wav"), "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
    "-c:a", "aac", "-movflags", "+faststart", clip]);
  const videoInfo = { path: clip, filename: "ask not.mp4", width: 1280, height: 720, duration: 11, file_size_mb: 0.5,
    fps: 30, codec: "h264", audio_only: false, has_audio: true };
  seedProject(home, { id: "p-readme", name: "Ask not", videoInfo, words: timedWords() });
  app = await openSeededProject(home);
  const { driver } = app;

  await waitFor(driver, `return [...document.querySelectorAll(".rpanel .tcard-name")].some((n) => n.textContent === ${JSON.stringify(TEMPLATE)});`,
    "template card listed", 60000);
  const thumb = await driver.findElement(By.xpath(`//div[contains(@class,"tcard")][.//span[@class="tcard-name" and text()="${TEMPLATE}"]]//button[contains(@class,"tcard-thumb")]`));
  await driver.executeScript(`arguments[0].scrollIntoView({ block: "center" });`, thumb);
  await thumb.click();
  await waitFor(driver, `return !!document.querySelector(".rpanel .tcard.applied");`, "template applied");

  // Every scrolled panel back at its top: the applied card is in the first row.
  await inPage(driver, `for (let e = document.querySelector(".rpanel .tcard.applied"); e; e = e.parentElement) e.scrollTop = 0;`);
  // Played up to the moment shown, then paused: under a GPU-less X server the picture may stay
  // blank after a seek until the video has played.
  await inPage(driver, `document.querySelector(".stage video").currentTime = ${AT - 0.6};`);
  await waitFor(driver, `const v = document.querySelector(".stage video"); return !v.seeking && v.readyState >= 2;`, "seeked");
  await driver.findElement(By.css(".timeline button[title='Play (Space)']")).click();
  await waitFor(driver, `return document.querySelector(".stage video").currentTime >= ${AT};`, "played", 60000);
  await inPage(driver, click(".timeline button[title='Pause (Space)']"));
  await waitFor(driver, `const v = document.querySelector(".stage video"); return v.paused && !v.seeking && v.readyState >= 2;`, "paused");
  await inPage(driver, "await document.fonts.ready;");
  await settle(driver);
  writeFileSync(out, await driver.takeScreenshot(), "base64");
  console.log(`wrote ${out}`);
} finally {
  await app?.close();
  home.remove();
}
