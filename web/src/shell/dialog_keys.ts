// Keyboard behaviour shared by the menus, sheets and modal dialogs.
import { useEffect, useRef, type RefObject } from "react";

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

const TABBABLE = "button, [href], input, select, textarea, video[controls], [tabindex]";

function tabbable(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && !el.closest("[hidden]"),
  );
}

// The open modal dialogs, newest last: only the newest keeps the focus.
const traps: object[] = [];

/**
 * Keeps Tab and Shift+Tab inside a modal dialog: from its last control Tab goes to the first (and
 * Shift+Tab the other way round), and a Tab pressed while the focus is outside brings it back in,
 * so the keyboard never reaches the screen behind the dimmed backdrop.
 */
export function useTabTrap(container: RefObject<HTMLElement>) {
  useEffect(() => {
    const me = {};
    traps.push(me);
    const onKey = (event: KeyboardEvent) => {
      const root = container.current;
      if (event.key !== "Tab" || !root || traps[traps.length - 1] !== me) return;
      const items = tabbable(root);
      const at = document.activeElement;
      const inside = at instanceof Node && root.contains(at);
      const first = items[0] ?? root;
      const last = items[items.length - 1] ?? root;
      let target: HTMLElement | null = null;
      if (!inside) target = event.shiftKey ? last : first;
      else if (event.shiftKey && (at === first || at === root)) target = last;
      else if (!event.shiftKey && at === last) target = first;
      if (!target) return;
      event.preventDefault();
      target.focus();
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      traps.splice(traps.indexOf(me), 1);
    };
  }, [container]);
}
