// Time texts of the editor's views. Every form rounds or truncates the whole value first and only
// then splits it into minutes and seconds, so a part never reads 60.

function whole_tenths(seconds: number): number {
  return Math.floor(Math.max(0, seconds) * 10 + 1e-6);
}

const two = (n: number): string => String(n).padStart(2, "0");

/** Timeline time: "01:05", or with `long` "01:05.3" (tenths truncated); negative times read 0. */
export function timeline_time(seconds: number, long = false): string {
  const tenths = whole_tenths(seconds);
  const whole = Math.floor(tenths / 10);
  const text = `${two(Math.floor(whole / 60))}:${two(whole % 60)}`;
  return long ? `${text}.${tenths % 10}` : text;
}

/** Sentence editor time: "1:05.3", "0:07.0" (seconds rounded to a tenth). */
export function sentence_time(seconds: number): string {
  const tenths = Math.round(Math.max(0, seconds) * 10);
  const minutes = Math.floor(tenths / 600);
  const rest = (tenths - minutes * 600) / 10;
  return `${minutes}:${rest.toFixed(1).padStart(4, "0")}`;
}

/** Sentence editor length: "2.5s". */
export function sentence_length(seconds: number): string {
  return `${Math.max(0, seconds).toFixed(1)}s`;
}

/** Minutes, a colon and two-digit whole seconds: "1:05" (truncated, as a clock shows it). */
export function clock_time(seconds: number): string {
  const whole = Math.floor(Math.max(0, seconds) + 1e-6);
  return `${Math.floor(whole / 60)}:${two(whole % 60)}`;
}

/** A caption card's time: "1:05.3", minutes and two-digit seconds with the tenths truncated. */
export function card_time(seconds: number): string {
  const tenths = whole_tenths(seconds);
  return `${clock_time(Math.floor(tenths / 10))}.${tenths % 10}`;
}

/**
 * A length: from a minute on "1m 05s" (rounded to whole seconds before splitting, so 119.6 s reads
 * "2m 00s"); below it the seconds with one decimal and " s".
 */
export function duration_text(seconds: number): string {
  const s = Math.max(0, seconds);
  if (Math.round(s * 10) < 600) return `${s.toFixed(1)} s`;
  const whole = Math.round(s);
  return `${Math.floor(whole / 60)}m ${two(whole % 60)}s`;
}

/** The timeline head's caption count: "12 captions", or "No captions". */
export function caption_count_text(count: number): string {
  return count > 0 ? `${count} captions` : "No captions";
}

/** The timeline foot's cut summary: "3 cuts · −4.2 s". */
export function cut_summary_text(count: number, totalSeconds: number): string {
  return `${count} cuts · −${Math.max(0, totalSeconds).toFixed(1)} s`;
}

/** What the caption tools act on: the selection, else the caption at the playhead. */
export function caption_tools_label(selected: number | null, target: number | null): string {
  if (selected !== null) return `Caption ${selected + 1}`;
  if (target !== null) return `At playhead · ${target + 1}`;
  return "No caption here";
}
