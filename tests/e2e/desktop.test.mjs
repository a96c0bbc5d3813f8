// The desktop commands of the interface through the real channel: the allow-list, the
// picked-path scope, the real file chooser and files dropped on the window.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";
import { callCommand, focusWindow, inPage, launch, makeHome, xdotool } from "./harness.mjs";

// Starts a command in the page without waiting; the returned function waits for its answer.
async function startCommand(driver, name, body) {
  await inPage(driver, `const [name, body] = args;
    window.__pending = null;
    fetch("/__ipc/" + encodeURIComponent(name),
      { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })
      .then(async (res) => { window.__pending = { status: res.status, body: JSON.parse(await res.text()) }; });`,
  name, body);
  return async () => {
    await driver.wait(async () => (await driver.executeScript("return window.__pending !== null")), 60000, name);
    return driver.executeScript("return window.__pending");
  };
}

describe("desktop commands in the window", () => {
  const home = makeHome();
  let app;
  before(async () => {
    app = await launch(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("answers the allowed commands and refuses the others", async () => {
    const call = (name, body = {}) => callCommand(app.driver, name, body);
    const version = await call("plugin:app|version");
    assert.equal(version.status, 200);
    assert.match(version.body, /^\d+\.\d+\.\d+$/);
    assert.deepEqual(await call("plugin:window|set_size"),
      { status: 400, body: "Command plugin:window|set_size not allowed by ACL" });
    const write = await call("plugin:fs|write_text_file", { path: `${home.dir}/x.srt`, contents: "x" });
    assert.deepEqual(write, { status: 400, body: `forbidden path: ${home.dir}/x.srt` });
    assert.deepEqual(await call("plugin:fs|exists", { path: `${home.dir}/data` }), { status: 200, body: true });
    const link = await call("plugin:shell|open", { path: "javascript:alert(1)" });
    assert.equal(link.status, 400);
  });
  it("answers the open dialog with null when the user closes it", async () => {
    const title = "Choose a clip to caption";
    const answer = await startCommand(app.driver, "plugin:dialog|open",
      { options: { title, filters: [{ name: "Video", extensions: ["mp4"] }] } });
    focusWindow(title);
    xdotool("key", "Escape");
    assert.deepEqual(await answer(), { status: 200, body: null });
  });

  it("answers the open dialog with the file whose path the user typed", async () => {
    const title = "Open a clip";
    const clip = join(home.dir, "clip one.MP4");
    writeFileSync(clip, "");
    const answer = await startCommand(app.driver, "plugin:dialog|open",
      { options: { title, defaultPath: home.dir, filters: [{ name: "Video", extensions: ["mp4"] }] } });
    focusWindow(title);
    xdotool("key", "ctrl+l");
    xdotool("type", "--delay", "20", clip);
    xdotool("key", "Return");
    assert.deepEqual(await answer(), { status: 200, body: clip });
  });

  it("answers the save dialog with the typed path, which may then be written", async () => {
    const title = "Save the subtitles";
    const target = join(home.dir, "subtitles.srt");
    const answer = await startCommand(app.driver, "plugin:dialog|save", { options: { title, defaultPath: target } });
    focusWindow(title);
    xdotool("key", "Return");
    assert.deepEqual(await answer(), { status: 200, body: target });
    const write = await callCommand(app.driver, "plugin:fs|write_text_file", { path: target, contents: "1\nHi\n" });
    assert.deepEqual(write, { status: 200, body: null });
    assert.equal(readFileSync(target, "utf8"), "1\nHi\n");
  });

  it("sends the page the decoded paths of a dropped uri-list", async () => {
    const { driver } = app;
    await inPage(driver, `localStorage.setItem("lirvane_onboarded", "1");`);
    await driver.navigate().refresh();
    await driver.wait(async () => (await driver.executeScript("return !!document.querySelector('.drop-zone')")), 60000, "home");
    // Keeps a copy of each drop event on its way to the bridge, which hands it to the home page.
    await inPage(driver, `const deliver = window.__lirvane_events;
      window.__drops = [];
      window.__lirvane_events = (batch) => {
        for (const [name, payload] of batch) if (name === "window-file-drop") window.__drops.push(payload);
        deliver(batch);
      };`);
    // What a file manager hands GTK: CRLF lines, a comment, escapes, a host, a web address.
    // The folder is this test's own, so runs side by side never share it.
    const folder = pathToFileURL(home.dir).pathname;
    const dropDir = join(home.dir, "lirvane drop");
    const uriList = "# dragged from the file manager\r\n" +
      `file://${folder}/lirvane%20drop/na%C3%AFve%20notes.txt\r\n` +
      `file://localhost${folder}/lirvane%20drop/%E5%AD%97%E5%B9%95%20100%25.srt\r\n` +
      "https://example.org/ignored.srt\r\n";
    const fed = await callCommand(driver, "plugin:automation|drop_uri_list", { uriList });
    assert.deepEqual(fed, { status: 200, body: null });
    await driver.wait(async () => (await driver.executeScript("return window.__drops.length")) > 0, 60000, "drop event");
    assert.deepEqual(await driver.executeScript("return window.__drops"),
      [{ type: "drop", paths: [join(dropDir, "naïve notes.txt"), join(dropDir, "字幕 100%.srt")] }]);
    // The home page's drop listener got them: no media among them, so it says what to drop.
    await driver.wait(async () => (await driver.executeScript(
      "return [...document.querySelectorAll('.toast-message')].map((t) => t.textContent)")).includes(
      "Drop a video or audio file (MP4, MOV, MKV, WebM, MP3, WAV, M4A…)"), 60000, "warning toast");
    // A dropped file is the user's choice: a new subtitle file may be written beside it, and
    // only there; the drop gave no other folder.
    mkdirSync(dropDir, { recursive: true });
    const beside = join(dropDir, "naïve notes_subtitled.srt");
    assert.deepEqual(await callCommand(driver, "plugin:fs|write_text_file", { path: beside, contents: "1\n" }),
      { status: 200, body: null });
    assert.equal(readFileSync(beside, "utf8"), "1\n");
    // A folder beside no picked or dropped file.
    mkdirSync(join(home.dir, "other"), { recursive: true });
    const elsewhere = join(home.dir, "other", "elsewhere.srt");
    const refused = await callCommand(driver, "plugin:fs|write_text_file", { path: elsewhere, contents: "x" });
    assert.notEqual(refused.status, 200);
    assert.equal(existsSync(elsewhere), false);
  });
});
