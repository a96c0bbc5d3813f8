// One undo step per slider or colour drag: while a gesture runs (shell/edit_gesture.tsx marks
// its start and end) only its first edit records a step, so the many input events of one drag
// are taken back together.
import type { EditOutcome } from "./edits";
import type { EditState } from "./state";

export interface Gesture {
  active: boolean;
  /** The label of the step the gesture recorded, or null before its first edit. */
  recorded: string | null;
}

export const NO_GESTURE: Readonly<Gesture> = Object.freeze({ active: false, recorded: null });
export const GESTURE_STARTED: Readonly<Gesture> = Object.freeze({ active: true, recorded: null });

/**
 * An edit inside a gesture: the first one keeps its step, later ones of the same kind drop
 * theirs; an edit of another kind (a key pressed meanwhile) keeps its own step.
 */
export function within_gesture<S extends EditState>(gesture: Gesture, outcome: EditOutcome<S>): { outcome: EditOutcome<S>; gesture: Gesture } {
  if (!gesture.active || outcome.step === null) return { outcome, gesture };
  if (gesture.recorded === null) return { outcome, gesture: { active: true, recorded: outcome.step } };
  if (gesture.recorded === outcome.step) return { outcome: { ...outcome, step: null }, gesture };
  return { outcome, gesture };
}
