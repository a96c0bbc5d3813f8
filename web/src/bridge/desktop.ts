// Desktop services of the host, reached through its framework commands: dialogs, the few
// file operations the interface may do on paths the user picked, the canonical spelling of a
// path, external links, the application's version and files dropped on the window.
import { invoke, listen, type UnlistenFn } from "./index";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

/** The picked path, the picked paths (multiple), or null when the dialog was closed. */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export async function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** The chosen path, or null when the dialog was closed. The dialog confirms overwriting. */
export async function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

export async function exists(path: string): Promise<boolean> {
  return invoke<boolean>("plugin:fs|exists", { path });
}

/**
 * The path's canonical spelling: symbolic links resolved where it exists, the rest folded.
 * Rejects with the host's text for an empty or relative path.
 */
export async function canonicalPath(path: string): Promise<string> {
  return invoke<string>("canonical_path", { path });
}

/** Writes a text file at a path the user picked in a dialog during this run. */
export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke("plugin:fs|write_text_file", { path, contents });
}

/** Opens an http(s), mailto or tel address in the system's default handler. */
export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:shell|open", { path: url });
}

export async function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export type DragDropEvent = { type: "enter" | "over" | "leave" | "drop"; paths: string[] };

/** The event the host sends while files are dragged over the window and when they are dropped. */
export const DRAG_DROP_EVENT = "window-file-drop";

export function onDragDrop(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  return listen<DragDropEvent>(DRAG_DROP_EVENT, (e) => handler(e.payload));
}

declare global {
  interface Window {
    /** Awaited by the host before the window closes; the window waits only briefly for it. */
    __lirvane_before_close?: () => Promise<unknown>;
  }
}

/**
 * Lets the page finish pending work (a save) before the window closes. One handler at a time;
 * the returned function removes it when it is still the installed one.
 */
export function onCloseRequested(handler: () => Promise<unknown>): UnlistenFn {
  const hook = () => handler();
  window.__lirvane_before_close = hook;
  return () => {
    if (window.__lirvane_before_close === hook) delete window.__lirvane_before_close;
  };
}
