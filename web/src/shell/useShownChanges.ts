// Screens stay mounted while another page is on show; this tells them when they are hidden and
// when they come back.
import { useEffect, useRef } from "react";

export interface ShownHandlers {
  /** `active` turned false: the screen went out of view. */
  onHide?: () => void;
  /** `active` turned true again after a hide (not on the first show). */
  onShowAgain?: () => void;
}

export function useShownChanges(active: boolean, handlers: ShownHandlers) {
  const latest = useRef(handlers);
  latest.current = handlers;
  const was = useRef(active);
  useEffect(() => {
    if (was.current && !active) latest.current.onHide?.();
    else if (!was.current && active) latest.current.onShowAgain?.();
    was.current = active;
  }, [active]);
}
