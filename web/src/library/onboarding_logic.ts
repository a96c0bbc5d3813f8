// Derived state of the first-run guide.

export const onboarding_steps = [
  { id: "welcome", label: "Welcome", hint: "What Lirvane is" },
  { id: "features", label: "Features", hint: "What you can make" },
  { id: "how", label: "How it works", hint: "Four steps to a clip" },
  { id: "engine", label: "Transcription", hint: "Required" },
  { id: "ai", label: "AI features", hint: "Optional" },
  { id: "ready", label: "Ready", hint: "Review and start" },
] as const;

export function engine_ready(
  source: string,
  whisperModel: string,
  installed: Set<string> | null,
  hasKey: (provider: string) => boolean,
): boolean {
  if (source === "whisper") return installed !== null && installed.has(whisperModel);
  return hasKey(source);
}

/**
 * Leaving the required step without an engine is allowed but not recommended: the button is then
 * a plain one, so the accent stays on what sets the engine up (the chosen model's Download).
 */
export function primary_is_accent(step: number, engineReady: boolean): boolean {
  return !(step === 4 && !engineReady);
}

export function primary_label(step: number, engineReady: boolean, aiReady: boolean): string {
  if (step === 1) return "Take the tour";
  if (step === 3) return "Set up Lirvane";
  if (step === 4 && !engineReady) return "Continue without it";
  if (step === 5 && !aiReady) return "Skip for now";
  if (step === 6) return "Start captioning";
  return "Continue";
}
