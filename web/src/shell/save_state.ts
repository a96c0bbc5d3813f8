// The editor's last save state, read by the crash card so it never promises a save that did not happen.
export type SaveState = "idle" | "saving" | "saved" | "error";

let last: SaveState | null = null;

/** The editor reports every change of its save state; null when no project is open. */
export function report_save_state(state: SaveState | null): void {
  last = state;
}

export function last_save_state(): SaveState | null {
  return last;
}
