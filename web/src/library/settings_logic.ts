// Small rules of the settings screen.
import type { ModelOption } from "../shell/settings/settings_tables";

/** Short keys are fully hidden; longer ones show a recognisable prefix and their last four characters. */
export function mask_key(key: string): string {
  const chars = Array.from(key);
  if (chars.length <= 10) return "•".repeat(chars.length);
  const sep = chars.findIndex((c) => c === "-" || c === "_");
  const prefix = sep >= 1 && sep <= 5 ? chars.slice(0, sep + 1).join("") : chars.slice(0, 3).join("");
  return `${prefix}${"•".repeat(8)}${chars.slice(-4).join("")}`;
}

export function model_note(models: ModelOption[], value: string): string {
  return models.find((m) => m.value === value)?.note ?? "Custom model ID — sent to the provider as typed.";
}

export function offline_description(installed: number, rows: number): string {
  if (installed === 0) return "No local models yet — download one to transcribe without internet.";
  return `${installed} of ${rows} Whisper models installed.`;
}

export function vocabulary_note_text(termCount: number, used: number, dropped: number): string {
  if (termCount === 0) return "Used on the next transcription. Leave empty to transcribe as usual.";
  let text = `${used} ${used === 1 ? "term" : "terms"}, used on the next transcription.`;
  if (dropped > 0) {
    text += ` The last ${dropped} ${dropped === 1 ? "does" : "do"} not fit: Whisper reads about 500 characters of names, so put the important ones first.`;
  }
  return text;
}

/**
 * Which sections and rows stay visible for a filter text. Each section is given as its header text
 * and its rows' texts; the answer holds, per section, null when hidden or the visible row indices.
 */
export function filter_sections(
  sections: { header: string; rows: string[] }[],
  filter: string,
): (number[] | null)[] {
  const query = filter.trim().toLowerCase();
  return sections.map(({ header, rows }) => {
    const all = rows.map((_, i) => i);
    if (!query) return all;
    const whole = [header, ...rows].join(" ").toLowerCase();
    if (!whole.includes(query)) return null;
    if (header.toLowerCase().includes(query)) return all;
    const hits = all.filter((i) => rows[i].toLowerCase().includes(query));
    return hits.length === 0 ? all : hits;
  });
}
