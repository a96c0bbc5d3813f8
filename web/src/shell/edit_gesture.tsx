// Marks the start and end of a continuous change (a slider drag, a colour pick) for the editor,
// which records one undo step per gesture. Outside an editor the handlers do nothing.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";

export interface GestureControl {
  begin: () => void;
  end: () => void;
}

const GestureContext = createContext<GestureControl | null>(null);

export function GestureProvider({ control, children }: { control: GestureControl; children: ReactNode }) {
  return <GestureContext.Provider value={control}>{children}</GestureContext.Provider>;
}

export type GestureKind = "drag" | "field";

export interface EditGestureHandlers {
  onPointerDown: (e: ReactPointerEvent<Element>) => void;
  /** The colour field's chooser also opens from the keyboard (Enter or Space). */
  onKeyDown?: (e: ReactKeyboardEvent<Element>) => void;
}

/**
 * Handlers for a control whose value changes continuously: spread them on the slider ("drag":
 * the gesture ends when the pointer is released anywhere) or on the colour field ("field": its
 * chooser outlives the press, and Enter or Space opens it too). The field's gesture ends when the
 * field commits its value or loses the focus while the page has the focus, or at the next press
 * of a key or pointer. A chooser in a window of its own takes the focus from the page while it is
 * open and reports every colour passed over as an input and a change; those stay in the gesture.
 * Outside an editor the handlers do nothing, and every change is its own step.
 */
export function useEditGesture(kind: GestureKind = "drag"): EditGestureHandlers {
  const control = useContext(GestureContext);
  const start = useCallback(
    (field: Element) => {
      if (!control) return;
      control.begin();
      const listeners: [EventTarget, string, () => void][] = [];
      const finish = () => {
        for (const [target, name, listener] of listeners) target.removeEventListener(name, listener, true);
        control.end();
      };
      if (kind === "drag") {
        listeners.push([window, "pointerup", finish], [window, "pointercancel", finish]);
      } else {
        // While a chooser window of its own is open the page has no focus: its changes and the
        // field's blur belong to the gesture. The chooser's last change may come once the page
        // has the focus again, so the gesture ends with that change or the user's next press.
        const inPage = () => {
          if (field.ownerDocument.hasFocus()) finish();
        };
        listeners.push([field, "change", inPage], [field, "blur", inPage], [window, "pointerdown", finish], [window, "keydown", finish]);
      }
      // Added while the starting press is being handled, so that press does not end the gesture.
      for (const [target, name, listener] of listeners) target.addEventListener(name, listener, true);
    },
    [control, kind],
  );
  const onPointerDown = useCallback((e: ReactPointerEvent<Element>) => start(e.currentTarget), [start]);
  const onKeyDown = useCallback(
    (e: ReactKeyboardEvent<Element>) => {
      const opens = (e.key === "Enter" || e.key === " ") && !e.ctrlKey && !e.metaKey && !e.altKey;
      if (opens) start(e.currentTarget);
    },
    [start],
  );
  return useMemo(() => (kind === "field" ? { onPointerDown, onKeyDown } : { onPointerDown }), [kind, onPointerDown, onKeyDown]);
}

/** How long a select keeps adding typed letters to one search (the web view's type-ahead pause). */
export const TYPE_AHEAD_MS = 1000;

const typed_letter = (e: ReactKeyboardEvent<Element>) => e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;

/**
 * The key handler of a select that picks an option by typing its name: each letter may pick
 * another option on the way to the one meant ("R" picks the first font with R, "Ro" the one
 * wanted), so the letters typed in one go are one gesture. It ends after a pause of
 * TYPE_AHEAD_MS, at any other key, a pointer press or when the select loses the focus.
 */
export function useTypingGesture(): (e: ReactKeyboardEvent<Element>) => void {
  const control = useContext(GestureContext);
  const running = useRef<{ finish: () => void; timer: ReturnType<typeof setTimeout> | null } | null>(null);
  const finish = useCallback(() => running.current?.finish(), []);
  useEffect(() => finish, [finish]);
  return useCallback(
    (e: ReactKeyboardEvent<Element>) => {
      if (!control) return;
      if (!typed_letter(e)) {
        finish();
        return;
      }
      let run = running.current;
      if (!run) {
        const field = e.currentTarget;
        control.begin();
        const end = () => {
          if (running.current !== run) return;
          if (run!.timer !== null) clearTimeout(run!.timer);
          field.removeEventListener("blur", end, true);
          window.removeEventListener("pointerdown", end, true);
          running.current = null;
          control.end();
        };
        run = { finish: end, timer: null };
        running.current = run;
        field.addEventListener("blur", end, true);
        window.addEventListener("pointerdown", end, true);
      }
      if (run.timer !== null) clearTimeout(run.timer);
      run.timer = setTimeout(run.finish, TYPE_AHEAD_MS);
    },
    [control, finish],
  );
}
