// Window tests of the caption engine in the application's own web view: painted pixels
// stay inside the extent, the frosted card blurs its backdrop, the page and a worker
// paint identical pixels, a frame's pixels do not depend on the frames painted before it,
// and a contact sheet of every template is written.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { APP, bundleProbe, launch, makeHome, pageProbe } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const fontsDir = path.join(path.dirname(APP), "fonts");

// The engine probes are bundled here and injected into the page; they are not part of
// the application's interface.
const pageScript = bundleProbe("src/render/probe/page_probe.ts", "iife");
const workerScript = bundleProbe("src/render/probe/worker_probe.ts", "esm");

const home = makeHome();
let app, driver, probe;

before(async () => {
  app = await launch(home);
  driver = app.driver;
  probe = pageProbe(driver, "__renderProbe");
  await driver.manage().setTimeouts({ script: 180000 });
  await driver.executeScript(pageScript);
});

after(async () => {
  await app?.close();
  home.remove();
});

const fontFiles = fs.existsSync(fontsDir) ? fs.readdirSync(fontsDir).filter((f) => f.endsWith(".ttf")) : [];
async function loadFonts(families) {
  const wanted = new Map(families.map((f) => [f.replace(/[^A-Za-z0-9]/g, ""), f]));
  const fonts = fontFiles
    .filter((f) => wanted.has(path.basename(f, ".ttf")))
    .map((f) => ({ family: wanted.get(path.basename(f, ".ttf")), base64: fs.readFileSync(path.join(fontsDir, f)).toString("base64") }));
  // a few at a time keeps each script argument small
  for (let i = 0; i < fonts.length; i += 8) await probe("loadFonts", fonts.slice(i, i + 8));
  return fonts.length;
}

const words = [
  { text: "Make", start: 0, end: 0.25, confidence: 1 },
  { text: "every", start: 0.25, end: 0.5, confidence: 1 },
  { text: "word", start: 0.5, end: 0.8, confidence: 1, hero: true },
  { text: "count", start: 0.8, end: 1.2, confidence: 1 },
];
const stage = { w: 1080, h: 1920 };

describe("caption engine in the web view", () => {
  const cases = [
    ["glow", { glow_color: "#00FFFF", glow_size: 1.5, glow_opacity: 1 }, 0.6],
    ["drop shadow", { shadow_color: "#000000", shadow_opacity: 1, shadow_blur: 1.5, shadow_x: 0.5, shadow_y: -0.5 }, 0.6],
    ["effect shadow", { highlight_style: "rise_glow", outline_size: 0 }, 0.7],
    ["extruded shadow", { highlight_style: "depth_3d", outline_size: 8 }, 0.6],
    ["ghosts", { highlight_style: "glitch_rgb" }, 0.6],
    ["burst", { highlight_style: "zoom_burst" }, 0.75],
    ["rotated card", { highlight_style: "animated_box", caption_animation: "swing" }, 0.62],
    ["blur", { caption_animation: "blur_in", outline_size: 6 }, 0.08],
    ["fading stroke", { highlight_style: "fade", outline_size: 10, caption_layout: "hero_stack" }, 0.52],
    ["line cards", { caption_layout: "two_line", caption_bg_opacity: 1, caption_bg_scope: "line", caption_bg_radius: 0.5 }, 0.6],
  ];

  for (const [name, style, t] of cases) {
    it(`every painted pixel lies inside the extent: ${name}`, async () => {
      for (const scale of [1, 0.5]) {
        const r = await probe("extentCheck", { words, style, stage, t, scale });
        assert.ok(r.box, `${name} painted nothing at scale ${scale}`);
        assert.ok(r.extent, `${name} has no extent`);
        const e = r.extent, b = r.box;
        const ctx = `${name} at scale ${scale}: box ${JSON.stringify(b)} extent ${JSON.stringify(e)}`;
        assert.ok(b.x >= Math.floor(e.x), ctx);
        assert.ok(b.y >= Math.floor(e.y), ctx);
        assert.ok(b.x + b.w <= Math.ceil(e.x + e.w), ctx);
        assert.ok(b.y + b.h <= Math.ceil(e.y + e.h), ctx);
      }
    });
  }

  it("the frosted card blurs the backdrop under it, with our own blur where canvas filters are missing", async () => {
    const style = { position: "center", caption_bg_color: "#FFFFFF", caption_bg_opacity: 0.2, caption_bg_radius: 0.4, caption_bg_pad_x: 1, caption_bg_pad_y: 0.8, caption_bg_blur: 0.3 };
    const r = await probe("frostedCheck", { words, style, stage, t: 0.6, scale: 1 });
    assert.ok(r.backdropBlur > 0);
    assert.ok(r.source >= 200, `the stripes themselves span ${r.source}`);
    assert.ok(r.inside < r.source / 4, `inside the card the stripes still span ${r.inside} (filter support: ${r.hasFilter})`);
  });

  it("the page and a worker paint identical pixels", async () => {
    assert.equal(await loadFonts(["Anton", "Playfair Display", "Great Vibes"]), 3);
    const styles = [
      { font_name: "Anton", highlight_style: "pop", shadow_color: "#000000", text_case: "upper" },
      { font_name: "Playfair Display", caption_layout: "accent_tail", accent_font: "Great Vibes", glow_color: "#FF00FF", text_gradient: { angle: 90, stops: [{ color: "#FFFFFF", at: 0 }, { color: "#FF8800", at: 1 }] } },
      { font_name: "Anton", highlight_style: "glitch_rgb", caption_animation: "blur_in", caption_bg_opacity: 0.6 },
    ];
    for (const style of styles) {
      for (const t of [0.1, 0.6]) {
        const r = await probe("pageVsWorker", workerScript, { words, style, stage, t, scale: 0.5 });
        assert.equal(r.workerLength, r.length);
        assert.ok(r.painted > 100, `frame at ${t} painted ${r.painted} pixels`);
        assert.equal(r.differing, 0, `${JSON.stringify(style)} at ${t}`);
      }
    }
  });

  it("with their own fonts, the looks that reached the frame's edge stay inside its title-safe area throughout", async () => {
    await loadFonts(["Anton", "Shrikhand"]);
    const timed = (texts) => texts.map((text, i) => ({ text, start: i * 0.3, end: i * 0.3 + 0.25, confidence: 1 }));
    const cases = [
      ["default look", null, { w: 1280, h: 720 }, timed(["Make", "every", "word"])],
      ["default look", null, { w: 1080, h: 1920 }, timed(["Make", "every", "word"])],
      ["Vantrel Style", "Vantrel Style", { w: 1920, h: 1080 }, timed(["the", "incredible", "comeback"])],
      ["Retro Pop", "Retro Pop", { w: 1080, h: 1920 }, timed(["pop", "goes", "the", "weasel"])],
      ["Retro Pop", "Retro Pop", { w: 1920, h: 1080 }, timed(["pop", "goes", "the", "weasel"])],
    ];
    for (const [name, template, frame, caption] of cases) {
      const style = template ? await probe("templateStyle", template) : {};
      const size = style.font_size ?? 70;
      // soft shadow and outline pixels may reach a little past the text's boxes
      const slack = 0.5 * size;
      const safe = { x0: 0.1 * frame.w - slack, y0: 0.1 * frame.h - slack, x1: 0.9 * frame.w + slack, y1: 0.9 * frame.h + slack };
      for (let t = 0; t <= caption[caption.length - 1].end; t += 0.05) {
        const r = await probe("extentCheck", { words: caption, style, stage: frame, t, scale: 0.5 });
        if (!r.box) continue;
        const b = { x0: r.box.x / 0.5, y0: r.box.y / 0.5, x1: (r.box.x + r.box.w) / 0.5, y1: (r.box.y + r.box.h) / 0.5 };
        const where = `${name} on ${frame.w}x${frame.h} at ${t.toFixed(2)} s: painted ${JSON.stringify(b)}`;
        assert.ok(b.x0 >= safe.x0 && b.y0 >= safe.y0 && b.x1 <= safe.x1 && b.y1 <= safe.y1, where);
      }
    }
  });

  it("a frame paints the same pixels alone and after other frames", async () => {
    // looks whose translucent words go through the reused layer: ghosts, rotation, glows, blur
    const looks = ["Double Trouble", "Mango Split", "Fire Blaze", "Amber Word", "Script Over", "Spotlight Words", "Poster Slab"];
    const timed = [...words, { text: "today", start: 1.3, end: 1.6, confidence: 1 }, { text: "always", start: 1.6, end: 2.0, confidence: 1 }];
    const times = [0.05, 0.3, 0.55, 0.85, 1.35, 1.7];
    await loadFonts(await probe("families"));
    for (const template of looks) {
      const style = await probe("templateStyle", template);
      for (const t of times) {
        const r = await probe("orderCheck", { words: timed, style, stage, t, scale: 0.5, before: times.filter((x) => x !== t) });
        assert.equal(r.differing, 0, `${template} at ${t} s: ${r.differing} bytes differ, by up to ${r.largest}`);
      }
    }
  });

  it("writes a contact sheet of every template at 0.3 s", async () => {
    const families = await probe("families");
    const loaded = await loadFonts(families);
    const r = await probe("contactSheet", words, 0.3);
    assert.equal(r.drawn.length, 128);
    assert.deepEqual(r.blank, []);
    const out = path.join(root, "tests", "artifacts", "render_contact_sheet.png");
    fs.mkdirSync(path.dirname(out), { recursive: true });
    fs.writeFileSync(out, Buffer.from(r.png.split(",")[1], "base64"));
    console.log(`contact sheet: ${out} (${r.width}x${r.height}, ${loaded} bundled fonts loaded)`);
    assert.ok(fs.statSync(out).size > 10000);
  });
});

/** The box of the lit pixels of the ASS file drawn by FFmpeg's ass filter (libass) over black at t, with the bundled fonts. */
function libassBox(ass, frame, t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lirvane-ass-"));
  try {
    const file = path.join(dir, "captions.ass");
    fs.writeFileSync(file, ass);
    const rgb = execFileSync("ffmpeg", [
      "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `color=c=black:s=${frame.w}x${frame.h}:r=10:d=${t + 1}`,
      "-vf", `trim=start=${t},ass=filename=${file}:fontsdir=${fontsDir}`, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-",
    ], { maxBuffer: 1 << 26, timeout: 120000 });
    let x0 = frame.w, y0 = frame.h, x1 = -1, y1 = -1;
    for (let y = 0; y < frame.h; y++) {
      for (let x = 0; x < frame.w; x++) {
        const i = 3 * (y * frame.w + x);
        if (rgb[i] + rgb[i + 1] + rgb[i + 2] === 0) continue;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
    return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

describe("the app's ASS file drawn by libass beside the export's frame", () => {
  const frame = { w: 1280, h: 720 };
  const caption = [{ text: "HHH", start: 0, end: 2, confidence: 1 }];
  const plain = { outline_color: "#808080", font_weight: "normal", highlight_current_word: false, caption_animation: "none", highlight_style: "none", emphasize_viral_words: false };
  const cases = [
    ["Inter in the centre", { ...plain, font_name: "Inter", font_size: 80, outline_size: 0, position: "center" }],
    ["Anton with an outline", { ...plain, font_name: "Anton", font_size: 90, outline_size: 8, position: "center" }],
    ["Bangers at its own anchor", { ...plain, font_name: "Bangers", font_size: 70, outline_size: 4, x: 30, y: 40 }],
    ["Montserrat moved up into the title-safe area", { ...plain, font_name: "Montserrat", font_size: 150, outline_size: 0, position: "bottom" }],
  ];

  for (const [name, style] of cases) {
    it(`${name}: the letters are as tall as the export's within 3 % and sit where the export puts them`, async () => {
      assert.ok(fontFiles.length > 0, `the bundled fonts in ${fontsDir}`);
      await loadFonts([style.font_name]);
      const r = await probe("assCheck", { words: caption, style, stage: frame, t: 1, scale: 1 });
      assert.ok(r.box, `${name}: the painter drew nothing`);
      const drawn = libassBox(r.ass, frame, 1);
      assert.ok(drawn, `${name}: libass drew nothing`);
      const where = `${name}: export ${JSON.stringify(r.box)}, libass ${JSON.stringify(drawn)}`;
      assert.ok(Math.abs(drawn.h - r.box.h) <= 0.03 * r.box.h, where);
      assert.ok(Math.abs(drawn.y + drawn.h / 2 - (r.box.y + r.box.h / 2)) <= 4, where);
      assert.ok(Math.abs(drawn.x + drawn.w / 2 - (r.box.x + r.box.w / 2)) <= 4, where);
    });
  }
});
