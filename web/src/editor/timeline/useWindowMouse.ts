// Mouse moves and releases anywhere on the window, for drags that leave the element they began on.
import { useEffect, useRef } from "react";

export function useWindowMouse(onMove: (e: MouseEvent) => void, onUp: () => void): void {
  const handlers = useRef({ onMove, onUp });
  handlers.current = { onMove, onUp };
  useEffect(() => {
    const move = (e: MouseEvent) => handlers.current.onMove(e);
    const up = () => handlers.current.onUp();
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, []);
}
