// A page script sending what used to end the process or reach past the user's choices: a body
// nested 100,000 levels deep, an export whose caption band would take 40 GB, a path with a NUL
// inside, exports over files the user never chose. Each call answers an error text and the
// application keeps answering.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { callCommand, chooseFolders, inPage, launch, makeHome } from "./harness.mjs";

// Posts `body` as it is, the way a script can without the bridge.
const RAW_CALL = `const [name, body] = args;
  const res = await fetch("/__ipc/" + encodeURIComponent(name),
    { method: "POST", headers: { "Content-Type": "application/json" }, body });
  return { status: res.status, text: await res.text() };`;

describe("hostile input from the page", () => {
  const home = makeHome();
  let app;
  let clip;
  before(async () => {
    clip = join(home.dir, "clip.mp4");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
      "testsrc2=size=320x240:rate=10", "-t", "1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip]);
    // The outputs go into the test's folder, chosen as an output folder.
    chooseFolders(home, home.dir);
    app = await launch(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  const stillAnswers = async () => {
    assert.equal((await callCommand(app.driver, "get_usage_reporting")).status, 200);
  };

  it("a body nested 100,000 levels deep is refused", async () => {
    const body = await inPage(app.driver, `return '{"id":"p1","data":{},"meta":' + "[".repeat(100000) + "]".repeat(100000) + "}";`);
    const out = await inPage(app.driver, RAW_CALL, "write_project", body);
    assert.deepEqual(out, {
      status: 400,
      text: JSON.stringify("The arguments of command write_project are nested more than 256 levels deep."),
    });
    await stillAnswers();
  });

  it("an export whose band would take 40 GB is refused", async () => {
    const out = await callCommand(app.driver, "export_stream_start", {
      videoPath: clip, outputPath: join(home.dir, "huge.mov"), fps: 10, format: "prores",
      outWidth: 200000, outHeight: 50000, band: { x: 0, y: 0, w: 200000, h: 50000 },
    });
    assert.deepEqual(out, {
      status: 400,
      body: "The frame size of 200000 x 50000 pixels is larger than an export can be (16384 x 16384 at most).",
    });
    await stillAnswers();
  });

  it("an export over a file the user never chose, or to a relative path, is refused", async () => {
    const notes = join(home.dir, "notes.txt");
    writeFileSync(notes, "the user's");
    mkdirSync(join(home.dir, "elsewhere"), { recursive: true });
    const elsewhere = join(home.dir, "elsewhere", "x.mp4");
    const cases = [
      [notes, `${notes} already exists, and an export replaces only a file named in the save dialog. Choose another name.`],
      [elsewhere, "The export writes only where you chose: a file named in the save dialog, or a new file in the " +
        `batch's output folder or beside a chosen video. This is neither: ${elsewhere}`],
      ["x.mp4", 'The export needs the full path of its output, starting at the root folder "/": x.mp4'],
    ];
    for (const [outputPath, text] of cases) {
      const out = await callCommand(app.driver, "export_stream_start", { videoPath: clip, outputPath, fps: 10 });
      assert.deepEqual(out, { status: 400, body: text }, outputPath);
    }
    assert.equal(readFileSync(notes, "utf8"), "the user's");
    await stillAnswers();
  });

  it("a path with a NUL inside is refused", async () => {
    const out = await callCommand(app.driver, "get_video_info", { path: `${clip}\u0000/../../etc/passwd` });
    assert.deepEqual(out, {
      status: 400,
      body: "invalid args `path` for command `get_video_info`: invalid value: string, expected a path without NUL characters",
    });
    assert.equal((await callCommand(app.driver, "get_video_info", { path: clip })).status, 200);
  });
});
