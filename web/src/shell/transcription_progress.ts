// The local recogniser's progress events, which the editor and the batch show as a bar: each
// names the file it reads, so a listener hears only its own transcription.
import { listen, type UnlistenFn } from "../bridge";

export interface TranscriptionProgress {
  videoPath: string;
  percent: number;
}

/** Calls `onPercent` with the local engine's percent for `path` until the returned function runs. */
export async function listen_transcription_progress(path: string, onPercent: (percent: number) => void): Promise<UnlistenFn> {
  try {
    return await listen<TranscriptionProgress>("transcription-progress", ({ payload }) => {
      if (payload?.videoPath === path && Number.isFinite(payload.percent)) onPercent(Math.max(0, Math.min(100, payload.percent)));
    });
  } catch {
    return () => {}; // the transcription runs without its bar
  }
}

