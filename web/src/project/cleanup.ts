// Sound clean-up options stored in a project: the choices, their texts, the normaliser, and the
// key under which two option sets give the same cleaned sound.

export type Strength = "light" | "medium" | "strong";
export type Hum = "off" | "50" | "60";

export interface CleanupOptions {
  enhance: boolean;
  strength: Strength;
  hum: Hum;
  boost: boolean;
  loudness: boolean;
  /** Bleep swear words in the export; needs no cleaned sound. */
  bleep: boolean;
}

export const DEFAULT_CLEANUP: Readonly<CleanupOptions> = Object.freeze({
  enhance: false,
  strength: "medium",
  hum: "off",
  boost: false,
  loudness: false,
  bleep: false,
});

export interface CleanupChoice<T extends string> {
  value: T;
  label: string;
  hint: string;
}

export const STRENGTH_OPTIONS: readonly CleanupChoice<Strength>[] = [
  { value: "light", label: "Light", hint: "About 12 dB less noise; keeps a little room sound, most natural" },
  { value: "medium", label: "Medium", hint: "About 22 dB less noise; right for most recordings" },
  { value: "strong", label: "Strong", hint: "Removes as much noise as it can; for loud backgrounds" },
];

export const HUM_OPTIONS: readonly CleanupChoice<Hum>[] = [
  { value: "off", label: "Off", hint: "No hum filter" },
  { value: "50", label: "50 Hz", hint: "Mains hum in Europe, Asia, Africa and most of the world" },
  { value: "60", label: "60 Hz", hint: "Mains hum in the Americas, Saudi Arabia, Taiwan and parts of Japan" },
];

export type EnhanceStage = "download" | "process" | "polish";

export const ENHANCE_STAGE_LABELS: Readonly<Record<EnhanceStage, string>> = Object.freeze({
  download: "Downloading the voice model…",
  process: "Removing background noise…",
  polish: "Polishing the voice…",
});

export function normalize_cleanup(value: unknown): CleanupOptions {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const pick = <T extends string>(stored: unknown, choices: readonly CleanupChoice<T>[], fallback: T): T =>
    choices.some((c) => c.value === stored) ? (stored as T) : fallback;
  return {
    enhance: v.enhance === true,
    strength: pick(v.strength, STRENGTH_OPTIONS, DEFAULT_CLEANUP.strength),
    hum: pick(v.hum, HUM_OPTIONS, DEFAULT_CLEANUP.hum),
    boost: v.boost === true,
    loudness: v.loudness === true,
    bleep: v.bleep === true,
  };
}

/** Whether any option needs a cleaned sound file (the bleep does not). */
export function cleanup_active(c: CleanupOptions): boolean {
  return c.enhance || c.hum !== "off" || c.boost || c.loudness;
}

/** Equal keys give the same cleaned sound; the native cache is keyed the same way. */
export function cleanup_key(c: CleanupOptions): string {
  return [c.enhance ? c.strength : "-", c.hum, c.boost ? "b" : "-", c.loudness ? "l" : "-"].join("|");
}

export function with_enhance(c: CleanupOptions): CleanupOptions {
  return { ...c, enhance: true };
}
