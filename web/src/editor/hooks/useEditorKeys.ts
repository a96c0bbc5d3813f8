// The editor's key listener on the window: present only while the editor is active and no dialog
// with its own keys is open; each press goes through the key map.
import { useEffect, useRef } from "react";
import { is_editable_field, is_text_field, key_action, type KeyAction, type KeyContext } from "../palette/keymap";

export type KeyState = Omit<KeyContext, "inTextField" | "inEditableField" | "dialogOpen">;

export function useEditorKeys(
  listening: boolean,
  state: KeyState,
  onAction: (action: KeyAction, event: KeyboardEvent) => void,
): void {
  const latest = useRef({ state, onAction });
  latest.current = { state, onAction };

  useEffect(() => {
    if (!listening) return;
    const onKey = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : document.activeElement;
      const focused = target as HTMLInputElement | null;
      const inTextField = is_text_field(focused);
      const inEditableField = is_editable_field(focused);
      // The listener is removed while a dialog is open, so a press that arrives has none.
      const result = key_action(event, { ...latest.current.state, inTextField, inEditableField, dialogOpen: false });
      if (result.preventDefault) event.preventDefault();
      if (result.action) latest.current.onAction(result.action, event);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [listening]);
}
