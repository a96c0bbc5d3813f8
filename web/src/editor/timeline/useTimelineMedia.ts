// The timeline's media pictures: one filmstrip image and one peak list per sound, fetched again
// only when the path changes; answers for a path that is no longer current are dropped.
import { useEffect, useState } from "react";
import { invoke } from "../../bridge";
import { WAVEFORM_BUCKETS } from "./waveform";

export const FILMSTRIP_FRAMES = 48;

export type Filmstrip = { state: "idle" } | { state: "loading" } | { state: "ready"; image: string };

/** The filmstrip of a video as a data address; idle without a path or after a failure. */
export function useFilmstrip(path: string | null): Filmstrip {
  const [strip, setStrip] = useState<{ path: string | null; value: Filmstrip }>({ path: null, value: { state: "idle" } });
  useEffect(() => {
    if (!path) return;
    let current = true;
    setStrip({ path, value: { state: "loading" } });
    invoke<string>("get_video_filmstrip", { path, count: FILMSTRIP_FRAMES }).then(
      (base64) => current && setStrip({ path, value: { state: "ready", image: `data:image/jpeg;base64,${base64}` } }),
      () => current && setStrip({ path, value: { state: "idle" } }),
    );
    return () => {
      current = false;
    };
  }, [path]);
  if (!path) return { state: "idle" };
  return strip.path === path ? strip.value : { state: "loading" };
}

/** The raw peaks of a sound; null while loading (or without a path), an empty list on failure. */
export function useWaveform(path: string | null): number[] | null {
  const [wave, setWave] = useState<{ path: string | null; peaks: number[] | null }>({ path: null, peaks: null });
  useEffect(() => {
    if (!path) return;
    let current = true;
    invoke<number[]>("get_audio_waveform", { path, buckets: WAVEFORM_BUCKETS, raw: true }).then(
      (peaks) => current && setWave({ path, peaks: Array.isArray(peaks) ? peaks : [] }),
      () => current && setWave({ path, peaks: [] }),
    );
    return () => {
      current = false;
    };
  }, [path]);
  return path && wave.path === path ? wave.peaks : null;
}
