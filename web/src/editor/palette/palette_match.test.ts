import { describe, expect, it } from "vitest";
import { filter_palette, palette_empty_text, palette_matches, palette_move, palette_tokens, type PaletteEntry } from "./palette_match";

const entry = (id: string, group: string, label: string, hint?: string): PaletteEntry => ({ id, group, label, hint });

const COMMANDS: PaletteEntry[] = [
  entry("play", "Actions", "Play"),
  entry("export", "Actions", "Export the video"),
  entry("subs-srt", "Actions", "Save subtitles as SRT", ".srt"),
  entry("tab-media", "Panels", "Media", "File, frame, transcription"),
  entry("tpl-bold-a", "Templates", "Bold Pop", "Bold · big words that pop"),
  entry("tpl-clean-b", "Templates", "Clean", "Clean · quiet"),
  entry("hl-pop", "Spoken word effects", "Pop", "Bounce"),
  entry("hl-glow", "Spoken word effects", "Glow", "Light"),
  entry("in-pop", "Caption entry animations", "Pop in"),
  entry("tpl-pop-c", "Templates", "Poppy", "Pop · bright"),
  entry("layout-hero", "Layouts", "Hero Stack", "A big hero word"),
];

const ids = (rows: PaletteEntry[]) => rows.map((r) => r.id);

describe("palette matching", () => {
  it.each([
    ["  Pop   IN ", ["pop", "in"]],
    ["", []],
    ["   ", []],
  ])("tokens of %j", (query, tokens) => {
    expect(palette_tokens(query)).toEqual(tokens);
  });

  it.each([
    [["video"], "export", true],
    [["srt"], "subs-srt", true],
    [[".srt", "save"], "subs-srt", true],
    [["panels"], "tab-media", true],
    [["transcription", "media"], "tab-media", true],
    [["media", "zzz"], "tab-media", false],
    [["undefined"], "play", false],
  ])("%j against %s: %s", (tokens, id, expected) => {
    expect(palette_matches(COMMANDS.find((c) => c.id === id)!, tokens)).toBe(expected);
  });

  it("lists only actions and panels, in list order, for an empty query", () => {
    expect(ids(filter_palette(COMMANDS, "  "))).toEqual(["play", "export", "subs-srt", "tab-media"]);
  });

  it("puts label-prefix matches first and keeps each group together in the order groups first appear", () => {
    // Prefix matches in list order: Pop (effects), Pop in (animations), Poppy (templates);
    // then the others: Bold Pop (templates). Groups: effects, animations, templates.
    expect(ids(filter_palette(COMMANDS, "pop"))).toEqual(["hl-pop", "in-pop", "tpl-pop-c", "tpl-bold-a"]);
  });

  it("ranks by the first token only and needs every token", () => {
    expect(ids(filter_palette(COMMANDS, "bold pop"))).toEqual(["tpl-bold-a"]);
    expect(ids(filter_palette(COMMANDS, "big pop"))).toEqual(["tpl-bold-a"]);
    expect(ids(filter_palette(COMMANDS, "zzz"))).toEqual([]);
  });

  it("shows at most 60 rows", () => {
    const many = Array.from({ length: 100 }, (_, i) => entry(`t${i}`, i % 2 ? "Templates" : "Layouts", `Item ${i}`));
    const rows = filter_palette(many, "item");
    expect(rows).toHaveLength(60);
    expect(rows.slice(0, 3).map((r) => r.id)).toEqual(["t0", "t2", "t4"]);
    expect(rows.findIndex((r) => r.group === "Templates")).toBe(50);
  });

  it.each<[number, "ArrowDown" | "ArrowUp", number, number]>([
    [0, "ArrowDown", 3, 1],
    [2, "ArrowDown", 3, 2],
    [0, "ArrowUp", 3, 0],
    [2, "ArrowUp", 3, 1],
    [0, "ArrowDown", 0, 0],
  ])("row %d, %s in %d rows -> %d", (active, key, count, next) => {
    expect(palette_move(active, key, count)).toBe(next);
  });

  it("words the empty result with curly quotation marks", () => {
    expect(palette_empty_text("zzz")).toBe("Nothing matches “zzz”.");
  });
});
