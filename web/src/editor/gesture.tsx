// One undo step per slider or colour drag. A control marks the start of a gesture (pointer down)
// and its end (pointer up anywhere); while a gesture runs only its first edit records a step, so
// the many input events of one drag are taken back together.
import { createContext, useCallback, useContext, useMemo, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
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

export interface GestureControl {
  begin: () => void;
  end: () => void;
}

const GestureContext = createContext<GestureControl | null>(null);

export function GestureProvider({ control, children }: { control: GestureControl; children: ReactNode }) {
  return <GestureContext.Provider value={control}>{children}</GestureContext.Provider>;
}

/**
 * Handlers for a control whose value changes continuously while dragged: spread them on the
 * slider or colour field. Outside an editor they do nothing, and every change is its own step.
 */
export function useEditGesture(): { onPointerDown: (e: ReactPointerEvent) => void } {
  const control = useContext(GestureContext);
  const onPointerDown = useCallback(() => {
    if (!control) return;
    control.begin();
    const finish = () => {
      window.removeEventListener("pointerup", finish, true);
      window.removeEventListener("pointercancel", finish, true);
      control.end();
    };
    window.addEventListener("pointerup", finish, true);
    window.addEventListener("pointercancel", finish, true);
  }, [control]);
  return useMemo(() => ({ onPointerDown }), [onPointerDown]);
}
