import { describe, expect, it } from "vitest";
import { FakeMeasureContext } from "../render/test_context";
import { CAPTION_TEMPLATES } from "../render/templates/templates";
import type { BatchFile } from "./runner";
import { batch_zone, safe_zone_warnings } from "./safe_check";
import { default_batch_settings, type BatchSettings } from "./settings";
import { clip, spoken } from "./test_support";

const file = (id: string, width: number, height: number, patch: Partial<BatchFile> = {}): BatchFile => ({
  id, path: `/v/${id}.mp4`, name: `${id}.mp4`, info: clip(`/v/${id}.mp4`, { width, height }), status: "ready", progress: 0, ...patch,
});
const settings = (patch: Partial<BatchSettings> = {}) => ({ ...default_batch_settings(), ...patch });
const warnings = (files: BatchFile[], s: BatchSettings, zone = "all") => safe_zone_warnings(new FakeMeasureContext(), files, s, CAPTION_TEMPLATES, zone);

describe("the review step's safe-zone check", () => {
  it("warns when the default look sits under the platform buttons of a portrait frame, once per frame size", () => {
    const files = [file("a", 1080, 1920), file("b", 1080, 1920), file("c", 1920, 1080)];
    expect(warnings(files, settings())).toEqual([
      "Captions overlap All platforms UI on 1080 × 1920 frames (2 files). Choose another position or template in Captions.",
    ]);
    expect(warnings(files, settings(), "shorts")[0]).toContain("YouTube Shorts UI");
  });

  it.each<[string, Partial<BatchSettings>, number]>([
    ["the middle of the frame", { position: "center" }, 0],
    ["landscape frames checked against the title-safe margins the captions are held in", { reframe: "source" }, 0],
    ["landscape files reframed to 9:16", { reframe: "9:16" }, 1],
  ])("%s: %i warning(s)", (_name, patch, count) => {
    const files = patch.reframe ? [file("wide", 1920, 1080)] : [file("tall", 1080, 1920)];
    expect(warnings(files, settings(patch))).toHaveLength(count);
  });

  it("measures a previewed file's own words", () => {
    const long = file("tall", 1080, 1920, {
      transcript: { key: "k", words: spoken("extraordinarily", "unbelievable"), pristine: [], cuts: [], audioFile: null },
    });
    // in the middle, the sample line fits, this file's words reach into the action rail
    expect(warnings([file("tall", 1080, 1920)], settings({ position: "center" }))).toEqual([]);
    expect(warnings([long], settings({ position: "center" }))).toHaveLength(1);
  });

  it("files without sound are not exported and not checked", () => {
    expect(warnings([file("mute", 1080, 1920, { info: clip("/v/mute.mp4", { width: 1080, height: 1920, has_audio: false }) })], settings())).toEqual([]);
  });

  it.each([
    ["all", 1080, 1920, "all"],
    ["all", 1920, 1080, "title"],
    ["all", 1080, 1080, "title"],
    ["title", 1080, 1920, "title"],
    ["reels", 1080, 1350, "reels"],
  ])("profile %s on %dx%d is %s", (chosen, w, h, id) => {
    expect(batch_zone(chosen, w, h).id).toBe(id);
  });
});
