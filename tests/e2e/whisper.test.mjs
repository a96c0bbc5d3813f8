// Local transcription and speech detection answered through the channel of the running app,
// with the generated random-weight Whisper model and the real voice-activity model.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { FIXTURES, callCommand, installSpeechModels, launch, makeHome } from "./harness.mjs";

const call = callCommand;

describe("local speech recognition in the window", () => {
  const home = makeHome();
  let app;
  const speech = join(FIXTURES, "jfk.wav");
  before(async () => {
    installSpeechModels(home);
    app = await launch(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("answers transcribe_whisper with a word list", async () => {
    const out = await call(app.driver, "transcribe_whisper",
      { videoPath: speech, model: "tiny", language: "en", translate: false, prompt: null });
    assert.equal(out.status, 200, JSON.stringify(out.body));
    assert.ok(Array.isArray(out.body) && out.body.length > 0);
    for (const w of out.body) {
      assert.deepEqual(Object.keys(w), ["text", "start", "end", "confidence"]);
      assert.ok(w.start <= w.end && w.end <= 11.1, JSON.stringify(w));
    }
    // The generated model's planted words, timed from where the detector heard speech.
    assert.deepEqual(out.body.slice(0, 3).map((w) => w.text), ["kaka0", "kaka0loka0", "mika0"]);
    assert.ok(out.body[0].start > 0.2, String(out.body[0].start));

    const missing = await call(app.driver, "transcribe_whisper",
      { videoPath: speech, model: "base", language: "en", translate: false });
    assert.deepEqual(missing, { status: 400, body: "Model base not found. Please download it first." });
  });

  it("answers detect_speech and lists the installed model", async () => {
    const ranges = await call(app.driver, "detect_speech", { path: speech });
    assert.equal(ranges.status, 200, JSON.stringify(ranges.body));
    assert.ok(ranges.body.length >= 3);
    const models = await call(app.driver, "get_installed_models", {});
    assert.equal(models.status, 200);
    assert.deepEqual(models.body.map((m) => m.is_installed), [true, false, false, false, false, false]);
  });
});
