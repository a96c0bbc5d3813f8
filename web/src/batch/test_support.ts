// Shared fixtures of the batch tests: media information, recognised words and a scripted bridge.
import type { Word } from "../captions";
import type { VideoInfo } from "../project/document";

export function clip(path: string, extra: Partial<VideoInfo> = {}): VideoInfo {
  return {
    path,
    filename: path.slice(path.lastIndexOf("/") + 1),
    width: 1920,
    height: 1080,
    duration: 12,
    file_size_mb: 3,
    fps: 30,
    codec: "h264",
    audio_only: false,
    has_audio: true,
    ...extra,
  };
}

export const spoken = (...texts: string[]): Word[] =>
  texts.map((text, i) => ({ text, start: i, end: i + 0.8, confidence: 0.9 }));

export type Handler = (args: Record<string, unknown>) => unknown;

/**
 * A stand-in for the native commands: each call is recorded, and answered by the handler of its
 * command (a rejection when the handler throws). Unknown commands reject.
 */
export function scripted_bridge() {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, Handler>();
  const invoke = async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const handler = handlers.get(command);
    if (!handler) throw `unknown command ${command}`;
    return handler(args);
  };
  const named = (command: string) => calls.filter((c) => c.command === command);
  return { calls, handlers, invoke, named };
}
