// When the editor writes its project: a pure step from (state, event) to the next state and the
// effects to run (arm or clear the quiet-period timer, start a save, show a toast). One save runs
// at a time; a save asked for meanwhile runs after it, with the newest document.
import type { SaveState } from "../../shell/save_state";

export const AUTOSAVE_DELAY_MS = 1500;

/** What a save writes: the document value (rebuilt whenever a field changes), the name, the meta counter. */
export interface Revision<D> {
  doc: D;
  name: string;
  counter: number;
}

export interface AutosaveState<D> {
  /** The project had a media path when it was opened. */
  hadMediaAtOpen: boolean;
  /** A media description has been present since opening. */
  seenMedia: boolean;
  current: Revision<D> | null;
  hasMedia: boolean;
  /** The revision last handed to a save (or recorded as saved at opening). */
  last: Revision<D> | null;
  timerArmed: boolean;
  saving: boolean;
  /** Another save waits for the running one. */
  queued: boolean;
  saveState: SaveState;
}

export type AutosaveEvent<D> =
  | { type: "change"; revision: Revision<D>; hasMedia: boolean; autosave: boolean }
  | { type: "timer" }
  | { type: "save-now" }
  | { type: "save-succeeded"; /** The time the save wrote into the project's summary (ms), when known. */ at?: number }
  | { type: "save-failed"; error: string };

export interface AutosaveEffects<D> {
  /** Clear the armed timer (before arming a new one). */
  clearTimer: boolean;
  armTimer: boolean;
  /** Start writing this revision now. */
  save: Revision<D> | null;
  toast: string | null;
}

export interface AutosaveStep<D> {
  state: AutosaveState<D>;
  effects: AutosaveEffects<D>;
}

const NO_EFFECTS: AutosaveEffects<never> = { clearTimer: false, armTimer: false, save: null, toast: null };

export function initial_autosave<D>(opts: { hadMediaAtOpen: boolean; hasWords: boolean }): AutosaveState<D> {
  return {
    hadMediaAtOpen: opts.hadMediaAtOpen,
    seenMedia: false,
    current: null,
    hasMedia: false,
    last: null,
    timerArmed: false,
    saving: false,
    queued: false,
    saveState: opts.hadMediaAtOpen || opts.hasWords ? "saved" : "idle",
  };
}

export function same_revision<D>(a: Revision<D> | null, b: Revision<D> | null): boolean {
  return a !== null && b !== null && a.doc === b.doc && a.name === b.name && a.counter === b.counter;
}

/** Starts a save of the current revision, or queues one behind the save that runs. */
function begin_save<D>(s: AutosaveState<D>): AutosaveStep<D> {
  const current = s.current!;
  const clearTimer = s.timerArmed;
  if (s.saving) {
    return { state: { ...s, last: current, timerArmed: false, queued: true }, effects: { ...NO_EFFECTS, clearTimer } };
  }
  return {
    state: { ...s, last: current, timerArmed: false, saving: true, queued: false, saveState: "saving" },
    effects: { ...NO_EFFECTS, clearTimer, save: current },
  };
}

export function autosave_step<D>(s: AutosaveState<D>, event: AutosaveEvent<D>): AutosaveStep<D> {
  switch (event.type) {
    case "change": {
      const clearTimer = s.timerArmed;
      const next: AutosaveState<D> = { ...s, current: event.revision, hasMedia: event.hasMedia, timerArmed: false };
      const quiet = { state: next, effects: { ...NO_EFFECTS, clearTimer } };
      if (!event.hasMedia) return quiet;
      if (!s.seenMedia) {
        next.seenMedia = true;
        // A project opened with its media is not written until the user changes something.
        if (s.hadMediaAtOpen) {
          next.last = event.revision;
          return quiet;
        }
      }
      if (same_revision(event.revision, next.last)) return quiet;
      if (!event.autosave) return { state: { ...next, saveState: s.saving ? s.saveState : "idle" }, effects: quiet.effects };
      return { state: { ...next, timerArmed: true }, effects: { ...NO_EFFECTS, clearTimer, armTimer: true } };
    }
    case "timer":
      if (!s.timerArmed || !s.current) return { state: s, effects: NO_EFFECTS };
      return begin_save({ ...s, timerArmed: false });
    case "save-now":
      if (!s.current || !s.hasMedia) return { state: s, effects: NO_EFFECTS };
      return begin_save(s);
    case "save-succeeded":
    case "save-failed": {
      const done: AutosaveState<D> = {
        ...s,
        saving: false,
        saveState: event.type === "save-succeeded" ? "saved" : "error",
      };
      const toast = event.type === "save-failed" ? `Could not save the project: ${event.error}` : null;
      if (!s.queued) return { state: done, effects: { ...NO_EFFECTS, toast } };
      // The waiting save writes the newest document over what the finished one wrote.
      const next = begin_save({ ...done, queued: false });
      return { state: next.state, effects: { ...next.effects, toast } };
    }
  }
}
