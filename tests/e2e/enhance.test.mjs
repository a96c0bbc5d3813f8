// Sound clean-up through the running app's channel: every kind of option, with the voice
// model archive served by this test on 127.0.0.1.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { FIXTURES, inPage, launch, makeHome, callCommand } from "./harness.mjs";

const models = join(FIXTURES, "models");


function flacInfo(path) {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate", "-of", "json", path]);
  return JSON.parse(out.toString()).streams[0];
}

describe("sound clean-up in the window", () => {
  const home = makeHome();
  let app;
  let server;
  let downloads = 0;
  let clip;
  before(async () => {
    const archive = join(home.dir, "DeepFilterNet3_onnx.tar.gz");
    execFileSync("tar", ["-czf", archive, "-C", models, "deepfilternet3"]);
    const bytes = readFileSync(archive);
    server = createServer((req, res) => {
      downloads += 1;
      res.setHeader("Content-Length", bytes.length);
      res.end(bytes);
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    process.env.LIRVANE_ENHANCE_MODEL_URL = `http://127.0.0.1:${server.address().port}/DeepFilterNet3_onnx.tar.gz`;
    process.env.LIRVANE_ENHANCE_MODEL_SHA256 = createHash("sha256").update(bytes).digest("hex");
    clip = join(home.dir, "talk.mp4");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=220:duration=2",
      "-f", "lavfi", "-i", "anoisesrc=amplitude=0.05:duration=2", "-filter_complex", "[0:a][1:a]amix=inputs=2[a]",
      "-map", "[a]", "-ac", "2", clip]);
    app = await launch(home);
  });
  after(async () => {
    await app?.close();
    server?.close();
    delete process.env.LIRVANE_ENHANCE_MODEL_URL;
    delete process.env.LIRVANE_ENHANCE_MODEL_SHA256;
    home.remove();
  });

  it("answers a cleaned FLAC file for each kind of option", async () => {
    const call = (body) => callCommand(app.driver, "enhance_audio", body);
    const sets = [
      { enhance: false, strength: "medium", hum: "50" },
      { enhance: false, strength: "medium", boost: true },
      { enhance: false, strength: "medium", loudness: true },
      { enhance: true, strength: "light", hum: "60", boost: true, loudness: true },
    ];
    const paths = new Set();
    for (const cleanup of sets) {
      const out = await call({ path: clip, cleanup, slot: "preview" });
      assert.equal(out.status, 200, `${JSON.stringify(cleanup)}: ${JSON.stringify(out.body)}`);
      assert.match(out.body, /\.flac$/);
      assert.ok(existsSync(out.body), out.body);
      assert.equal(flacInfo(out.body).codec_name, "flac");
      paths.add(out.body);
    }
    assert.equal(paths.size, sets.length, "each option set has its own cached file");
    assert.equal(downloads, 1, "the voice model is fetched once, for the one denoising run");
    const none = await call({ path: clip, cleanup: { enhance: false, strength: "light" } });
    assert.deepEqual(none, { status: 400, body: "No sound cleanup is switched on." });
  });
});
