// Placeholder of the host bridge so the shell type-checks on its own branch; replaced by the real module.
export type DragDropEvent = { type: "enter" | "over" | "leave" | "drop"; paths: string[] };
export async function invoke<T>(_cmd: string, _args?: Record<string, unknown>): Promise<T> {
  throw new Error("bridge not available");
}
export async function listen_drag_drop(_handler: (event: DragDropEvent) => void): Promise<() => void> {
  return () => {};
}
