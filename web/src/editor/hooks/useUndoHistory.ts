// The undo history as a hook: the stacks live in a ref, a counter in the render state makes the
// flags be read again after every change.
import { useCallback, useMemo, useRef, useState } from "react";
import {
  DEFAULT_STEP_LABEL,
  new_undo_stacks,
  push_state,
  redo_step,
  undo_flags,
  undo_step,
  UNDO_DEPTH,
  type UndoFlags,
  type UndoStacks,
} from "../core/undo_history";

export interface UndoHistory<T> extends UndoFlags {
  pushState: (state: T, label?: string) => void;
  /** The state to go back to, or null when there is nothing to undo. */
  undo: (current: T) => T | null;
  /** The state to apply again, or null when there is nothing to redo. */
  redo: (current: T) => T | null;
}

export function useUndoHistory<T>(depth: number = UNDO_DEPTH): UndoHistory<T> {
  const stacks = useRef<UndoStacks<T> | null>(null);
  if (stacks.current === null) stacks.current = new_undo_stacks<T>(depth);
  const [version, setVersion] = useState(0);
  const bump = useCallback(() => setVersion((v) => v + 1), []);

  const pushState = useCallback(
    (state: T, label: string = DEFAULT_STEP_LABEL) => {
      push_state(stacks.current!, state, label);
      bump();
    },
    [bump],
  );
  const take = useCallback(
    (step: typeof undo_step) => (current: T) => {
      const entry = step(stacks.current!, current);
      if (!entry) return null;
      bump();
      return entry.state;
    },
    [bump],
  );
  const undo = useMemo(() => take(undo_step), [take]);
  const redo = useMemo(() => take(redo_step), [take]);

  // eslint-disable-next-line react-hooks/exhaustive-deps
  const flags = useMemo(() => undo_flags(stacks.current!), [version]);
  return { ...flags, pushState, undo, redo };
}
