// One undo step per slider or colour drag: while a gesture runs (shell/edit_gesture.tsx marks
// its start and end) only its first edit records a step, so the many input events of one drag
// are taken back together.
import type { EditOutcome } from "./edits";
import type { EditState } from "./state";

export interface Gesture {
  active: boolean;
  /** The gesture's step has been recorded. */
  recorded: boolean;
}

export const NO_GESTURE: Readonly<Gesture> = Object.freeze({ active: false, recorded: false });

/** An edit inside a gesture: the first one keeps its step, the later ones drop theirs. */
export function within_gesture<S extends EditState>(gesture: Gesture, outcome: EditOutcome<S>): { outcome: EditOutcome<S>; gesture: Gesture } {
  if (!gesture.active || outcome.step === null) return { outcome, gesture };
  if (gesture.recorded) return { outcome: { ...outcome, step: null }, gesture };
  return { outcome, gesture: { active: true, recorded: true } };
}
