// Marks the start and end of a continuous change (a slider drag, a colour pick) for the editor,
// which records one undo step per gesture. Outside an editor the handlers do nothing.
import { createContext, useCallback, useContext, useMemo, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";

export interface GestureControl {
  begin: () => void;
  end: () => void;
}

const GestureContext = createContext<GestureControl | null>(null);

export function GestureProvider({ control, children }: { control: GestureControl; children: ReactNode }) {
  return <GestureContext.Provider value={control}>{children}</GestureContext.Provider>;
}

export type GestureKind = "drag" | "field";

/**
 * Handlers for a control whose value changes continuously: spread them on the slider ("drag":
 * the gesture ends when the pointer is released anywhere) or on the colour field ("field": it
 * ends when the field commits its value or loses the focus, since its chooser outlives the
 * press). Outside an editor they do nothing, and every change is its own step.
 */
export function useEditGesture(kind: GestureKind = "drag"): { onPointerDown: (e: ReactPointerEvent<Element>) => void } {
  const control = useContext(GestureContext);
  const onPointerDown = useCallback(
    (e: ReactPointerEvent<Element>) => {
      if (!control) return;
      control.begin();
      const target: EventTarget = kind === "drag" ? window : e.currentTarget;
      const events = kind === "drag" ? ["pointerup", "pointercancel"] : ["change", "blur"];
      const finish = () => {
        for (const name of events) target.removeEventListener(name, finish, true);
        control.end();
      };
      for (const name of events) target.addEventListener(name, finish, true);
    },
    [control, kind],
  );
  return useMemo(() => ({ onPointerDown }), [onPointerDown]);
}
