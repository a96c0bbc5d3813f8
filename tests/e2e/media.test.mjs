// Media probing and the font list answered through the channel of the running app.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { inPage, launch, makeHome, callCommand } from "./harness.mjs";

// The reply travels back as text and is parsed here, so the key order is the one written.
const call = callCommand;

describe("media and fonts in the window", () => {
  const home = makeHome();
  let app;
  let clip;
  before(async () => {
    clip = join(home.dir, "clip.mp4");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-f", "lavfi", "-i", "sine=frequency=440",
      "-t", "2", "-c:v", "mpeg4", "-c:a", "aac", clip]);
    app = await launch(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("describes a video with get_video_info", async () => {
    const out = await call(app.driver, "get_video_info", { path: clip });
    assert.equal(out.status, 200, JSON.stringify(out.body));
    assert.deepEqual(Object.keys(out.body),
      ["path", "filename", "width", "height", "duration", "file_size_mb", "fps", "codec", "audio_only", "has_audio"]);
    assert.equal(out.body.path, clip);
    assert.equal(out.body.filename, "clip.mp4");
    assert.equal(out.body.width, 320);
    assert.equal(out.body.height, 180);
    assert.equal(out.body.fps, 25);
    assert.equal(out.body.codec, "mpeg4");
    assert.equal(out.body.audio_only, false);
    assert.equal(out.body.has_audio, true);
    assert.ok(Math.abs(out.body.duration - 2) < 0.1, String(out.body.duration));

    const missing = await call(app.driver, "get_video_info", { path: join(home.dir, "gone.mp4") });
    assert.deepEqual(missing, { status: 400, body: "FFprobe failed" });
  });

  it("lists the bundled fonts with get_fonts", async () => {
    const out = await call(app.driver, "get_fonts", {});
    assert.equal(out.status, 200, JSON.stringify(out.body));
    assert.ok(Array.isArray(out.body) && out.body.length > 0, "at least one application font");
    for (const f of out.body) {
      assert.deepEqual(Object.keys(f), ["name", "path", "family_name", "custom"]);
      assert.equal(f.name, f.family_name);
      assert.equal(f.custom, false);  // a fresh data folder holds no user fonts
    }
    const names = out.body.map((f) => f.name);
    const sorted = [...names].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    assert.deepEqual(names, sorted);
  });
});
