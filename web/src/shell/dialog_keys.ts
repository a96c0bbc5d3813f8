// Keyboard behaviour shared by the menus, sheets and modal dialogs.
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

const TABBABLE = "button, [href], input, select, textarea, video[controls], [tabindex]";

function tabbable(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && !el.closest("[hidden]"),
  );
}

/** The newest modal dialog on screen: the last one in the page that no hidden screen holds. */
function open_modal(): HTMLElement | null {
  const modals = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')].filter((el) => !el.closest("[hidden]"));
  return modals[modals.length - 1] ?? null;
}

/**
 * For the whole page: Tab and Shift+Tab stay inside the newest modal dialog. From its last control
 * Tab goes to the first (Shift+Tab the other way round), and a Tab pressed while the focus is
 * outside brings it back in, so the keyboard never reaches the screen behind a dimmed backdrop.
 */
export function useModalTabTrap() {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Tab") return;
      const root = open_modal();
      if (!root) return;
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
    return () => document.removeEventListener("keydown", onKey, true);
  }, []);
}
