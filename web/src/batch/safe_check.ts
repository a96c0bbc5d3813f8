// The review step's check of the chosen look against the platform safe zones of every frame the
// batch will export, measured with the caption painter as the editor's safe-zone check does.
import type { CaptionStyle, Word } from "../captions";
import {
  fits_safe_area,
  measure_caption_extents,
  safe_zone_profile,
  type SafeZoneProfile,
} from "../editor/stage/safe_zones";
import type { VideoInfo } from "../project/document";
import type { MeasureContext } from "../render";
import type { CaptionTemplate } from "../render/templates/templates";
import { batch_style, batch_video_info } from "./pipeline";
import type { BatchFile } from "./runner";
import type { BatchSettings } from "./settings";
import { files_with_sound } from "./wizard";

/** Measured when no file of a frame has a transcript yet: a line of ordinary words at a talking pace. */
const SAMPLE_WORDS: Word[] = "here is how every caption of this batch sits on the frame"
  .split(" ")
  .map((text, i) => ({ text, start: i * 0.4, end: i * 0.4 + 0.32, confidence: 1 }));

/**
 * The profile a frame is checked against: the user's chosen one (the editor's choice) for portrait
 * frames; for other frames a portrait-platform choice gives way to the title-safe margins.
 */
export function batch_zone(chosen: string, w: number, h: number): SafeZoneProfile {
  const zone = safe_zone_profile(chosen);
  return h > w || !zone.vertical ? zone : safe_zone_profile("title");
}

/**
 * One warning per frame size whose captions, in the batch's look, reach into its safe zones. Each
 * frame is measured with the words of a previewed file of that size when there is one.
 */
export function safe_zone_warnings(
  ctx: MeasureContext,
  files: readonly BatchFile[],
  settings: BatchSettings,
  templates: readonly CaptionTemplate[],
  chosenZone: string,
): string[] {
  const frames = new Map<string, { w: number; h: number; count: number; words: Word[] | null }>();
  for (const f of files_with_sound(files)) {
    const info = batch_video_info(f.info as VideoInfo, settings);
    const key = `${info.width}x${info.height}`;
    const frame = frames.get(key) ?? { w: info.width, h: info.height, count: 0, words: null };
    frame.count += 1;
    if (!frame.words && f.transcript && f.transcript.words.length > 0) frame.words = f.transcript.words;
    frames.set(key, frame);
  }
  const style: CaptionStyle = batch_style(settings, templates);
  const out: string[] = [];
  for (const frame of frames.values()) {
    if (frame.w <= 0 || frame.h <= 0) continue;
    const zone = batch_zone(chosenZone, frame.w, frame.h);
    const extents = measure_caption_extents(ctx, frame.words ?? SAMPLE_WORDS, style, { w: frame.w, h: frame.h });
    if (fits_safe_area(extents, zone)) continue;
    const files = frame.count === 1 ? "1 file" : `${frame.count} files`;
    out.push(`Captions overlap ${zone.label} UI on ${frame.w} × ${frame.h} frames (${files}). Choose another position or template in Captions.`);
  }
  return out;
}
