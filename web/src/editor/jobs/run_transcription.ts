// One transcription through the native side. The result is dropped when the media changed (or
// the editor closed) while it ran, so it never lands on another file's project.
import { invoke } from "../../bridge";
import { listen_transcription_progress } from "../../shell/transcription_progress";
import { normalize_words, type Word } from "../../captions";
import { transcription_call, transcription_failed, type TranscriptionInput } from "../core/operations";

export type TranscriptionOutcome =
  | { status: "done"; words: Word[] }
  | { status: "failed"; message: string }
  | { status: "stale" };

export async function run_transcription(
  input: TranscriptionInput,
  stillCurrent: () => boolean,
  onPercent?: (percent: number) => void,
): Promise<TranscriptionOutcome> {
  const { command, args } = transcription_call(input);
  const local = command === "transcribe_whisper" && onPercent !== undefined;
  const unlisten = local ? await listen_transcription_progress(String(args.videoPath), onPercent) : null;
  try {
    const result = await invoke<unknown>(command, args);
    if (!stillCurrent()) return { status: "stale" };
    const words = normalize_words(result);
    if (!words) return { status: "failed", message: transcription_failed("the reply was not a word list") };
    return { status: "done", words };
  } catch (e) {
    if (!stillCurrent()) return { status: "stale" };
    return { status: "failed", message: transcription_failed(e) };
  } finally {
    unlisten?.();
  }
}
