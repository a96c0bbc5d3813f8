// The timeline's ruler, filmstrip and waveform tracks.
import { useRef } from "react";
import { ruler_ticks } from "./timeline_math";
import { timeline_time } from "../core/time_texts";
import { useFilmstrip, useWaveform } from "./useTimelineMedia";
import { useWindowMouse } from "./useWindowMouse";
import { level_scaled, peak_normalised, waveform_path } from "./waveform";

export interface RulerProps {
  duration: number;
  /** Pixels per second. */
  zoom: number;
  /** Seeks to the time under the pointer, given the pointer's client x. */
  onScrub: (clientX: number) => void;
}

/** Major ticks with their times, minor ticks between; pressing scrubs until the button is released. */
export function Ruler({ duration, zoom, onScrub }: RulerProps) {
  const scrubbing = useRef(false);
  useWindowMouse(
    (e) => {
      if (scrubbing.current) onScrub(e.clientX);
    },
    () => {
      scrubbing.current = false;
    },
  );
  const { major, minor } = ruler_ticks(duration, zoom);
  return (
    <div
      className="ruler"
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        scrubbing.current = true;
        onScrub(e.clientX);
      }}
    >
      {minor.map((t) => (
        <span key={`m${t}`} className="ruler__tick ruler__tick--minor" style={{ left: t * zoom }} />
      ))}
      {major.map((t) => (
        <span key={`M${t}`} className="ruler__tick ruler__tick--major" style={{ left: t * zoom }}>
          <span className="ruler__label">{timeline_time(t)}</span>
        </span>
      ))}
    </div>
  );
}

export interface FilmstripProps {
  path: string | null;
  /** Content width in pixels: the picture is stretched to it. */
  width: number;
}

/** One picture of 48 frames stretched over the track; a shimmer while loading, an idle pattern otherwise. */
export function Filmstrip({ path, width }: FilmstripProps) {
  const strip = useFilmstrip(path);
  if (strip.state === "ready") {
    return (
      <div
        className="filmstrip"
        data-state="ready"
        style={{ width, backgroundImage: `url(${strip.image})`, backgroundSize: `${width}px 100%` }}
      />
    );
  }
  return <div className={`filmstrip filmstrip--${strip.state}`} data-state={strip.state} style={{ width }} />;
}

export interface WaveformProps {
  videoPath: string | null;
  /** The cleaned sound, compared with the original once its peaks are known. */
  cleanedPath: string | null;
  width: number;
}

/** The sound's outline: peak-normalised alone, or original and cleaned on one 60 dB scale. */
export function Waveform({ videoPath, cleanedPath, width }: WaveformProps) {
  const original = useWaveform(videoPath);
  const cleaned = useWaveform(videoPath ? cleanedPath : null);
  if (!videoPath) return <div className="wave wave--idle" style={{ width }} />;
  if (original === null) return <div className="wave wave--loading" style={{ width }} />;
  if (original.length === 0) {
    return (
      <div className="wave wave--empty" style={{ width }}>
        <span className="wave__note">No audio track</span>
      </div>
    );
  }
  const compare = cleanedPath !== null && cleaned !== null && cleaned.length > 0;
  return (
    <div className="wave" style={{ width }}>
      <svg className="wave__svg" viewBox="0 0 1200 100" preserveAspectRatio="none" width={width} height="100%" aria-hidden="true">
        {compare ? (
          <>
            <path className="wave__ghost" d={waveform_path(level_scaled(original))} />
            <path className="wave__cleaned" d={waveform_path(level_scaled(cleaned))} />
          </>
        ) : (
          <path className="wave__path" d={waveform_path(peak_normalised(original))} />
        )}
      </svg>
      {compare && (
        <div className="wave__legend">
          <span className="wave__key wave__key--original" /> Original
          <span className="wave__key wave__key--cleaned" /> Cleaned
        </div>
      )}
    </div>
  );
}
