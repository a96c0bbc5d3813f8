// The preview and the export must draw a caption family at a weight with the same face. The page
// holds the interface's own faces (its style sheets) and the registry's caption faces; the export
// renderer holds only the export's caption faces. Both sets are collected here as the code builds
// them and resolved the way the web view matches faces: by family, then by the weight rules of
// CSS, with a synthetic bold when a bold weight meets a face lighter than 600.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { export_fonts, type FontInfo } from "../export";
import { load_export_fonts } from "../export/font_faces";
import { TEMPLATE_FONT_FAMILIES } from "../render/templates/templates";
import { default_caption_style, type CaptionStyle } from "../captions";

const listed = vi.hoisted(() => ({ fonts: [] as { name: string; path: string; family_name: string; custom: boolean }[] }));

vi.mock("../bridge", () => ({
  invoke: async (command: string) => {
    if (command !== "get_fonts") throw new Error(`unexpected ${command}`);
    return listed.fonts;
  },
  convertFileSrc: (file: string) => `http://files${file}`,
}));

import { refresh_fonts, reset_font_registry } from "./fonts";

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

/** A face as matching sees it: its family, weight range, style and the file it draws from. */
interface Face {
  family: string;
  weight: [number, number];
  style: string;
  file: string;
}

function css_weight(value: string | undefined): [number, number] {
  const named = (v: string) => (v === "bold" ? 700 : v === "normal" ? 400 : Number(v));
  const parts = (value ?? "normal").trim().split(/\s+/).map(named);
  return [parts[0], parts[1] ?? parts[0]];
}

/** The face for a family and weight (CSS Fonts 4, font-weight matching), or null for a fallback font. */
function match(faces: readonly Face[], family: string, weight: number): { file: string; syntheticBold: boolean } | null {
  // later faces of equal descriptors win, as in a font set
  const own = faces.filter((f) => f.family.toLowerCase() === family.toLowerCase() && f.style === "normal").reverse();
  if (own.length === 0) return null;
  const distance = (f: Face) => (weight < f.weight[0] ? f.weight[0] - weight : weight > f.weight[1] ? weight - f.weight[1] : 0);
  const inside = own.find((f) => distance(f) === 0);
  const below = own.filter((f) => f.weight[1] < weight).sort((a, b) => distance(a) - distance(b));
  const above = own.filter((f) => f.weight[0] > weight).sort((a, b) => distance(a) - distance(b));
  let chosen = inside;
  if (!chosen && weight >= 400 && weight <= 500) chosen = above.find((f) => f.weight[0] <= 500) ?? below[0] ?? above[0];
  else if (!chosen && weight < 400) chosen = below[0] ?? above[0];
  else if (!chosen) chosen = above[0] ?? below[0];
  return { file: chosen!.file, syntheticBold: weight >= 600 && chosen!.weight[1] < 600 };
}

/** Every style sheet the interface's modules import, with the style sheets those import. */
function interface_style_sheets(): string[] {
  const sheets = new Set<string>();
  const add = (file: string) => {
    if (sheets.has(file)) return;
    sheets.add(file);
    for (const m of fs.readFileSync(file, "utf8").matchAll(/@import\s+(?:url\()?["']([^"']+)["']/g)) add(resolve_import(m[1], file));
  };
  const walk = (dir: string) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, e.name);
      if (e.isDirectory()) walk(file);
      else if (/\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name)) {
        for (const m of fs.readFileSync(file, "utf8").matchAll(/import\s+["']([^"']+\.css)["']/g)) add(resolve_import(m[1], file));
      }
    }
  };
  walk(path.join(WEB, "src"));
  return [...sheets];
}

function resolve_import(spec: string, from: string): string {
  return spec.startsWith(".") ? path.resolve(path.dirname(from), spec) : path.join(WEB, "node_modules", spec);
}

/** The @font-face rules of the interface's style sheets. */
function interface_faces(): Face[] {
  const out: Face[] = [];
  for (const sheet of interface_style_sheets()) {
    const text = fs.readFileSync(sheet, "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
    for (const rule of text.matchAll(/@font-face\s*\{([^}]*)\}/g)) {
      const field = (name: string) => new RegExp(`${name}\\s*:\\s*([^;]+)`).exec(rule[1])?.[1].trim();
      const url = /url\(\s*["']?([^"')]+)["']?\s*\)/.exec(field("src") ?? "")?.[1] ?? "";
      out.push({
        family: (field("font-family") ?? "").replace(/^["']|["']$/g, ""),
        weight: css_weight(field("font-weight")),
        style: field("font-style") ?? "normal",
        file: resolve_import(url, sheet),
      });
    }
  }
  return out;
}

/** FontFace as the code builds it; a face from bytes names the address those bytes were fetched from. */
const fetched = new WeakMap<ArrayBuffer, string>();
class RecordedFace {
  readonly weight: string;
  readonly style: string;
  readonly file: string;
  constructor(
    readonly family: string,
    source: string | ArrayBuffer,
    descriptors: FontFaceDescriptors = {},
  ) {
    this.weight = descriptors.weight ?? "normal";
    this.style = descriptors.style ?? "normal";
    const address = typeof source === "string" ? /url\("?([^")]+)"?\)/.exec(source)![1] : fetched.get(source)!;
    this.file = address.replace(/^http:\/\/files/, "");
  }
  load() {
    return Promise.resolve(this);
  }
}

const as_face = (f: RecordedFace): Face => ({ family: f.family, weight: css_weight(f.weight), style: f.style, file: f.file });

function face_set() {
  const faces: RecordedFace[] = [];
  return {
    faces,
    add: (f: FontFace) => faces.push(f as unknown as RecordedFace),
    delete: () => true,
    dispatchEvent: () => true,
  };
}

const bundled = (family: string): FontInfo => ({ name: family, family_name: family, path: `/app/fonts/${family.replace(/[^A-Za-z0-9]/g, "")}.ttf`, custom: false });
// what a user may add: the interface's monospaced family, and a heavier cut of the interface font
const user = (family: string, file: string): FontInfo => ({ name: family, family_name: family, path: `/data/fonts/${file}`, custom: true });
const FONTS: FontInfo[] = [...TEMPLATE_FONT_FAMILIES.map(bundled), user("JetBrains Mono", "JetBrains_Mono_a1.ttf"), user("Inter Black", "Inter_Black_b2.ttf")];
// the painter's weights for "normal", "bold" and "black"
const WEIGHTS = [400, 700, 900];

beforeEach(() => {
  vi.stubGlobal("FontFace", RecordedFace);
  vi.stubGlobal("fetch", async (url: string) => {
    const bytes = new ArrayBuffer(8);
    fetched.set(bytes, url);
    return { ok: true, status: 200, arrayBuffer: async () => bytes };
  });
  listed.fonts = FONTS;
  reset_font_registry();
});

afterEach(() => {
  reset_font_registry();
  vi.unstubAllGlobals();
});

describe("caption faces on the page and in the export", () => {
  it("every caption family at every weight resolves to the same file and the same synthetic bold", async () => {
    const page = face_set();
    vi.stubGlobal("document", { fonts: page });
    await refresh_fonts();
    const on_page = [...interface_faces(), ...page.faces.map(as_face)];

    const differences: string[] = [];
    for (const font of FONTS) {
      const style = { ...default_caption_style, font_name: font.family_name } as CaptionStyle;
      const worker = face_set();
      await load_export_fonts(await export_fonts(style, []), worker);
      const in_export = worker.faces.map(as_face);
      for (const weight of WEIGHTS) {
        const shown = match(on_page, font.family_name, weight);
        const exported = match(in_export, font.family_name, weight);
        if (JSON.stringify(shown) !== JSON.stringify(exported)) {
          differences.push(`${font.family_name} ${weight}: preview ${JSON.stringify(shown)}, export ${JSON.stringify(exported)}`);
        }
        // each family draws from its own listed file, never from a fallback
        expect(exported?.file, `${font.family_name} ${weight}`).toBe(font.path);
      }
    }
    expect(differences).toEqual([]);
  });

  it("the interface's font stacks start with families of its own faces, none of them a caption family", () => {
    const own = new Set(interface_faces().map((f) => f.family));
    const theme = fs.readFileSync(path.join(WEB, "src/shell/theme.css"), "utf8");
    for (const stack of ["--font-ui", "--font-mono"]) {
      const first = new RegExp(`${stack}\\s*:\\s*([^,;]+)`).exec(theme)?.[1].trim().replace(/^["']|["']$/g, "");
      expect(own.has(first ?? ""), `${stack} starts with ${first}`).toBe(true);
    }
    const caption = new Set(FONTS.map((f) => f.family_name.toLowerCase()));
    expect([...own].filter((family) => caption.has(family.toLowerCase()))).toEqual([]);
  });
});
