// Runs the autosave decisions: the quiet-period timer, one save at a time, the save state the
// top bar shows (also reported for the crash card), and save now for Ctrl+S and leaving.
import { useCallback, useEffect, useRef, useState } from "react";
import { report_save_state, type SaveState } from "../../shell/save_state";
import { AUTOSAVE_DELAY_MS, autosave_step, initial_autosave, type AutosaveEvent, type AutosaveState, type Revision } from "../core/autosave";

export interface AutosaveOptions<D> {
  /** The project document; a new value only when one of its fields changed. */
  doc: D;
  name: string;
  /** Raised by a rename and by a finished export. */
  metaCounter: number;
  hasMedia: boolean;
  autosave: boolean;
  hadMediaAtOpen: boolean;
  hasWords: boolean;
  /**
   * Writes a revision (the editor adds the playhead and its current meta, and keeps the meta
   * returned); may answer the time written as the project's `updatedAt` (ms), which the save
   * state then shows, so that it reads as the projects screen's "Edited" does.
   */
  write: (revision: Revision<D>) => Promise<number | void>;
  onError: (message: string) => void;
  /** The time of the last save at opening, if any (ms). */
  savedAtOpen?: number | null;
  now?: () => number;
}

export interface Autosave {
  saveState: SaveState;
  /** Milliseconds since the epoch of the last successful save, or null. */
  savedAt: number | null;
  /** Writes now (after a running save); true when the last save it waited for succeeded. */
  saveNow: () => Promise<boolean>;
}

export function useAutosave<D>(options: AutosaveOptions<D>): Autosave {
  const opts = useRef(options);
  opts.current = options;
  const machine = useRef<AutosaveState<D> | null>(null);
  if (machine.current === null) {
    machine.current = initial_autosave<D>({ hadMediaAtOpen: options.hadMediaAtOpen, hasWords: options.hasWords });
  }
  const [saveState, setSaveState] = useState<SaveState>(machine.current.saveState);
  const [savedAt, setSavedAt] = useState<number | null>(options.savedAtOpen ?? null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  const waiters = useRef<((ok: boolean) => void)[]>([]);
  const lastOk = useRef(true);

  const dispatch = useCallback((event: AutosaveEvent<D>) => {
    if (!mounted.current) return;
    const { state, effects } = autosave_step(machine.current!, event);
    machine.current = state;
    if (effects.clearTimer && timer.current !== null) {
      clearTimeout(timer.current);
      timer.current = null;
    }
    if (effects.armTimer) {
      timer.current = setTimeout(() => {
        timer.current = null;
        dispatch({ type: "timer" });
      }, AUTOSAVE_DELAY_MS);
    }
    if (effects.toast) opts.current.onError(effects.toast);
    if (event.type === "save-succeeded") setSavedAt(event.at ?? (opts.current.now ?? Date.now)());
    if (event.type === "save-succeeded") lastOk.current = true;
    if (event.type === "save-failed") lastOk.current = false;
    if (effects.save) {
      const revision = effects.save;
      Promise.resolve()
        .then(() => opts.current.write(revision))
        .then(
          (at) => dispatch({ type: "save-succeeded", at: typeof at === "number" && Number.isFinite(at) ? at : undefined }),
          (e: unknown) => dispatch({ type: "save-failed", error: String(e instanceof Error ? e.message : e) }),
        );
    }
    setSaveState(state.saveState);
    if (!state.saving && waiters.current.length > 0) {
      const done = waiters.current;
      waiters.current = [];
      done.forEach((resolve) => resolve(lastOk.current));
    }
  }, []);

  const { doc, name, metaCounter, hasMedia, autosave } = options;
  useEffect(() => {
    dispatch({ type: "change", revision: { doc, name, counter: metaCounter }, hasMedia, autosave });
  }, [dispatch, doc, name, metaCounter, hasMedia, autosave]);

  useEffect(() => {
    report_save_state(saveState);
  }, [saveState]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
      waiters.current.forEach((resolve) => resolve(false));
      waiters.current = [];
      report_save_state(null);
    };
  }, []);

  const saveNow = useCallback(() => {
    const before = machine.current!;
    if (!before.current || !before.hasMedia) return Promise.resolve(true);
    const wait = new Promise<boolean>((resolve) => waiters.current.push(resolve));
    dispatch({ type: "save-now" });
    return wait;
  }, [dispatch]);

  return { saveState, savedAt, saveNow };
}
