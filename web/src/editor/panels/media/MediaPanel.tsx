// The media panel: choose or replace the media file, see what it is, reframe a video or set the
// frame of an audio file, and gather the project's transcription options. In its "start" variant
// it is the card of a project that has no media yet.
import { useEffect, useState } from "react";
import { openDialog } from "../../../bridge/desktop";
import type { Reframe, ReframeAspect, VideoInfo } from "../../../project/document";
import { ColorPicker } from "../../../shell/ColorPicker";
import { SegmentedControl } from "../../../shell/controls";
import { Icon } from "../../../shell/Icon";
import { language_options } from "../../../shell/languages";
import { audio_frame_presets, is_audio_file, media_file_filters, media_format_labels } from "../../../shell/media";
import { useSettings } from "../../../shell/settings/SettingsProvider";
import { engine_label, model_label } from "../../../shell/settings/settings_tables";
import { Field, SliderRow } from "../form";
import {
  audio_frame_choice,
  is_cropped,
  key_warning,
  media_aspect,
  media_meta,
  needs_key,
  pan_hint,
  reframe_aspects,
  staged_parts,
  transcribe_button_text,
  transcribe_progress_line,
  type TranscribeProgress,
  type TranscribeProgressLine,
} from "./media_panel";
import "../panels.css";
import "../lang_panels.css";

export type AudioFramePatch = { width: number; height: number } | { background: string };

export interface MediaPanelProps {
  videoInfo: VideoInfo | null;
  onVideoLoad: (path: string) => void;
  onAudioFrameChange: (patch: AudioFramePatch) => void;
  onReframe: (reframe: Reframe | null) => void;
  fileOver: boolean;
  keepFillers: boolean;
  onKeepFillersChange: (on: boolean) => void;
  cleanTranscribe: boolean;
  onCleanTranscribeChange: (on: boolean) => void;
  /** Percent of the cleaning before transcription, or null. */
  transcribeCleaning: number | null;
  /** The local engine's progress of the running transcription, or null before its first report. */
  transcribeProgress?: TranscribeProgress | null;
  isLoadingVideo: boolean;
  isTranscribing: boolean;
  language: string;
  onLanguageChange: (code: string) => void;
  translateToEnglish: boolean;
  onTranslateToEnglishChange: (on: boolean) => void;
  onTranscribe: () => void;
  hasWords: boolean;
  onOpenSettings: () => void;
  variant?: "panel" | "start";
  stagedMedia?: string | null;
  onClearStaged?: () => void;
  onCreate?: () => void;
}

/** Whole seconds since the transcription started; 0 while none runs. */
function useElapsed(running: boolean): number {
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    setElapsed(0);
    if (!running) return;
    const started = Date.now();
    const timer = setInterval(() => setElapsed(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return elapsed;
}

export function MediaPanel(props: MediaPanelProps) {
  const { videoInfo, fileOver, variant = "panel", stagedMedia = null } = props;
  const { settings, updateSettings, activeModel, transcribeKey } = useSettings();
  const source = String(settings.source);
  const missingKey = needs_key(source, transcribeKey);
  const canTranscribe = videoInfo !== null && !missingKey;
  const elapsed = useElapsed(props.isTranscribing);
  const start = variant === "start";

  const browse = async () => {
    try {
      const path = await openDialog({ multiple: false, filters: media_file_filters });
      if (typeof path === "string") props.onVideoLoad(path);
    } catch (error) {
      console.error("File dialog failed:", error);
    }
  };

  return (
    <div className={start ? "panel media-panel media-start" : "panel panel-scroll media-panel"}>
      {start ? (
        <div className="panel-head-col">
          <h2 className="panel-title">Add a video to get started</h2>
          <p className="note">Drop a video or audio file, pick the spoken language, and Lirvane writes the captions.</p>
        </div>
      ) : (
        <div className="panel-head">
          <h2 className="panel-title">Media</h2>
        </div>
      )}

      {start && stagedMedia ? (
        <StagedRow path={stagedMedia} fileOver={fileOver} onChange={browse} onClear={props.onClearStaged} />
      ) : videoInfo ? (
        <MediaCard {...props} videoInfo={videoInfo} onBrowse={browse} />
      ) : (
        <button type="button" className={fileOver ? "media-drop drop-over" : "media-drop"} onClick={browse}>
          {props.isLoadingVideo ? (
            <>
              <span className="spinner" />
              <span>Reading video…</span>
            </>
          ) : (
            <>
              <Icon name="download" size={22} />
              <strong>Drop a video or audio file here</strong>
              <span className="note">or click to browse</span>
              <span className="format-tags">
                {media_format_labels.map((f) => (
                  <span key={f} className="tag">
                    {f}
                  </span>
                ))}
              </span>
            </>
          )}
        </button>
      )}

      <section className="pcard">
        <div className="pcard-head">
          <h3 className="pcard-title">Transcription</h3>
          <span className="pcard-meta">Speech to timed words</span>
        </div>
        <button type="button" className="engine-row" title="Change the engine in Settings" onClick={props.onOpenSettings}>
          <span className="staged-text">
            <span className="engine-name">{engine_label(source)}</span>
            <span className="note">{model_label(source, activeModel)}</span>
          </span>
          <span className="note">Change</span>
        </button>
        {missingKey && (
          <div className="note warn key-warn" role="alert">
            <span>{key_warning(source)}</span>
            <button type="button" className="link-btn" onClick={props.onOpenSettings}>
              Add it in Settings
            </button>
          </div>
        )}
        <Field label="Spoken language" hint="Saved with this project">
          <select className="field" aria-label="Spoken language" value={props.language} onChange={(e) => props.onLanguageChange(e.target.value)}>
            {language_options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
        {source === "whisper" && (
          <Check label="Translate straight to English" checked={props.translateToEnglish} onChange={props.onTranslateToEnglishChange} />
        )}
        <Check
          label="Keep filler words (um, uh)"
          title="Whisper usually tidies hesitations away. Turn this on when you plan to cut filler words in the Audio tab."
          checked={props.keepFillers}
          onChange={props.onKeepFillersChange}
        />
        {props.keepFillers && <p className="note">For cutting them in the Audio tab. The cloud engines follow this most reliably.</p>}
        {videoInfo?.has_audio !== false && (
          <>
            <Check
              label="Clean before transcribing"
              title="Removes background noise before the speech is recognised, which helps on noisy recordings. Uses the Audio tab's polish too."
              checked={props.cleanTranscribe}
              onChange={props.onCleanTranscribeChange}
            />
            {props.cleanTranscribe && <p className="note">For noisy recordings. Removing the noise takes about 5 s per minute the first time.</p>}
          </>
        )}
        {start ? (
          <Check
            label="Transcribe right after creating"
            title="Transcription starts the moment the project is created"
            checked={settings.autoTranscribe}
            onChange={(on) => updateSettings({ autoTranscribe: on })}
          />
        ) : (
          <>
            <button
              type="button"
              className="btn accent lg full"
              disabled={!canTranscribe || props.isTranscribing}
              onClick={props.onTranscribe}
            >
              {props.isTranscribing && <span className="spinner xs" />}
              {transcribe_button_text({ isTranscribing: props.isTranscribing, cleaning: props.transcribeCleaning, elapsed, hasWords: props.hasWords })}
            </button>
            {props.isTranscribing && props.transcribeCleaning === null && (
              <TranscribeProgressBar line={transcribe_progress_line(source, props.transcribeProgress ?? null, elapsed, Date.now())} />
            )}
            {!videoInfo && <p className="note"> Load a video or audio file first.</p>}
          </>
        )}
      </section>

      {start && (
        <div className="start-foot">
          <button type="button" className="btn accent lg full" disabled={!stagedMedia || props.isLoadingVideo} onClick={props.onCreate}>
            {settings.autoTranscribe ? "Create project and transcribe" : "Create project"}
          </button>
          {!stagedMedia && <p className="note">Choose a file above to continue.</p>}
          {stagedMedia && missingKey && settings.autoTranscribe && (
            <p className="note warn">The project is created; add the API key in Settings to transcribe.</p>
          )}
        </div>
      )}
    </div>
  );
}

function Check({ label, title, checked, onChange }: { label: string; title?: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="check-row" title={title}>
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

function TranscribeProgressBar({ line }: { line: TranscribeProgressLine }) {
  return (
    <div className="enhance-progress" data-testid="transcribe-progress">
      <div className="progress-label">
        <span>{line.label}</span>
        <span>{line.value}</span>
      </div>
      {line.percent !== null && (
        <div className="progress lg" role="progressbar" aria-label="Transcription" aria-valuemin={0} aria-valuemax={100} aria-valuenow={line.percent}>
          <span style={{ width: `${line.percent}%` }} />
        </div>
      )}
    </div>
  );
}

function StagedRow({ path, fileOver, onChange, onClear }: { path: string; fileOver: boolean; onChange: () => void; onClear?: () => void }) {
  const { name, folder } = staged_parts(path);
  return (
    <div className={fileOver ? "staged-row drop-over" : "staged-row"}>
      <Icon name={is_audio_file(path) ? "music" : "film"} size={18} />
      <div className="staged-text">
        <span className="staged-name" title={path}>
          {name}
        </span>
        <span className="note">{folder}</span>
      </div>
      <button type="button" className="btn sm" onClick={onChange}>
        Change
      </button>
      <button type="button" className="icon-btn sm" title="Remove this file" aria-label="Remove this file" onClick={onClear}>
        <Icon name="close" size={14} />
      </button>
    </div>
  );
}

type Choice = ReframeAspect | "Original";

function MediaCard(props: MediaPanelProps & { videoInfo: VideoInfo; onBrowse: () => void }) {
  const { videoInfo: info, onReframe, onAudioFrameChange } = props;
  const reframe = info.reframe;
  const pan = reframe?.pan ?? 0.5;
  const percent = Math.round(pan * 100);
  const choose = (choice: Choice) => {
    if (choice === "Original") onReframe(null);
    else onReframe({ aspect: choice, pan });
  };
  return (
    <section className={props.fileOver ? "pcard drop-over" : "pcard"}>
      <div className="pcard-head">
        <Icon name={info.audio_only ? "music" : "film"} size={18} />
        <div className="staged-text">
          <h3 className="pcard-title" title={info.filename}>
            {info.filename}
          </h3>
          <span className="pcard-meta">{media_meta(info)}</span>
        </div>
      </div>
      <div className="figures">
        <Figure value={`${info.duration.toFixed(1)}s`} label="Duration" />
        <Figure value={info.file_size_mb.toFixed(1)} label="MB" />
        <Figure value={media_aspect(info)} label="Aspect" />
      </div>
      {info.audio_only ? (
        <>
          <Field label="Frame" hint="Captions are drawn on a plain frame of this shape">
            <SegmentedControl<string>
              value={audio_frame_choice(info) ?? ""}
              options={audio_frame_presets.map((p) => ({ value: p.label, label: p.label }))}
              onChange={(label) => {
                const preset = audio_frame_presets.find((p) => p.label === label);
                if (preset) onAudioFrameChange({ width: preset.width, height: preset.height });
              }}
            />
          </Field>
          <ColorPicker label="Background" id="audioBackground" value={info.background ?? "#000000"} onChange={(c) => onAudioFrameChange({ background: c })} />
        </>
      ) : (
        <>
          <Field
            label="Frame"
            hint={reframe ? `Cropped from ${info.source_width ?? info.width}×${info.source_height ?? info.height}` : "Crop the video to another shape"}
          >
            <SegmentedControl<Choice>
              value={reframe?.aspect ?? "Original"}
              options={(["Original", ...reframe_aspects] as Choice[]).map((c) => ({ value: c, label: c }))}
              onChange={choose}
            />
          </Field>
          {reframe && is_cropped(info) && (
            <Field label="Position" hint={pan_hint(info)}>
              <SliderRow
                value={percent}
                min={0}
                max={100}
                display={`${percent}%`}
                label="Position"
                onChange={(v) => onReframe({ aspect: reframe.aspect, pan: v / 100 })}
              />
            </Field>
          )}
        </>
      )}
      <div className="replace-row">
        <button type="button" className="btn outline sm" onClick={props.onBrowse}>
          {info.audio_only ? "Replace audio" : "Replace video"}
        </button>
        <span className="note"> Or drop a video or audio file anywhere on the editor.</span>
      </div>
    </section>
  );
}

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div className="figure">
      <span className="figure-value">{value}</span>
      <span className="figure-label">{label}</span>
    </div>
  );
}
