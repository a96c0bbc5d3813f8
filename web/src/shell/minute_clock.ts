// One shared timer for the texts that read a time relative to now ("Saved 3 min ago", "Edited
// just now"): every component that uses it renders again at each tick, so those texts age while
// nothing else changes on screen. The timer runs only while some component listens.
import { useSyncExternalStore } from "react";

/** Often enough that a text counting whole minutes is never more than this late. */
export const CLOCK_TICK_MS = 15_000;

let tick = 0;
let timer: ReturnType<typeof setInterval> | null = null;
const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (timer === null) {
    timer = setInterval(() => {
      tick += 1;
      for (const l of [...listeners]) l();
    }, CLOCK_TICK_MS);
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  };
}

/** Renders the caller again every CLOCK_TICK_MS; the caller reads the time itself (Date.now()). */
export function useMinuteClock(): number {
  return useSyncExternalStore(subscribe, () => tick);
}
