// The one way into the native side. Commands travel as POST requests on our own origin,
// events arrive through a function the native side calls once per main-loop turn, and local
// files are served by a loopback server whose address the native side gives the page.
// May import nothing of the interface; every other folder reaches the native side through here.

export type EventCallback<T> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

interface HostInfo {
  fileServer: string; // "http://127.0.0.1:<port>/<secret>"
}

declare global {
  interface Window {
    __LIRVANE__?: HostInfo;
    __lirvane_events?: (batch: Array<[string, unknown]>) => void;
  }
}

const IPC = "/__ipc/";

async function reply<T>(response: Response): Promise<T> {
  const text = await response.text();
  let value: unknown = null;
  if (text !== "") {
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
  }
  if (!response.ok) throw typeof value === "string" ? value : JSON.stringify(value);
  return value as T;
}

/** Runs a command with a JSON argument object; rejects with the command's error text. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const response = await fetch(IPC + encodeURIComponent(command), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return reply<T>(response);
}

/** Runs a command with a raw byte body and request headers (never a Blob). */
export async function invokeRaw<T = unknown>(
  command: string,
  body: ArrayBuffer | ArrayBufferView,
  headers: Record<string, string> = {},
): Promise<T> {
  const response = await fetch(IPC + encodeURIComponent(command), {
    method: "POST",
    headers: { ...headers, "Content-Type": "application/octet-stream" },
    body: body as BodyInit,
  });
  return reply<T>(response);
}

const listeners = new Map<string, Set<EventCallback<unknown>>>();

function deliver(batch: Array<[string, unknown]>): void {
  for (const [event, payload] of batch) {
    const set = listeners.get(event);
    if (!set) continue;
    for (const callback of [...set]) {
      try {
        callback({ event, payload });
      } catch (error) {
        console.error(`Listener of ${event} failed`, error);
      }
    }
  }
}

if (typeof window !== "undefined") window.__lirvane_events = deliver;

/** Subscribes to a named event; the returned function unsubscribes. */
export async function listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const entry = callback as EventCallback<unknown>;
  set.add(entry);
  return () => unlisten(event, entry);
}

export function unlisten(event: string, callback: EventCallback<unknown>): void {
  const set = listeners.get(event);
  if (!set) return;
  set.delete(callback);
  if (set.size === 0) listeners.delete(event);
}

/** The address under which the web view can load a local file (video, audio, image, font). */
export function convertFileSrc(path: string): string {
  const base = typeof window !== "undefined" ? window.__LIRVANE__?.fileServer : undefined;
  if (!base) throw new Error("The local-file server is not available.");
  return `${base}/${encodeURIComponent(path)}`;
}
