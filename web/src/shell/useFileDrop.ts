import { useEffect, useRef, useState } from "react";
import { onDragDrop } from "../bridge/desktop";

/** While enabled, tracks files dragged over the window and hands dropped paths to the latest callback. */
export function useFileDrop(enabled: boolean, onPaths: (paths: string[]) => void): boolean {
  const [hovering, setHovering] = useState(false);
  const callback = useRef(onPaths);
  callback.current = onPaths;

  useEffect(() => {
    if (!enabled) {
      setHovering(false);
      return;
    }
    let active = true;
    let unlisten: (() => void) | null = null;
    onDragDrop((event) => {
      if (!active) return;
      if (event.type === "enter" || event.type === "over") setHovering(true);
      else if (event.type === "leave") setHovering(false);
      else if (event.type === "drop") {
        setHovering(false);
        if (event.paths.length > 0) callback.current(event.paths);
      }
    }).then(
      (stop) => {
        // A subscription that arrives after the hook was disabled or unmounted is ended at once.
        if (active) unlisten = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      active = false;
      unlisten?.();
      setHovering(false);
    };
  }, [enabled]);

  return hovering;
}
