// The editor's preview: the media in a frame fitted to the free space, the captions drawn over it by
// the caption canvas, cut stretches skipped, the cleaned sound kept in step, a tone over bleeped
// words, zoom, a thirds grid, crop panning and the platform safe zones.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { convertFileSrc } from "../../bridge";
import type { CaptionStyle, Cut, TimeRange, Word } from "../../captions";
import type { Reframe, VideoInfo } from "../../project/document";
import { CaptionCanvas } from "../../render";
import { media_format_labels } from "../../shell/media";
import { SafeZoneOverlay } from "./SafeZoneOverlay";
import { StageBar } from "./StageBar";
import {
  caption_extents,
  COMPACT_WIDTH,
  fits_safe_area,
  measuring_painter,
  read_safe_zone_id,
  safe_caption_patch,
  safe_zone_choices,
  safe_zone_profile,
  write_safe_zone_id,
} from "./safe_zones";
import { drifted, dragged_pan, fit_scale, frame_size, frame_step, is_cropped, media_key, pan_axis } from "./stage_math";
import "./stage.css";

/**
 * What the preview shows and whom it tells. Only `videoInfo`, `words`, `style` and `showCaptions`
 * are needed for a plain preview (the batch wizard's); the editor passes everything.
 */
export interface StageProps {
  /** The open media, or null before any is loaded. */
  videoInfo: VideoInfo | null;
  /** The words to draw (the editor's displayed words). */
  words: readonly Word[];
  style: CaptionStyle;
  /** Captions drawn over the footage (false shows the raw footage). */
  showCaptions: boolean;
  onShowCaptionsChange?: (show: boolean) => void;
  /** A pending seek in seconds; applied once the video has its metadata, then `onSeekComplete`. */
  seekTime?: number | null;
  onSeekComplete?: () => void;
  /** The video's time on each of its time updates. */
  onTimeUpdate?: (seconds: number) => void;
  /** One style patch: the safe-area move ({x, y} in percent, and a smaller font_size when the captions are wider than the safe area). */
  onStyleChange?: (patch: Partial<CaptionStyle>) => void;
  /** A finished drag of caption group `caption` to (x, y) in percent of the frame. */
  onCaptionDrag?: (caption: number, x: number, y: number) => void;
  /** The video element whenever the media changes (null once it is gone). */
  onVideoRef?: (video: HTMLVideoElement | null) => void;
  onPlayingChange?: (playing: boolean) => void;
  /** Media is being read: a spinner instead of the frame. */
  isLoading?: boolean;
  /** The start panel's "Choose a file". */
  onBrowse?: () => void;
  /** Files hover over the window: the canvas area is marked as a drop target. */
  fileOver?: boolean;
  /** The crop of a reframed video dragged to a new pan. */
  onReframe?: (reframe: Reframe) => void;
  /** Cut stretches in source seconds, sorted and merged; skipped while playing. */
  cuts?: readonly Cut[];
  /** Path of the cleaned sound to play instead of the video's own, or null. */
  enhancedAudio?: string | null;
  /** Sorted bleep ranges: the speech is muted and a tone sounds over them while playing. */
  bleeps?: readonly TimeRange[];
  /** A hidden editor neither draws, skips cuts nor sounds bleeps. Default true. */
  active?: boolean;
}

const HAVE_METADATA = 1;
const CLEANED_SYNC = 0.03;
const CLEANED_DRIFT = 0.08;
const PAN_EPSILON = 0.0005;
const NO_CUTS: readonly Cut[] = [];
const NO_RANGES: readonly TimeRange[] = [];

function local_storage(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

function media_src(path: string): string | undefined {
  try {
    return convertFileSrc(path);
  } catch {
    return undefined;
  }
}

/** The 1000 Hz tone of bleeps: made at first use, glides in and out, closed with the stage. */
interface Tone {
  ctx: AudioContext;
  gain: GainNode;
}

function make_tone(): Tone | null {
  try {
    const Ctor = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!Ctor) return null;
    const ctx = new Ctor();
    const osc = ctx.createOscillator();
    osc.type = "sine";
    osc.frequency.value = 1000;
    const gain = ctx.createGain();
    gain.gain.value = 0;
    osc.connect(gain).connect(ctx.destination);
    osc.start();
    return { ctx, gain };
  } catch {
    return null;
  }
}

export function Stage(props: StageProps) {
  const {
    videoInfo,
    words,
    style,
    showCaptions,
    onShowCaptionsChange,
    isLoading = false,
    onBrowse,
    fileOver = false,
    enhancedAudio = null,
    seekTime = null,
    active = true,
  } = props;
  const latest = useRef(props);
  latest.current = props;

  const areaRef = useRef<HTMLDivElement>(null);
  const innerHostRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const audioRef = useRef<HTMLAudioElement>(null);
  const overlayRef = useRef<CaptionCanvas | null>(null);
  const toneRef = useRef<Tone | null | undefined>(undefined);
  const mutedRef = useRef<HTMLMediaElement | null>(null);
  const pendingSeek = useRef<number | null>(null);
  const panRef = useRef<{ pointer: number; from: number; startPan: number; horizontal: boolean; slack: number } | null>(null);

  const [fit, setFit] = useState(1);
  const [zoom, setZoom] = useState(100);
  const [grid, setGrid] = useState(false);
  const [zoneShown, setZoneShown] = useState(false);
  const [zoneId, setZoneId] = useState(() => read_safe_zone_id(local_storage()));
  const [generation, setGeneration] = useState(0);
  const [fits, setFits] = useState(true);
  const [panning, setPanning] = useState(false);

  const hasMedia = videoInfo !== null;
  const frame = videoInfo ? frame_size(videoInfo) : { w: 0, h: 0 };
  const key = videoInfo ? media_key(videoInfo) : null;
  const scale = (fit * zoom) / 100;
  const zone = safe_zone_profile(zoneId);
  const cropped = !!videoInfo && is_cropped(videoInfo);
  const pannable = cropped && !!videoInfo?.reframe;
  const crop = videoInfo?.crop;
  const sourceW = videoInfo ? videoInfo.source_width ?? videoInfo.width : 0;
  const sourceH = videoInfo ? videoInfo.source_height ?? videoInfo.height : 0;

  // Fit the frame to the canvas area whenever either changes size.
  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area || !videoInfo || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const r = area.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) setFit(fit_scale(r.width, r.height, frame.w, frame.h));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    return () => observer.disconnect();
  }, [hasMedia, frame.w, frame.h]);

  // The video element goes to the editor whenever the media changes.
  useEffect(() => {
    latest.current.onVideoRef?.(videoRef.current);
    return () => latest.current.onVideoRef?.(null);
  }, [key]);

  // One caption overlay per media key; a set-up that finishes late is destroyed at once.
  useEffect(() => {
    if (!videoInfo) return;
    let cancelled = false;
    let overlay: CaptionCanvas | null = null;
    try {
      overlay = new CaptionCanvas({ width: frame.w, height: frame.h });
      // A canvas without a 2D context cannot draw: the preview goes on without captions.
      if (!overlay.ctx) throw new Error("no 2D context");
      const made = overlay;
      Promise.resolve(made.init())
        .then((canvas) => {
          if (cancelled) {
            made.destroy();
            return;
          }
          canvas.classList.add("stage__overlay");
          const host = innerHostRef.current;
          host?.querySelectorAll(".stage__overlay").forEach((old) => old.remove());
          host?.appendChild(canvas);
          overlayRef.current = made;
          setGeneration((g) => g + 1);
        })
        .catch(() => undefined);
    } catch {
      overlay = null;
    }
    return () => {
      cancelled = true;
      if (overlayRef.current === overlay) overlayRef.current = null;
      overlay?.destroy();
    };
  }, [key]);

  /** Hands something to the overlay; a drawing error keeps the last picture rather than the editor failing. */
  const feed = (give: (overlay: CaptionCanvas) => void) => {
    const overlay = overlayRef.current;
    if (!overlay) return;
    try {
      give(overlay);
    } catch {
      // The next frame draws again.
    }
  };

  const audioOnly = !!videoInfo?.audio_only;
  useEffect(() => {
    const view = crop && cropped ? { x: crop.x, y: crop.y, sourceW, sourceH } : null;
    feed((o) => o.setBackdrop(audioOnly ? null : videoRef.current, view));
  }, [generation, audioOnly, cropped, crop?.x, crop?.y, sourceW, sourceH]);

  useEffect(() => feed((o) => o.setWords(words as Word[])), [generation, words]);

  useEffect(() => feed((o) => o.setStyle(style)), [generation, style]);

  useEffect(() => {
    const overlay = overlayRef.current;
    if (!overlay) return;
    overlay.enableDrag((x, y, group) => latest.current.onCaptionDrag?.(group, x, y));
    return () => overlay.disableDrag();
  }, [generation]);

  useEffect(() => {
    overlayRef.current?.setIdleCursor(pannable ? "" : "default");
  }, [generation, pannable]);

  // The safe-area check measures the captions with the overlay's own painter.
  useEffect(() => {
    const overlay = overlayRef.current;
    if (!overlay || !zoneShown || words.length === 0 || frame.h <= 0) {
      setFits(true);
      return;
    }
    try {
      setFits(fits_safe_area(caption_extents(overlay.painter, { w: frame.w, h: frame.h }), zone));
    } catch {
      setFits(true);
    }
  }, [generation, words, style, zoneShown, zone, frame.w, frame.h]);

  const moveIntoSafeArea = () => {
    const overlay = overlayRef.current;
    if (!overlay || !videoInfo) return;
    const painter_for = (trial: CaptionStyle) => measuring_painter(overlay.painter.measureCtx, words as Word[], trial);
    latest.current.onStyleChange?.(safe_caption_patch(painter_for, { w: frame.w, h: frame.h }, style, zone));
  };

  // Seeks wait for the video's metadata.
  const applySeek = (video: HTMLVideoElement) => {
    const t = pendingSeek.current;
    if (t === null) return;
    pendingSeek.current = null;
    video.currentTime = t;
    latest.current.onSeekComplete?.();
  };
  useEffect(() => {
    if (seekTime === null || seekTime === undefined) return;
    pendingSeek.current = seekTime;
    const video = videoRef.current;
    if (video && video.readyState >= HAVE_METADATA) applySeek(video);
  }, [seekTime]);

  // The cleaned sound replaces the video's: the video is muted while it is set.
  const syncCleaned = (tolerance = CLEANED_SYNC) => {
    const video = videoRef.current;
    const audio = audioRef.current;
    if (video && audio && drifted(audio.currentTime, video.currentTime, tolerance)) audio.currentTime = video.currentTime;
  };
  useEffect(() => {
    const video = videoRef.current;
    const audio = audioRef.current;
    if (!enhancedAudio || !video) return;
    video.muted = true;
    if (audio) {
      // Switched on inside a bleep: the cleaned speech stays silent until the range ends.
      if (mutedRef.current === video) {
        audio.muted = true;
        mutedRef.current = audio;
      }
      audio.playbackRate = video.playbackRate;
      audio.volume = video.volume;
      syncCleaned();
      if (!video.paused) audio.play()?.catch(() => undefined);
    }
    return () => {
      audio?.pause();
      // Switched off inside a bleep: the video's own speech takes over the mute.
      if (audio && mutedRef.current === audio) {
        audio.muted = false;
        mutedRef.current = video;
      } else if (mutedRef.current !== video) {
        video.muted = false;
      }
    };
  }, [enhancedAudio, key]);

  const toneOff = () => {
    const tone = toneRef.current;
    if (tone) tone.gain.gain.setTargetAtTime(0, tone.ctx.currentTime, 0.002);
    const muted = mutedRef.current;
    mutedRef.current = null;
    // The video stays muted while the cleaned sound plays in its place.
    if (muted && !(muted === videoRef.current && latest.current.enhancedAudio)) muted.muted = false;
  };

  const toneOn = (video: HTMLVideoElement) => {
    const audio = audioRef.current;
    const source: HTMLMediaElement = latest.current.enhancedAudio && audio && !audio.paused ? audio : video;
    source.muted = true;
    mutedRef.current = source;
    if (toneRef.current === undefined) toneRef.current = make_tone();
    const tone = toneRef.current;
    if (!tone) return;
    if (tone.ctx.state === "suspended") tone.ctx.resume().catch(() => undefined);
    tone.gain.gain.setTargetAtTime(0.25 * video.volume, tone.ctx.currentTime, 0.002);
  };

  // The drawing loop: one step per animation frame while there is media and the stage is active.
  useEffect(() => {
    if (!hasMedia || !active) return;
    let frameId = 0;
    let toneState = false;
    const step = () => {
      frameId = requestAnimationFrame(step);
      try {
        const video = videoRef.current;
        if (!video) return;
        const p = latest.current;
        const playing = !video.paused && !video.ended;
        const duration = Number.isFinite(video.duration) && video.duration > 0 ? video.duration : p.videoInfo?.duration ?? NaN;
        const decision = frame_step(video.currentTime, playing, duration, p.cuts ?? NO_CUTS, p.bleeps ?? NO_RANGES);
        if (decision.seekTo !== null) video.currentTime = decision.seekTo;
        const audio = audioRef.current;
        if (p.enhancedAudio && audio && !audio.paused) syncCleaned(CLEANED_DRIFT);
        if (decision.bleep !== toneState) {
          toneState = decision.bleep;
          if (toneState) toneOn(video);
          else toneOff();
        }
        overlayRef.current?.update(showCaptions ? video.currentTime : -1);
      } catch {
        // A failed frame is skipped; the next one tries again.
      }
    };
    frameId = requestAnimationFrame(step);
    return () => {
      cancelAnimationFrame(frameId);
      if (toneState) toneOff();
    };
  }, [key, showCaptions, active]);

  // The tone's audio context lives as long as the stage.
  useEffect(
    () => () => {
      toneRef.current?.ctx.close().catch(() => undefined);
      toneRef.current = undefined;
    },
    [],
  );

  const chooseZone = (id: string) => {
    setZoneId(id);
    setZoneShown(true);
    write_safe_zone_id(local_storage(), id);
  };

  const onFramePointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!pannable || !videoInfo?.reframe || e.button !== 0 || e.defaultPrevented) return;
    const axis = pan_axis(videoInfo);
    if (!axis) return;
    panRef.current = {
      pointer: e.pointerId,
      from: axis.horizontal ? e.clientX : e.clientY,
      startPan: videoInfo.reframe.pan,
      horizontal: axis.horizontal,
      slack: axis.slack,
    };
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setPanning(true);
  };
  const onFramePointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const pan = panRef.current;
    const reframe = latest.current.videoInfo?.reframe;
    if (!pan || e.pointerId !== pan.pointer || !reframe) return;
    const next = dragged_pan(pan.startPan, (pan.horizontal ? e.clientX : e.clientY) - pan.from, scale, pan.slack);
    if (Math.abs(next - reframe.pan) > PAN_EPSILON) latest.current.onReframe?.({ aspect: reframe.aspect, pan: next });
  };
  const endPan = (e: ReactPointerEvent<HTMLDivElement>) => {
    const pan = panRef.current;
    if (!pan || e.pointerId !== pan.pointer) return;
    panRef.current = null;
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    setPanning(false);
  };

  const onVideoPlay = () => {
    latest.current.onPlayingChange?.(true);
    const audio = audioRef.current;
    if (latest.current.enhancedAudio && audio) {
      syncCleaned();
      audio.play()?.catch(() => undefined);
    }
  };
  const onVideoPause = () => {
    latest.current.onPlayingChange?.(false);
    const audio = audioRef.current;
    if (latest.current.enhancedAudio && audio) {
      audio.pause();
      syncCleaned();
    }
  };
  const onRateOrVolume = () => {
    const video = videoRef.current;
    const audio = audioRef.current;
    if (!video || !audio) return;
    audio.playbackRate = video.playbackRate;
    audio.volume = video.volume;
  };

  const choices = videoInfo ? safe_zone_choices(videoInfo.width, videoInfo.height) : safe_zone_choices(0, 0);
  const compact = frame.w * scale < COMPACT_WIDTH;
  const showWarning = zoneShown && hasMedia && words.length > 0 && !fits;

  const loading = isLoading && (
    <div className="stage__loading">
      <span className="spinner lg" />
      <span>Reading video…</span>
    </div>
  );
  let body;
  if (!videoInfo) {
    body = (
      <div className="stage__start">
        <h2>New project</h2>
        <p>Pick a video or audio file to caption, or drop one anywhere on this canvas.</p>
        <button type="button" className="btn accent" onClick={() => onBrowse?.()}>
          Choose a file
        </button>
        <div className="stage__formats">
          {media_format_labels.map((label) => (
            <span key={label} className="pill">
              {label}
            </span>
          ))}
        </div>
        <p className="stage__hint">Then transcribe it from the Media tab to generate captions.</p>
      </div>
    );
  } else {
    const videoStyle =
      cropped && crop
        ? { left: -crop.x, top: -crop.y, width: sourceW, height: sourceH }
        : { left: 0, top: 0, width: "100%", height: "100%" };
    body = (
      <div
        className={`stage__frame${pannable ? " stage__frame--pan" : ""}${panning ? " stage__frame--panning" : ""}`}
        style={{ width: frame.w * scale, height: frame.h * scale }}
        title={pannable ? "Drag the picture to move the crop" : undefined}
        onPointerDown={onFramePointerDown}
        onPointerMove={onFramePointerMove}
        onPointerUp={endPan}
        onPointerCancel={endPan}
      >
        <div
          className="stage__inner"
          style={{
            width: frame.w,
            height: frame.h,
            transform: `scale(${scale})`,
            overflow: cropped ? "hidden" : undefined,
            background: videoInfo.audio_only ? videoInfo.background : undefined,
          }}
        >
          <video
            key={videoInfo.path}
            ref={videoRef}
            className="stage__video"
            src={media_src(videoInfo.path)}
            crossOrigin="anonymous"
            playsInline
            preload="auto"
            style={{ ...videoStyle, opacity: videoInfo.audio_only ? 0 : 1 }}
            onLoadedMetadata={(e) => applySeek(e.currentTarget)}
            onTimeUpdate={(e) => latest.current.onTimeUpdate?.(e.currentTarget.currentTime)}
            onPlay={onVideoPlay}
            onPause={onVideoPause}
            onSeeking={() => syncCleaned()}
            onSeeked={() => syncCleaned()}
            onRateChange={onRateOrVolume}
            onVolumeChange={onRateOrVolume}
          />
          <div ref={innerHostRef} className="stage__overlay-host" />
        </div>
        {grid && (
          <div className="stage__grid" aria-hidden="true">
            <span style={{ left: "33.333%" }} className="stage__grid-v" />
            <span style={{ left: "66.667%" }} className="stage__grid-v" />
            <span style={{ top: "33.333%" }} className="stage__grid-h" />
            <span style={{ top: "66.667%" }} className="stage__grid-h" />
          </div>
        )}
        {zoneShown && <SafeZoneOverlay zone={zone} compact={compact} />}
      </div>
    );
  }

  return (
    <section className="stage">
      <StageBar
        showCaptions={showCaptions}
        onShowCaptionsChange={onShowCaptionsChange}
        grid={grid}
        onGridChange={setGrid}
        zone={zone}
        zoneShown={zoneShown}
        onZoneShownChange={setZoneShown}
        choices={choices}
        onChooseZone={chooseZone}
        onMoveIntoSafeArea={moveIntoSafeArea}
        hasMedia={hasMedia}
        zoom={zoom}
        onZoomChange={setZoom}
      />
      <div ref={areaRef} className={`stage__area${fileOver ? " stage__area--drop" : ""}`}>
        {(videoInfo || !isLoading) && body}
        {loading}
        {showWarning && (
          <button type="button" className="stage__warning" onClick={moveIntoSafeArea}>
            {`Captions overlap ${zone.label} UI — fix`}
          </button>
        )}
      </div>
      {videoInfo && enhancedAudio && (
        <audio key={enhancedAudio} ref={audioRef} src={media_src(enhancedAudio)} preload="auto" crossOrigin="anonymous" hidden />
      )}
    </section>
  );
}
