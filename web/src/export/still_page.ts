// While an export runs, the page's CSS animations hold still: each frame of a running animation
// repaints the window, and that work competes with the export's encoder for the CPU. The
// export dialog shows its progress from the progress events, not from an animation.
export const EXPORT_RUNNING_CLASS = "export-running";

let holds = 0;

/** Pauses the page's animations until the returned function is called (once per hold). */
export function hold_page_still(): () => void {
  const root = typeof document === "undefined" ? undefined : document.documentElement;
  if (!root) return () => {};
  holds += 1;
  root.classList.add(EXPORT_RUNNING_CLASS);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
    if (holds === 0) root.classList.remove(EXPORT_RUNNING_CLASS);
  };
}
