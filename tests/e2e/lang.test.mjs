// The editor's translate and audio tabs in the real window: a translation against a chat service
// this test runs on 127.0.0.1, and the cleaned preview of the sound made by the app's own FFmpeg chain.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { inPage, launch, makeHome, seedProject, shot, word } from "./harness.mjs";


function fakeChat() {
  const seen = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const request = JSON.parse(Buffer.concat(chunks).toString() || "{}");
      const user = request.messages?.at(-1)?.content ?? "";
      seen.push({ path: req.url, auth: req.headers.authorization, user });
      res.setHeader("Content-Type", "application/json");
      const content = user.includes("Transliterate") ? "1. namaste\n2. duniya" : "1. नमस्ते दुनिया";
      res.end(JSON.stringify({ choices: [{ message: { content } }] }));
    });
  });
  return { server, seen };
}

function seed(home, clip) {
  const videoInfo = { path: clip, filename: "talk.mp4", width: 320, height: 180, duration: 3, file_size_mb: 0.1, fps: 25,
    codec: "h264", audio_only: false, has_audio: true };
  const words = [word("Hello", 0.2, 0.7), word("world.", 0.8, 1.4)];
  seedProject(home, { id: "p-lang", name: "Greeting", videoInfo, words, document: { pristineWords: words } });
}

async function waitFor(driver, body, what) {
  await driver.wait(async () => Boolean(await inPage(driver, body)), 60000, what);
}

const clickRail = (label) =>
  `[...document.querySelectorAll('nav[aria-label="Editor sections"] button')].find((b) => b.textContent.includes(${JSON.stringify(label)})).click();`;

describe("language and sound tabs in the window", () => {
  const home = makeHome();
  const chat = fakeChat();
  let app;
  before(async () => {
    await new Promise((r) => chat.server.listen(0, "127.0.0.1", r));
    process.env.LIRVANE_GROQ_URL = `http://127.0.0.1:${chat.server.address().port}`;
    const clip = join(home.dir, "talk.mp4");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=240:duration=3",
      "-f", "lavfi", "-i", "color=c=navy:s=320x180:d=3:r=25", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip]);
    seed(home, clip);
    app = await launch(home);
    await inPage(app.driver, `localStorage.setItem("lirvane_onboarded", "1"); localStorage.setItem("lirvane_groq_api_key", "gk-test");`);
    await app.driver.navigate().refresh();
    await waitFor(app.driver, `return document.querySelector(".recent-card") !== null;`, "the seeded project on home");
    await inPage(app.driver, `document.querySelector(".recent-card").click();`);
    await waitFor(app.driver, `return document.querySelector('nav[aria-label="Editor sections"]') !== null;`, "the editor");
  });
  after(async () => {
    await app?.close();
    chat.server.close();
    delete process.env.LIRVANE_GROQ_URL;
    home.remove();
  });

  it("translates the captions from the translate tab, then converts the translation to Latin letters", async () => {
    const { driver } = app;
    await inPage(driver, clickRail("Translate"));
    await waitFor(driver, `return document.querySelector('select[aria-label="Target language"]') !== null;`, "the translate panel");
    await inPage(driver, `
      const select = document.querySelector('select[aria-label="Target language"]');
      select.value = "hi";
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await new Promise((r) => setTimeout(r, 0));
      [...document.querySelectorAll(".lpanel button")].find((b) => b.textContent === "Translate").click();`);
    await waitFor(driver, `return [...document.querySelectorAll(".toast-message")].some((t) => t.textContent === "Captions translated");`,
      "the translation toast");
    const active = await inPage(driver, `return [...document.querySelectorAll('.lpanel button[aria-pressed="true"]')].map((b) => b.textContent);`);
    assert.deepEqual(active, ["HindiTranslated captions"]);
    const request = chat.seen.find((s) => s.user.includes("Translate the following"));
    assert.ok(request, JSON.stringify(chat.seen));
    assert.equal(request.auth, "Bearer gk-test");
    assert.match(request.user, /Hello world\./);

    await inPage(driver, `[...document.querySelectorAll(".lpanel button")].find((b) => b.textContent.startsWith("Hinglish")).click();`);
    await waitFor(driver, `return [...document.querySelectorAll(".toast-message")].some((t) => t.textContent === "Script converted");`,
      "the conversion toast");
    const converted = await inPage(driver, `return {
      active: [...document.querySelectorAll('.lpanel button[aria-pressed="true"]')].map((b) => b.textContent),
      // the caption clips of the timeline show the displayed words
      shown: document.body.textContent.includes("namaste duniya"),
    };`);
    assert.deepEqual(converted, { active: ["HinglishTranslated, Latin letters"], shown: true });
    const romanise = chat.seen.find((s) => s.user.includes("Transliterate"));
    assert.ok(romanise, JSON.stringify(chat.seen.map((s) => s.user.slice(0, 40))));
    assert.match(romanise.user, /नमस्ते/);
  });

  it("cleans the sound for the preview when an option is switched on, then offers both sounds", async () => {
    const { driver } = app;
    await inPage(driver, clickRail("Audio"));
    await waitFor(driver, `return document.querySelector('[role="switch"][aria-label="Make the voice clearer and more even"]') !== null;`,
      "the audio panel");
    await inPage(driver, `document.querySelector('[role="switch"][aria-label="Make the voice clearer and more even"]').click();`);
    await waitFor(driver, `return document.querySelector(".lpanel")?.textContent.includes("Ready. The timeline shows both waveforms");`,
      "the cleaned preview");
    const hearing = await inPage(driver, `
      const tabs = () => [...document.querySelectorAll('.lpanel [role="tab"]')].filter((t) => ["Original", "Enhanced"].includes(t.textContent));
      const before = tabs().map((t) => [t.textContent, t.getAttribute("aria-selected")]);
      tabs().find((t) => t.textContent === "Original").click();
      await new Promise((r) => setTimeout(r, 0));
      return { before, after: tabs().map((t) => [t.textContent, t.getAttribute("aria-selected")]) };`);
    assert.deepEqual(hearing.before, [["Original", "false"], ["Enhanced", "true"]]);
    assert.deepEqual(hearing.after, [["Original", "true"], ["Enhanced", "false"]]);
    await shot(driver, "editor-audio-tab.png");
  });
});
