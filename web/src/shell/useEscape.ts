import { useEffect, useRef } from "react";

/**
 * While `active`, an Escape press anywhere in the window calls `onEscape` and goes no further, so
 * the screen behind (the editor's keys) does not act on it too. For menus and sheets that may be
 * open while the focus is elsewhere.
 */
export function useEscape(active: boolean, onEscape: () => void) {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      latest.current();
    };
    // Captured at the document, ahead of the window's own key handlers.
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [active]);
}
