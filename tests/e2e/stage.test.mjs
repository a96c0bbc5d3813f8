// The editor's preview in the real window: a seeded project over a generated clip plays with its
// captions drawn over the picture and jumps over its cut; the whole editor is kept as a screenshot.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { click, inPage, makeHome, openSeededProject, seedProject, shot, waitFor, word } from "./harness.mjs";

const PROJECT = "p-stage-e2e";
const CUT = { start: 2, end: 3.5 };
// The swear word at 4.8-5.5 s, widened by the bleep margin of 0.04 s.
const BLEEP = { start: 4.76, end: 5.54 };

function seed(home, clip) {
  const videoInfo = { path: clip, filename: "clip.mp4", width: 640, height: 360, duration: 6, file_size_mb: 0.1, fps: 30,
    codec: "h264", audio_only: false, has_audio: true };
  const words = [word("Hello", 0.2, 0.8), word("there", 0.8, 1.4), word("friends", 1.4, 1.9),
    word("this", 4, 4.5), word("is", 4.5, 4.8), word("shit", 4.8, 5.5)];
  seedProject(home, { id: PROJECT, name: "Stage check", videoInfo, words,
    document: { cuts: [CUT], style: { words_per_caption: 3 }, audio: { bleep: true } } });
}

// The painted pixels of the caption canvas over the preview: their count and bounding box.
const PAINTED_FN = `function painted(box) {
  const canvas = document.querySelector(".stage .stage__overlay");
  const ctx = canvas.getContext("2d");
  const area = box ?? { x: 0, y: 0, w: canvas.width, h: canvas.height };
  const data = ctx.getImageData(area.x, area.y, area.w, area.h).data;
  let count = 0, x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let i = 3; i < data.length; i += 4) {
    if (data[i] === 0) continue;
    count++;
    const p = (i - 3) / 4, x = area.x + (p % area.w), y = area.y + Math.floor(p / area.w);
    x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
  }
  return { count, box: count ? { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 } : null, size: [canvas.width, canvas.height] };
}`;
const PAINTED = `${PAINTED_FN} return painted(args[0]);`;
const paintedOver = (n) => `${PAINTED_FN} return painted().count > ${n};`;
const NOTHING_PAINTED = `${PAINTED_FN} return painted().count === 0;`;


describe("preview stage in the window", () => {
  const home = makeHome();
  let app;
  before(async () => {
    const clip = join(home.dir, "clip.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=6",
      "-f", "lavfi", "-i", "sine=frequency=330:duration=6", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
      "-c:a", "aac", "-shortest", "-movflags", "+faststart", clip]);
    seed(home, clip);
    app = await openSeededProject(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("draws the captions over the picture at the video's time, and nothing over the raw footage", async () => {
    const { driver } = app;
    // A click on the second clip of the timeline seeks the preview to its start.
    await inPage(driver, click(".timeline .clip[data-caption='1']"));
    await waitFor(driver, `const v = document.querySelector(".stage video"); return Math.abs(v.currentTime - 4) < 0.05 && !v.seeking;`, "seek to 4 s");
    await waitFor(driver, `return document.querySelector(".timeline__time").textContent.startsWith("00:04.0");`, "playhead time");
    await waitFor(driver, paintedOver(200), "captions painted");
    const shown = await inPage(driver, PAINTED);
    assert.deepEqual(shown.size, [640, 360]);
    // The default look sits in the lower part of the frame.
    assert.ok(shown.box.y > 180, `caption box ${JSON.stringify(shown.box)}`);

    await inPage(driver, click(".stage__pill", "Original"));
    await waitFor(driver, NOTHING_PAINTED, "raw footage");
    const raw = await inPage(driver, PAINTED, shown.box);
    assert.equal(raw.count, 0);

    await inPage(driver, click(".stage__pill", "Captions"));
    await waitFor(driver, paintedOver(200), "captions again");
  });

  it("playing into the cut jumps to its end", async () => {
    const { driver } = app;
    await inPage(driver, click(".timeline .clip[data-caption='0']"));
    await waitFor(driver, `const v = document.querySelector(".stage video"); return Math.abs(v.currentTime - 0.2) < 0.05 && !v.seeking;`, "seek to 0.2 s");
    await inPage(driver, `
      const v = document.querySelector(".stage video");
      window.__seen = { seeks: [], times: [] };
      v.addEventListener("seeking", () => window.__seen.seeks.push(v.currentTime));
      v.addEventListener("timeupdate", () => window.__seen.times.push(v.currentTime));`);
    // A real pointer click: the web view starts sound only from a user gesture.
    await driver.findElement(By.css(".timeline button[title='Play (Space)']")).click();
    await waitFor(driver, `return document.querySelector(".stage video").currentTime > 4;`, "played past the cut", 60000);
    await inPage(driver, click(".timeline button[title='Pause (Space)']"));
    // The editor is kept as a picture after playing: under a GPU-less X server the web view may leave
    // the video blank after a seek made just after the media opened, until the video plays.
    await waitFor(driver, `const v = document.querySelector(".stage video"); return v.paused && !v.seeking && v.readyState >= 2;`, "paused");
    await waitFor(driver, paintedOver(200), "captions painted after playing");
    await shot(driver, "editor-stage.png");
    const seen = await inPage(driver, `return window.__seen;`);
    assert.ok(seen.seeks.some((t) => Math.abs(t - CUT.end) < 0.05), `seeks ${JSON.stringify(seen.seeks)}`);
    // Well inside the cut the video never reported a time: it left the cut within a frame or two.
    const inside = seen.times.filter((t) => t > CUT.start + 0.5 && t < CUT.end - 0.05);
    assert.deepEqual(inside, [], `times ${JSON.stringify(seen.times)}`);
    assert.ok(seen.times.some((t) => t < CUT.start), "played before the cut");
  });

  it("playing over the bleeped word mutes the speech for its range only", async () => {
    const { driver } = app;
    await inPage(driver, click(".timeline .clip[data-caption='1']"));
    await waitFor(driver, `const v = document.querySelector(".stage video"); return Math.abs(v.currentTime - 4) < 0.05 && !v.seeking;`, "seek to 4 s");
    await inPage(driver, `
      const v = document.querySelector(".stage video");
      window.__muting = [];
      v.addEventListener("volumechange", () => window.__muting.push({ t: v.currentTime, muted: v.muted }));`);
    await driver.findElement(By.css(".timeline button[title='Play (Space)']")).click();
    await waitFor(driver, `const v = document.querySelector(".stage video");
      return (v.currentTime > ${BLEEP.end} && !v.muted) || v.ended;`, "played past the word", 60000);
    // The switch follows the page's frames, so on a busy machine it lands some way into the range;
    // what must hold is that the speech goes quiet inside the range and only comes back after it.
    const muting = await inPage(driver, `return window.__muting;`);
    const on = muting.find((m) => m.muted);
    const off = muting.find((m) => !m.muted && on && m.t >= on.t);
    assert.ok(on && on.t >= BLEEP.start - 0.02 && on.t < BLEEP.end, `muting ${JSON.stringify(muting)}`);
    assert.ok(off && off.t >= BLEEP.end - 0.02, `muting ${JSON.stringify(muting)}`);
    assert.ok(muting.every((m) => m.muted === (m.t >= BLEEP.start - 0.02 && m.t < off.t)), `muting ${JSON.stringify(muting)}`);
  });
});
