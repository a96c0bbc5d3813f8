import { useCallback, useEffect, useState } from "react";
import { read_storage, write_storage } from "./settings/storage";

export type Theme = "light" | "dark";

export const THEME_KEY = "lirvane_theme";
export const ONBOARDED_KEY = "lirvane_onboarded";

function system_prefers_dark(): boolean {
  try {
    return window.matchMedia?.("(prefers-color-scheme: dark)").matches ?? false;
  } catch {
    return false;
  }
}

/** The stored theme when it is one of the two, else the desktop's colour-scheme preference. */
export function initial_theme(): Theme {
  const stored = read_storage(THEME_KEY);
  if (stored === "light" || stored === "dark") return stored;
  return system_prefers_dark() ? "dark" : "light";
}

export function useTheme() {
  const [theme, setTheme] = useState<Theme>(initial_theme);
  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
    write_storage(THEME_KEY, theme);
  }, [theme]);
  const toggleTheme = useCallback(() => setTheme((t) => (t === "dark" ? "light" : "dark")), []);
  return { theme, setTheme, toggleTheme };
}

export function is_onboarded(): boolean {
  try {
    return window.localStorage.getItem(ONBOARDED_KEY) === "1";
  } catch {
    return true;
  }
}

export function mark_onboarded(): void {
  write_storage(ONBOARDED_KEY, "1");
}
