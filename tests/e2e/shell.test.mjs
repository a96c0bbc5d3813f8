// The application shell in the real window: screens, navigation and a theme that survives a restart.
import assert from "node:assert/strict";
import { after, describe, it } from "node:test";
import { inPage, launch, makeHome, shot, waitFor } from "./harness.mjs";

const click = (label) => `const item = [...document.querySelectorAll(".nav-item")]
  .find((b) => b.textContent.includes(${JSON.stringify(label)}));
  item.click(); await new Promise((r) => setTimeout(r, 50));
  return document.querySelector(".nav-item.active")?.textContent ?? null;`;

describe("the application shell", () => {
  const home = makeHome();
  after(() => home.remove());

  it("navigates between the screens and keeps the theme across a restart", async () => {
    let app = await launch(home);
    try {
      const { driver } = app;
      await waitFor(driver, `return document.querySelector(".brand-name")?.textContent === "Lirvane";`, "the shell");
      // The first start shows the guide; closing it marks it done.
      await waitFor(driver, `return !!document.querySelector("[aria-label='Skip setup']");`, "the first-run guide");
      await inPage(driver, `document.querySelector("[aria-label='Skip setup']").click();`);
      assert.equal(await inPage(driver, `return localStorage.getItem("lirvane_onboarded");`), "1");

      assert.match(await inPage(driver, click("Projects")), /Projects/);
      await waitFor(driver, `return document.querySelector(".projects-page .page-title")?.textContent === "Projects";`, "projects");
      assert.match(await inPage(driver, click("Settings")), /Settings/);
      await waitFor(driver, `return !!document.getElementById("section-about");`, "settings");
      assert.match(await inPage(driver, click("Home")), /Home/);
      await waitFor(driver, `return !!document.querySelector(".home-page");`, "home");

      const before = await inPage(driver, `return document.documentElement.dataset.theme;`);
      await inPage(driver, `document.querySelector("[aria-label='Toggle theme']").click();`);
      const toggled = await inPage(driver, `return document.documentElement.dataset.theme;`);
      assert.notEqual(toggled, before);
      await shot(driver, "shell-home.png");
      await app.close();

      app = await launch(home);
      await waitFor(app.driver, `return !!document.querySelector(".home-page");`, "home after restart");
      await waitFor(app.driver, `return document.documentElement.dataset.theme === ${JSON.stringify(toggled)};`,
        "the theme chosen before the restart");
      assert.equal(await inPage(app.driver, `return !!document.querySelector("[aria-label='Skip setup']");`), false,
        "the guide does not return once done");
    } finally {
      await app.close();
    }
  });
});
