// The audio panel: the project's clean-up options with the cleaned preview's progress and the
// original/enhanced choice, bleeping, and the pause and filler cuts with their summary.
import { useMemo, useState } from "react";
import { DEFAULT_SILENCE, type Cut, type SilenceSettings, type Word } from "../../../captions";
import {
  ENHANCE_STAGE_LABELS,
  HUM_OPTIONS,
  STRENGTH_OPTIONS,
  cleanup_active,
  type CleanupOptions,
  type EnhanceStage,
} from "../../../project/cleanup";
import type { VideoInfo } from "../../../project/document";
import { SegmentedControl, Toggle } from "../../../shell/controls";
import { Icon } from "../../../shell/Icon";
import {
  bleep_text,
  cut_summary,
  filler_list,
  filler_list_key,
  fillers_to_cut,
  pause_preview,
  progress_width,
} from "./audio_panel";
import { Field, SliderRow } from "../form";
import { PanelCard } from "../PanelCard";
import type { EnhanceProgress, Hearing } from "../../jobs/run_sound";
import { clock_time, duration_text } from "../../core/time_texts";

export interface AudioPanelProps {
  videoInfo: VideoInfo | null;
  /** The displayed words. */
  words: Word[];
  cuts: Cut[];
  /** Speech ranges of the current media, or null when none were found for it. */
  speech: Cut[] | null;
  isDetecting: boolean;
  onDetectSpeech: () => void;
  onCutSilences: (cuts: Cut[], count: number) => void;
  onCutFillers: (forms: Set<string>) => void;
  onRemoveCuts: () => void;
  onOpenMedia: () => void;
  keepFillers: boolean;
  cleanup: CleanupOptions;
  onCleanupChange: (patch: Partial<CleanupOptions>) => void;
  enhanceProgress: EnhanceProgress | null;
  enhanceError: string | null;
  onRetryEnhance: () => void;
  enhanceReady: boolean;
  hearing: Hearing;
  onHearingChange: (value: Hearing) => void;
  swearCount: number;
}

const HEARING_OPTIONS = [
  { value: "original" as const, label: "Original" },
  { value: "enhanced" as const, label: "Enhanced" },
];

const hint_of = <T extends string>(options: readonly { value: T; hint: string }[], value: T) =>
  options.find((o) => o.value === value)?.hint ?? "";

export function AudioPanel(props: AudioPanelProps) {
  const { videoInfo, words, cuts, speech, cleanup, onCleanupChange } = props;
  const [pause, setPause] = useState<SilenceSettings>({ ...DEFAULT_SILENCE });
  const fillers = useMemo(() => filler_list(words), [words]);
  const fillersKey = filler_list_key(fillers);
  // The choice belongs to one filler list: a new list starts again with every form chosen.
  const [choice, setChoice] = useState<{ key: string; forms: Set<string> } | null>(null);
  const chosen = choice !== null && choice.key === fillersKey ? choice.forms : new Set(fillers.map((f) => f.text));

  const duration = videoInfo?.duration ?? 0;
  const preview = useMemo(() => pause_preview(speech, words, duration, cuts, pause), [speech, words, duration, cuts, pause]);

  if (!videoInfo) {
    return (
      <div className="panel panel-scroll">
        <div className="panel-head">
          <h2 className="panel-title">Audio</h2>
        </div>
        <div className="empty-state">
          <Icon name="music" size={20} />
          <h4>No media yet</h4>
          <p>Load a video or audio file from the Media tab to cut pauses and filler words.</p>
        </div>
      </div>
    );
  }

  const sound = videoInfo.has_audio !== false;
  const summary = cut_summary(cuts, duration);
  const toCut = fillers_to_cut(fillers, chosen);
  const toggle_form = (form: string) => {
    const forms = new Set(chosen);
    if (forms.has(form)) forms.delete(form);
    else forms.add(form);
    setChoice({ key: fillersKey, forms });
  };

  return (
    <div className="panel panel-scroll">
      <div className="panel-head">
        <h2 className="panel-title">Audio</h2>
      </div>

      <PanelCard
        title="Enhance voice"
        meta="Remove background noise from speech"
        action={
          sound && (
            <Toggle
              checked={cleanup.enhance}
              label="Remove background noise from the voice"
              onChange={(enhance) => onCleanupChange({ enhance })}
            />
          )
        }
      >
        {!sound ? (
          <p className="note"> This video has no sound to enhance.</p>
        ) : cleanup.enhance ? (
          <Field label="Strength" hint={hint_of(STRENGTH_OPTIONS, cleanup.strength)}>
            <SegmentedControl
              stretch
              value={cleanup.strength}
              options={STRENGTH_OPTIONS.map((o) => ({ value: o.value, label: o.label }))}
              onChange={(strength) => onCleanupChange({ strength })}
            />
          </Field>
        ) : (
          <p className="note">
            Cleans hiss, fans, traffic and room noise with an AI speech model. It runs on this computer; the model (8 MB)
            downloads the first time.
          </p>
        )}
      </PanelCard>

      {sound && (
        <PanelCard title="Polish" meta="Hum, voice tone and loudness, after the noise model">
          <Field
            label="Remove hum"
            hint={cleanup.hum === "off" ? "A steady buzz from mains power, cables or lights" : hint_of(HUM_OPTIONS, cleanup.hum)}
          >
            <SegmentedControl
              stretch
              value={cleanup.hum}
              options={HUM_OPTIONS.map((o) => ({ value: o.value, label: o.label }))}
              onChange={(hum) => onCleanupChange({ hum })}
            />
          </Field>
          <Field label="Voice boost" hint="Low cut, presence, gentle compression and de-essing" inline>
            <Toggle checked={cleanup.boost} label="Make the voice clearer and more even" onChange={(boost) => onCleanupChange({ boost })} />
          </Field>
          <Field label="Loudness" hint="−14 LUFS, peaks under −1 dB: the level YouTube, TikTok and Spotify play at" inline>
            <Toggle
              checked={cleanup.loudness}
              label="Normalise the loudness to -14 LUFS"
              onChange={(loudness) => onCleanupChange({ loudness })}
            />
          </Field>
        </PanelCard>
      )}

      {sound && cleanup_active(cleanup) && (
        <PanelCard title="Cleaned sound" meta="What the preview plays and the export uses">
          {props.enhanceProgress && (
            <div className="enhance-progress">
              <div className="progress-label">
                <span>{ENHANCE_STAGE_LABELS[props.enhanceProgress.stage as EnhanceStage] ?? props.enhanceProgress.stage}</span>
                <span>{Math.round(props.enhanceProgress.percent)}%</span>
              </div>
              <div className="progress" role="progressbar" aria-valuenow={Math.round(props.enhanceProgress.percent)}>
                <span style={{ width: `${progress_width(props.enhanceProgress.percent)}%` }} />
              </div>
            </div>
          )}
          {props.enhanceError && !props.enhanceProgress && (
            <p className="note warn">
              {props.enhanceError}{" "}
              <button type="button" className="link-btn" onClick={props.onRetryEnhance}>
                Try again
              </button>
            </p>
          )}
          {props.enhanceReady && (
            <>
              <Field label="Listen to" hint="Flip while playing to compare. Shortcut: E">
                <SegmentedControl stretch value={props.hearing} options={HEARING_OPTIONS} onChange={props.onHearingChange} />
              </Field>
              <p className="note">Ready. The timeline shows both waveforms; the export uses the enhanced sound.</p>
            </>
          )}
        </PanelCard>
      )}

      {sound && (
        <PanelCard
          title="Bleep swear words"
          meta="A tone over them in the export"
          action={<Toggle checked={cleanup.bleep} label="Bleep swear words" onChange={(bleep) => onCleanupChange({ bleep })} />}
        >
          <p className="note">{bleep_text(words.length > 0, props.swearCount, cleanup.bleep)}</p>
        </PanelCard>
      )}

      {cuts.length > 0 && (
        <PanelCard title="Cuts" meta="Skipped while playing, removed in the export">
          <div className="figures">
            <div className="figure">
              <span className="figure-value">{summary.count}</span>
              <span className="figure-label">Cuts</span>
            </div>
            <div className="figure">
              <span className="figure-value">−{duration_text(summary.removed)}</span>
              <span className="figure-label">Removed</span>
            </div>
            <div className="figure">
              <span className="figure-value">{clock_time(summary.newLength)}</span>
              <span className="figure-label">New length</span>
            </div>
          </div>
          <button type="button" className="btn soft sm" onClick={props.onRemoveCuts}>
            Remove all cuts
          </button>
        </PanelCard>
      )}

      <PanelCard title="Cut pauses" meta="Jump-cut the silence between sentences">
        {!sound ? (
          <p className="note"> This video has no sound to find pauses in.</p>
        ) : (
          <>
            <Field label="Shortest pause" hint="Pauses shorter than this stay">
              <SliderRow
                label="Shortest pause"
                value={pause.minPause}
                min={0.3}
                max={2}
                step={0.1}
                display={`${pause.minPause.toFixed(1)} s`}
                onChange={(minPause) => setPause((p) => ({ ...p, minPause }))}
              />
            </Field>
            <Field label="Keep around speech" hint="So words do not start or end clipped">
              <SliderRow
                label="Keep around speech"
                value={pause.padding}
                min={0}
                max={0.3}
                step={0.02}
                display={`${pause.padding.toFixed(2)} s`}
                onChange={(padding) => setPause((p) => ({ ...p, padding }))}
              />
            </Field>
            {speech === null ? (
              <button type="button" className="btn accent" disabled={props.isDetecting} onClick={props.onDetectSpeech}>
                {props.isDetecting ? (
                  <>
                    <span className="spinner xs" /> Listening for speech…
                  </>
                ) : (
                  "Find pauses"
                )}
              </button>
            ) : preview && preview.count > 0 ? (
              <button type="button" className="btn accent" onClick={() => props.onCutSilences(preview.cuts, preview.count)}>
                {`Cut ${preview.count} ${preview.count === 1 ? "pause" : "pauses"} · −${duration_text(preview.saved)}`}
              </button>
            ) : (
              <p className="note">{cuts.length > 0 ? "Every pause this long is already cut." : "No pauses this long. Try a shorter pause."}</p>
            )}
            <p className="note">Time under a transcribed word is never cut. The sliders update the count straight away.</p>
          </>
        )}
      </PanelCard>

      <PanelCard title="Cut filler words" meta="Remove um, uh and erm, word and sound">
        {words.length === 0 ? (
          <p className="note"> Transcribe first; fillers are found in the transcript.</p>
        ) : fillers.length === 0 ? (
          <p className="note">
            <span>
              No fillers in the transcript.
              {!props.keepFillers && (
                <>
                  {" Whisper usually leaves them out: "}
                  <button type="button" className="link-btn" onClick={props.onOpenMedia}>
                    turn on Keep filler words
                  </button>
                  {" and transcribe again."}
                </>
              )}
            </span>
          </p>
        ) : (
          <>
            <div className="chip-row">
              {fillers.map((f) => {
                const on = chosen.has(f.text);
                return (
                  <button
                    key={f.text}
                    type="button"
                    className="chip"
                    aria-pressed={on}
                    title={on ? "Will be cut — click to keep" : "Kept — click to cut"}
                    onClick={() => toggle_form(f.text)}
                  >
                    {f.text} ×{f.count}
                  </button>
                );
              })}
            </div>
            <button type="button" className="btn accent" disabled={toCut === 0} onClick={() => props.onCutFillers(new Set(chosen))}>
              {`Cut ${toCut} filler ${toCut === 1 ? "word" : "words"}`}
            </button>
          </>
        )}
      </PanelCard>

      <p className="note">Cuts show shaded on the timeline. Ctrl+Z undoes a cut.</p>
    </div>
  );
}
