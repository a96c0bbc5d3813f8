// Cloud transcription, translation and transliteration through the real channel, against
// services this test runs on 127.0.0.1.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { inPage, launch, makeHome, callCommand } from "./harness.mjs";


function fakeServices() {
  const seen = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      seen.push({ path: req.url, auth: req.headers.authorization, size: body.length, head: body.subarray(0, 4).toString() });
      res.setHeader("Content-Type", "application/json");
      if (req.url.startsWith("/v1/listen")) {
        res.end(JSON.stringify({ results: { channels: [{ alternatives: [{ words: [
          { word: "hello", punctuated_word: "Hello,", start: 0.2, end: 0.6, confidence: 0.9 },
          { word: "world", start: 0.7, end: 1.1, confidence: 0.8 }] }] }] } }));
      } else {
        const request = JSON.parse(body.toString());
        const user = request.messages.at(-1).content;
        const content = user.includes("Transliterate") ? "1. namaste\n2. duniya"
          : user.includes("Translate the following") ? "1. Hola mundo" : "Hello, world.";
        res.end(JSON.stringify({ choices: [{ message: { content } }] }));
      }
    });
  });
  return { server, seen };
}

describe("cloud services in the window", () => {
  const home = makeHome();
  const fake = fakeServices();
  let app;
  let clip;
  before(async () => {
    await new Promise((r) => fake.server.listen(0, "127.0.0.1", r));
    const base = `http://127.0.0.1:${fake.server.address().port}`;
    process.env.LIRVANE_DEEPGRAM_URL = base;
    process.env.LIRVANE_GROQ_URL = base;
    clip = join(home.dir, "talk.mp4");
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:duration=2",
      "-f", "lavfi", "-i", "color=c=black:s=64x36:d=2", "-shortest", clip]);
    app = await launch(home);
  });
  after(async () => {
    await app?.close();
    fake.server.close();
    delete process.env.LIRVANE_DEEPGRAM_URL;
    delete process.env.LIRVANE_GROQ_URL;
    home.remove();
  });

  it("transcribes, translates and transliterates", async () => {
    const call = (name, body) => callCommand(app.driver, name, body);
    const words = await call("transcribe_cloud", { videoPath: clip, provider: "deepgram", apiKey: "dg-key", language: "auto",
      model: "nova-3", prompt: null, keyterms: [], fillerWords: false });
    assert.equal(words.status, 200, JSON.stringify(words.body));
    assert.deepEqual(words.body.map((w) => w.text), ["Hello,", "world"]);
    const upload = fake.seen.find((s) => s.path.startsWith("/v1/listen"));
    assert.equal(upload.auth, "Token dg-key");
    assert.equal(upload.head, "fLaC");

    const llm = { provider: "groq", apiKey: "gk", model: "openai/gpt-oss-120b" };
    const translated = await call("translate_words", { words: words.body, llm, sourceLanguage: "en", targetLanguage: "es" });
    assert.equal(translated.status, 200, JSON.stringify(translated.body));
    assert.deepEqual(translated.body.sentences.map((s) => s.text), ["Hola mundo"]);
    assert.equal(translated.body.words.length, 2);

    const roman = await call("transliterate_words", { words: [
      { text: "नमस्ते", start: 0, end: 1, confidence: 1 }, { text: "दुनिया", start: 1, end: 2, confidence: 1 }], llm, language: "hi" });
    assert.equal(roman.status, 200, JSON.stringify(roman.body));
    assert.deepEqual(roman.body.words.map((w) => w.text), ["namaste", "duniya"]);
    assert.equal(roman.body.converted, 2);
  });
});
