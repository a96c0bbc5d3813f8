// The editor's time view below the preview: transport and zoom, the ruler, the filmstrip, the
// caption track, the waveforms, cut and bleep marks, the playhead and the caption tools.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { edit_caption_text, group_captions, total_cut_length, type CaptionStyle, type Cut, type TimeRange, type Word } from "../../captions";
import type { VideoInfo } from "../../project/document";
import { Icon } from "../../shell/Icon";
import { ClipTrack } from "./ClipTrack";
import { Filmstrip, Ruler, Waveform } from "./TimelineTracks";
import { caption_count_text, caption_tools_label, cut_summary_text, timeline_time } from "../core/time_texts";
import { clamp_zoom, commit_caption, DEFAULT_ZOOM, fit_zoom, follow_scroll, MAX_ZOOM, MIN_ZOOM, pointer_time, wheel_zoom } from "./timeline_math";
import "./timeline.css";

export interface TimelineProps {
  videoInfo: VideoInfo | null;
  /** The displayed words. */
  words: readonly Word[];
  style: CaptionStyle;
  /** Playhead in seconds. */
  currentTime: number;
  isPlaying: boolean;
  onSeek: (seconds: number) => void;
  onTogglePlay: () => void;
  /** Records one undo step with its label before a change of the words. */
  onBeginEdit: (label: string) => void;
  /** Replaces the displayed words (no step of its own). */
  onWordsChange: (words: Word[]) => void;
  selectedCaption: number | null;
  onSelectCaption: (caption: number | null) => void;
  cuts: readonly Cut[];
  /** The ready cleaned sound, compared with the original on the audio track. */
  cleanedAudio: string | null;
  bleeps?: readonly TimeRange[];
  /** The caption the tools act on without a selection (the one at the playhead). */
  targetCaption: number | null;
  canMerge: boolean;
  onSplit: () => void;
  onMerge: () => void;
  onDelete: () => void;
  onHeroWord: (caption: number, word: number | null, add?: boolean) => void;
  onRowBreak: (caption: number, word: number) => void;
  onMergeCaption: (caption: number) => void;
  onDeleteCaption: (caption: number) => void;
  captionsVisible: boolean;
  onCaptionsVisibleChange: (visible: boolean) => void;
}

const NO_RANGES: readonly TimeRange[] = [];
const SEEK_STEP = 5;

export function Timeline(props: TimelineProps) {
  const { videoInfo, words, style, currentTime, isPlaying, onSeek, cuts, selectedCaption, targetCaption, captionsVisible } = props;
  const bleeps = props.bleeps ?? NO_RANGES;
  const latest = useRef(props);
  latest.current = props;

  const [zoom, setZoom] = useState(DEFAULT_ZOOM);
  const [expanded, setExpanded] = useState(false);
  // Follow-the-playhead: read when the playhead or the zoom changes, so turning it back on by
  // scrolling does not move the view by itself.
  const follow = useRef(true);
  const fittedPath = useRef<string | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  const duration = videoInfo?.duration ?? 0;
  const path = videoInfo?.path ?? null;
  const captions = useMemo(() => group_captions(words, style.words_per_caption), [words, style.words_per_caption]);
  const width = Math.max(duration * zoom, 1);
  const hasMedia = videoInfo !== null;

  // New media is fitted to the scroll area once.
  useLayoutEffect(() => {
    if (!path || duration <= 0 || path === fittedPath.current) return;
    fittedPath.current = path;
    setZoom(fit_zoom(scrollRef.current?.clientWidth ?? null, duration));
  }, [path, duration]);

  // Ctrl + wheel zooms without scrolling the page (a passive React listener could not prevent it).
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      setZoom((z) => wheel_zoom(z, e.deltaY));
    };
    el.addEventListener("wheel", wheel, { passive: false });
    return () => el.removeEventListener("wheel", wheel);
  }, []);

  // Keep the playhead in view while following.
  useEffect(() => {
    const el = scrollRef.current;
    if (!el || !follow.current) return;
    const target = follow_scroll(currentTime * zoom, el.scrollLeft, el.clientWidth);
    if (target === null) return;
    if (typeof el.scrollTo === "function") el.scrollTo({ left: target, behavior: isPlaying ? "instant" : "smooth" });
    else el.scrollLeft = target;
  }, [currentTime, zoom]);

  const onScroll = () => {
    const el = scrollRef.current;
    if (!el) return;
    const x = latest.current.currentTime * zoom;
    follow.current = x >= el.scrollLeft && x <= el.scrollLeft + el.clientWidth;
  };

  const scrub = (clientX: number) => {
    const el = scrollRef.current;
    if (!el) return;
    onSeek(pointer_time(clientX, el.getBoundingClientRect().left, el.scrollLeft, zoom, duration));
  };

  const commit = (startIndex: number, fresh: Word[]) => {
    latest.current.onWordsChange(commit_caption(latest.current.words, startIndex, fresh));
  };

  const editText = (index: number, text: string) => {
    const p = latest.current;
    const caption = group_captions(p.words, p.style.words_per_caption)[index];
    if (!caption) return;
    const next = edit_caption_text(p.words as Word[], caption, text, p.style.words_per_caption);
    if (next === p.words || JSON.stringify(next) === JSON.stringify(p.words)) return;
    p.onBeginEdit("Edit caption text");
    p.onWordsChange(next);
  };

  const cutTotal = total_cut_length(cuts);
  return (
    <section className={`timeline${expanded ? " timeline--expanded" : ""}`}>
      <div className="timeline__head">
        <span className="timeline__time">
          {timeline_time(currentTime, true)} <span className="timeline__sep">/</span> {timeline_time(duration, true)}
        </span>
        <span className="timeline__count">{caption_count_text(captions.length)}</span>
        <div className="timeline__transport">
          <button type="button" className="icon-btn sm" title="Back 5 seconds" disabled={!hasMedia} onClick={() => onSeek(Math.max(0, currentTime - SEEK_STEP))}>
            <Icon name="skip-back" size={15} />
          </button>
          <button
            type="button"
            className="icon-btn timeline__play"
            title={isPlaying ? "Pause (Space)" : "Play (Space)"}
            disabled={!hasMedia}
            onClick={() => props.onTogglePlay()}
          >
            <Icon name={isPlaying ? "pause" : "play"} size={16} />
          </button>
          <button
            type="button"
            className="icon-btn sm"
            title="Forward 5 seconds"
            disabled={!hasMedia}
            onClick={() => onSeek(Math.min(duration, currentTime + SEEK_STEP))}
          >
            <Icon name="skip-fwd" size={15} />
          </button>
        </div>
        <label className="timeline__zoom" title="Timeline zoom">
          <Icon name="zoom-in" size={14} />
          <input
            type="range"
            aria-label="Timeline zoom"
            min={MIN_ZOOM}
            max={MAX_ZOOM}
            step={1}
            value={Math.round(zoom)}
            onChange={(e) => setZoom(clamp_zoom(Math.round(Number(e.target.value))))}
          />
        </label>
        <button
          type="button"
          className="icon-btn sm"
          title={expanded ? "Collapse timeline" : "Expand timeline"}
          onClick={() => setExpanded((x) => !x)}
        >
          <Icon name={expanded ? "chevron-down" : "chevron-up"} size={15} />
        </button>
      </div>
      <div className="timeline__body">
        <div className="timeline__gutter">
          <div className="timeline__gutter-ruler" />
          <div className="timeline__gutter-row timeline__gutter-row--video">
            <Icon name="film" size={13} /> V1
          </div>
          <div className="timeline__gutter-row timeline__gutter-row--text">
            T1
            <button
              type="button"
              className="icon-btn sm"
              title={captionsVisible ? "Hide captions in preview" : "Show captions in preview"}
              onClick={() => props.onCaptionsVisibleChange(!captionsVisible)}
            >
              <Icon name={captionsVisible ? "eye" : "eye-off"} size={13} />
            </button>
          </div>
          <div className="timeline__gutter-row timeline__gutter-row--audio">
            <Icon name="music" size={13} /> A1
          </div>
        </div>
        <div className="timeline__scroll" ref={scrollRef} onScroll={onScroll}>
          <div className="timeline__content" style={{ width }}>
            <Ruler duration={duration} zoom={zoom} onScrub={scrub} />
            <div className="timeline__tracks">
              <div className="timeline__track timeline__track--video">
                <Filmstrip path={videoInfo && !videoInfo.audio_only ? path : null} width={width} />
              </div>
              <div className="timeline__track timeline__track--text">
                <ClipTrack
                  captions={captions}
                  words={words}
                  rtl={style.rtl}
                  zoom={zoom}
                  currentTime={currentTime}
                  selected={selectedCaption}
                  onSelect={props.onSelectCaption}
                  onSeek={onSeek}
                  onDragBegin={() => latest.current.onBeginEdit("Move caption")}
                  onCommit={commit}
                  onEditText={editText}
                  onHeroWord={props.onHeroWord}
                  onRowBreak={props.onRowBreak}
                  onMergeCaption={props.onMergeCaption}
                  onDeleteCaption={props.onDeleteCaption}
                />
              </div>
              <div className="timeline__track timeline__track--audio">
                <Waveform videoPath={path} cleanedPath={props.cleanedAudio} width={width} />
                {bleeps.map((b) => (
                  <span
                    key={`b${b.start}`}
                    className="timeline__bleep"
                    title="Bleeped"
                    style={{ left: b.start * zoom, width: Math.max(2, (b.end - b.start) * zoom) }}
                  />
                ))}
              </div>
              {cuts.map((c) => (
                <span
                  key={`c${c.start}`}
                  className="timeline__cut"
                  title={`Cut ${(c.end - c.start).toFixed(2)} s`}
                  style={{ left: c.start * zoom, width: Math.max(1, (c.end - c.start) * zoom) }}
                />
              ))}
            </div>
            {hasMedia && <span className="timeline__playhead" style={{ left: currentTime * zoom }} />}
          </div>
        </div>
      </div>
      <div className="timeline__foot">
        <span className="timeline__tools-label">{caption_tools_label(selectedCaption, targetCaption)}</span>
        <button
          type="button"
          className="btn soft sm"
          title="Split the caption in two at the playhead"
          disabled={targetCaption === null}
          onClick={() => props.onSplit()}
        >
          <Icon name="scissors" size={13} /> Split
        </button>
        <button type="button" className="btn soft sm" title="Join this caption with the next one" disabled={!props.canMerge} onClick={() => props.onMerge()}>
          <Icon name="merge" size={13} /> Merge
        </button>
        <button
          type="button"
          className="btn soft sm"
          title={selectedCaption !== null ? "Delete this caption" : "Select a caption to delete it"}
          disabled={selectedCaption === null}
          onClick={() => props.onDelete()}
        >
          <Icon name="trash" size={13} /> Delete
        </button>
        {cuts.length > 0 && (
          <span className="timeline__cuts" title="Cut stretches are skipped while playing and left out of the export">
            {cut_summary_text(cuts.length, cutTotal)}
          </span>
        )}
        <span className="timeline__hints">
          <kbd>Space</kbd> play · <kbd>,</kbd>
          <kbd>.</kbd> frame · <kbd>↑</kbd>
          <kbd>↓</kbd> caption · <kbd>H</kbd> hero · <kbd>B</kbd> line break · <kbd>Ctrl</kbd>+scroll zoom
        </span>
      </div>
    </section>
  );
}
