// The home, projects, settings and first-run screens in the real window over a seeded data folder.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { inPage, launchOnboarded, makeHome, shot, waitFor } from "./harness.mjs";


function localDate(d = new Date()) {
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function seed(home) {
  const data = join(home.dir, "data", "com.lirvane.app");
  const projects = [
    { id: "p-seed-one", name: "Launch trailer", words: 1234, exportedAt: "2026-12-01T10:00:00.000Z" },
    { id: "p-seed-two", name: "Weekly podcast", words: 0, exportedAt: null },
  ];
  projects.forEach((p, i) => {
    const dir = join(data, "projects", p.id);
    mkdirSync(dir, { recursive: true });
    const updatedAt = new Date(Date.now() - (i + 1) * 3600_000).toISOString();
    writeFileSync(join(dir, "meta.json"), JSON.stringify({ version: 1, id: p.id, name: p.name, createdAt: updatedAt,
      updatedAt, videoPath: "", videoFilename: `${p.name}.mp4`, durationSeconds: 95, width: 1920, height: 1080,
      wordCount: p.words, language: "en", hasTranslation: false, exportedAt: p.exportedAt }, null, 2));
    writeFileSync(join(dir, "project.json"), JSON.stringify({ version: 1, id: p.id, words: [] }, null, 2));
  });
  const today = localDate();
  writeFileSync(join(data, "usage_history.json"), JSON.stringify({ version: 1, first_use: today,
    days: [{ date: today, videos_processed: 3, minutes_transcribed: 12.5, videos_exported: 2, minutes_exported: 4 }] }));
}

const nav = (label) => `[...document.querySelectorAll(".nav-item")].find((b) => b.textContent.includes(${JSON.stringify(label)})).click();`;

describe("library screens in the window", () => {
  const home = makeHome();
  let app;
  before(async () => {
    seed(home);
    app = await launchOnboarded(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("shows the seeded figures and projects on each screen", async () => {
    const { driver } = app;
    await waitFor(driver, `return document.querySelectorAll(".recent-card").length === 2;`, "recent projects on home");
    const tiles = await inPage(driver, `return [...document.querySelectorAll(".stat-tile")].map((t) => t.textContent);`);
    assert.match(tiles[0], /Transcribed today\s*13\s*min\s*3 videos/);
    assert.match(tiles[3], /Projects\s*2\s*1 exported/);
    await shot(driver, "screen-home.png");

    await inPage(driver, nav("Projects"));
    await waitFor(driver, `return document.querySelectorAll(".project-card").length === 2;`, "project cards");
    const summary = await inPage(driver, `return document.querySelector(".projects-page .page-lead").textContent;`);
    // Digit grouping follows the web view's locale.
    assert.match(summary, /^2 projects · 1[,.\u00a0\u202f]?234 words transcribed$/);
    await shot(driver, "screen-projects.png");

    await inPage(driver, nav("Settings"));
    await waitFor(driver, `return document.querySelectorAll(".settings-section").length === 9;`, "settings sections");
    await waitFor(driver, `return /Lirvane \\d+\\.\\d+\\.\\d+/.test(document.getElementById("section-about").textContent);`, "version");
    await shot(driver, "screen-settings.png");

    await inPage(driver, `[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Setup guide")).click();`);
    await waitFor(driver, `return document.querySelector(".onboarding .step-title")?.textContent === "Animated captions, timed to every word.";`, "guide");
    await shot(driver, "screen-onboarding.png");
  });
});
