// The editor's bounded undo and redo history: two stacks of deep-copied snapshots with labels.
// Plain data in, plain data out, so the rules are tested without React.

export interface UndoEntry<T> {
  state: T;
  label: string;
}

export interface UndoStacks<T> {
  depth: number;
  /** Newest last. */
  undo: UndoEntry<T>[];
  /** Newest last. */
  redo: UndoEntry<T>[];
}

export const UNDO_DEPTH = 50;
export const DEFAULT_STEP_LABEL = "Edit";

/** The snapshots hold plain data only, so a JSON round trip is a full copy that shares nothing. */
export function deep_copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

export function new_undo_stacks<T>(depth: number = UNDO_DEPTH): UndoStacks<T> {
  return { depth: Math.max(1, Math.floor(depth)), undo: [], redo: [] };
}

/** Records a step; the oldest entry falls off past the depth and the redo stack empties. */
export function push_state<T>(stacks: UndoStacks<T>, state: T, label: string = DEFAULT_STEP_LABEL): void {
  stacks.undo.push({ state: deep_copy(state), label });
  while (stacks.undo.length > stacks.depth) stacks.undo.shift();
  stacks.redo = [];
}

function move<T>(from: UndoEntry<T>[], to: UndoEntry<T>[], current: T): UndoEntry<T> | null {
  const entry = from.pop();
  if (!entry) return null;
  to.push({ state: deep_copy(current), label: entry.label });
  return entry;
}

/** Takes back the newest step: the current state goes onto the redo stack under the same label. */
export function undo_step<T>(stacks: UndoStacks<T>, current: T): UndoEntry<T> | null {
  return move(stacks.undo, stacks.redo, current);
}

/** Applies the newest undone step again: the current state goes back onto the undo stack. */
export function redo_step<T>(stacks: UndoStacks<T>, current: T): UndoEntry<T> | null {
  return move(stacks.redo, stacks.undo, current);
}

export interface UndoFlags {
  canUndo: boolean;
  canRedo: boolean;
  undoLabel: string;
  redoLabel: string;
}

export function undo_flags<T>(stacks: UndoStacks<T>): UndoFlags {
  return {
    canUndo: stacks.undo.length > 0,
    canRedo: stacks.redo.length > 0,
    undoLabel: stacks.undo[stacks.undo.length - 1]?.label ?? "",
    redoLabel: stacks.redo[stacks.redo.length - 1]?.label ?? "",
  };
}
