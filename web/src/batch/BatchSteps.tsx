// The batch steps that only edit settings or the file list: files, transcription, sound & frame
// and output. Each reads the settings and hands changes to `update`, which saves them.
import { SUBTITLE_FORMATS, type SubtitleFormatValue } from "../captions";
import { EXPORT_FORMATS, EXPORT_QUALITIES, export_quality } from "../export";
import { HUM_OPTIONS, STRENGTH_OPTIONS, type CleanupOptions } from "../project/cleanup";
import { ColorPicker } from "../shell/ColorPicker";
import { SegmentedControl, Toggle } from "../shell/controls";
import { Icon } from "../shell/Icon";
import { language_options } from "../shell/languages";
import { audio_frame_presets, media_format_labels } from "../shell/media";
import { engine_label, model_label } from "../shell/settings/settings_tables";
import { Card, Row, Slider, StepHead, Stepper, SwitchRow } from "./BatchParts";
import type { TranscriptionEngine } from "./pipeline";
import type { BatchFile } from "./runner";
import type { BatchPosition, BatchSettings } from "./settings";
import {
  count_of,
  file_line,
  files_warning,
  planned_outputs,
  resolution_meta,
  usable_files,
  vocabulary_hint,
} from "./wizard";

export interface SettingsStepProps {
  settings: BatchSettings;
  update: (patch: Partial<BatchSettings>) => void;
  files: readonly BatchFile[];
}

export function FilesStep({
  files,
  hovering,
  onAdd,
  onRemove,
  onClear,
}: {
  files: readonly BatchFile[];
  hovering: boolean;
  onAdd: () => void;
  onRemove: (id: string) => void;
  onClear: () => void;
}) {
  const warning = files_warning(files);
  return (
    <div className="batch-step">
      <StepHead
        title="Choose the files"
        text="Each file becomes its own project and its own export. Videos and audio files can be mixed."
      />
      <button type="button" className={`batch-add${hovering ? " hovering" : ""}`} onClick={onAdd}>
        <Icon name="plus" size={22} />
        <span className="batch-add-title">{hovering ? "Drop to add" : "Add files"}</span>
        <span className="batch-add-note">{`Click to choose, or drag files here · ${media_format_labels.join(", ")}`}</span>
      </button>
      {files.length > 0 && (
        <div className="batch-file-list">
          <div className="batch-file-list-head">
            <span>{count_of(files.length, "file")}</span>
            <button type="button" className="btn ghost sm" onClick={onClear}>
              Remove all
            </button>
          </div>
          <ul>
            {files.map((file) => (
              <li key={file.id} className={`batch-file batch-file-${file.status}`}>
                <Icon name={file.info?.audio_only ? "music" : "film"} size={18} />
                <div className="batch-file-text">
                  <div className="batch-file-name" title={file.path}>
                    {file.name}
                  </div>
                  <div className="batch-file-line">{file_line(file)}</div>
                </div>
                <button
                  type="button"
                  className="icon-btn sm danger"
                  aria-label={`Remove ${file.name}`}
                  onClick={() => onRemove(file.id)}
                >
                  <Icon name="close" size={14} />
                </button>
              </li>
            ))}
          </ul>
          {warning && (
            <p className="note warn" role="alert">
              <Icon name="alert" size={14} />
              {warning}
            </p>
          )}
        </div>
      )}
    </div>
  );
}

export function TranscribeStep({
  settings,
  update,
  engine,
  missingKey,
  onOpenSettings,
}: SettingsStepProps & { engine: TranscriptionEngine; missingKey: boolean; onOpenSettings: () => void }) {
  const local = engine.source === "whisper";
  return (
    <div className="batch-step">
      <StepHead title="Transcription" text="How the speech is turned into timed words, for every file in the batch." />
      <Card
        title="Engine"
        meta="Set in Settings, for every transcription"
        action={
          <button type="button" className="btn outline sm" onClick={onOpenSettings}>
            Change
          </button>
        }
      >
        <div className="batch-engine">{`${engine_label(engine.source)} · ${model_label(engine.source, engine.model)}`}</div>
        {missingKey && (
          <p className="note warn" role="alert">
            This engine needs an API key. Add it in Settings, or switch to local Whisper.
          </p>
        )}
      </Card>
      <Card title="Language">
        <Row label="Spoken language" hint="Auto detects it per file; choosing it is faster and more reliable">
          <select
            className="field"
            aria-label="Spoken language"
            value={settings.language}
            onChange={(e) => update({ language: e.target.value })}
          >
            {language_options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Row>
        {local && (
          <SwitchRow
            label="Translate to English"
            hint="Captions in English, whatever is spoken"
            checked={settings.translate}
            onChange={(translate) => update({ translate })}
          />
        )}
      </Card>
      <Card title="Accuracy">
        <Row label="Names and terms" hint={vocabulary_hint(settings.vocabulary)}>
          <textarea
            className="field textarea"
            aria-label="Names and terms"
            rows={4}
            spellCheck={false}
            value={settings.vocabulary}
            onChange={(e) => update({ vocabulary: e.target.value })}
          />
        </Row>
        <SwitchRow
          label="Keep filler words"
          hint="Keep um and uh in the transcript (on anyway when they are cut)"
          checked={settings.keepFillers}
          onChange={(keepFillers) => update({ keepFillers })}
        />
        <SwitchRow
          label="Clean before transcribing"
          hint="Remove background noise first; helps on noisy recordings"
          checked={settings.cleanTranscribe}
          onChange={(cleanTranscribe) => update({ cleanTranscribe })}
        />
      </Card>
    </div>
  );
}

const POSITIONS: { value: "template" | BatchPosition; label: string }[] = [
  { value: "template", label: "Template" },
  { value: "top", label: "Top" },
  { value: "center", label: "Middle" },
  { value: "bottom", label: "Bottom" },
];

/** The captions step's "Lines" and "Clean-ups" cards. */
export function CaptionOptionCards({ settings, update }: Omit<SettingsStepProps, "files">) {
  const own = settings.wordsPerCaption === null;
  return (
    <>
      <Card title="Lines">
        <SwitchRow
          label="Template's words per line"
          hint={own ? "Each template sets its own" : "Off: your own count below"}
          checked={own}
          onChange={(on) => update({ wordsPerCaption: on ? null : 4 })}
        />
        {!own && (
          <Stepper
            label="Words per line"
            value={settings.wordsPerCaption as number}
            min={1}
            max={12}
            onChange={(wordsPerCaption) => update({ wordsPerCaption })}
          />
        )}
        <Row label="Position" hint="Template keeps the template's own place">
          <SegmentedControl
            value={settings.position ?? "template"}
            options={POSITIONS}
            onChange={(v) => update({ position: v === "template" ? null : v })}
          />
        </Row>
      </Card>
      <Card title="Clean-ups" meta="Applied where captions are shown; the transcript is untouched">
        <SwitchRow label="Hide punctuation" hint="Drops . , ! ? and quotes" checked={settings.hidePunctuation} onChange={(hidePunctuation) => update({ hidePunctuation })} />
        <SwitchRow label="Hide emojis" hint="The words without any emojis" checked={settings.hideEmojis} onChange={(hideEmojis) => update({ hideEmojis })} />
        <SwitchRow label="Mask swear words" hint="Shows f**k (English)" checked={settings.maskProfanity} onChange={(maskProfanity) => update({ maskProfanity })} />
        <SwitchRow label="Add emojis" hint="After keywords: money 💰, fire 🔥" checked={settings.addEmojis} onChange={(addEmojis) => update({ addEmojis })} />
        <SwitchRow label="Close gaps" hint="Holds a caption until the next, across pauses up to 2 s" checked={settings.closeGaps} onChange={(closeGaps) => update({ closeGaps })} />
      </Card>
    </>
  );
}

const REFRAMES = ["source", "9:16", "1:1", "4:5", "16:9"].map((value) => ({
  value,
  label: value === "source" ? "Source" : value,
}));

export function AudioStep({ settings, update, files }: SettingsStepProps) {
  const usable = usable_files(files);
  const audio = usable.filter((f) => f.info?.audio_only).length;
  const videos = usable.length - audio;
  const cleanup = settings.cleanup;
  const clean = (patch: Partial<CleanupOptions>) => update({ cleanup: { ...cleanup, ...patch } });
  const strength = STRENGTH_OPTIONS.find((s) => s.value === cleanup.strength);
  return (
    <div className="batch-step">
      <StepHead title="Sound & frame" text="Cleanup, jump cuts and the shape of the video." />
      <Card title="Frame" meta={`${count_of(videos, "video")}${audio > 0 ? `, ${audio} audio` : ""}`}>
        <Row label="Reframe videos" hint="Crops each video to this shape, centred; Source keeps it as it is">
          <SegmentedControl value={settings.reframe} options={REFRAMES} onChange={(reframe) => update({ reframe })} />
        </Row>
        {audio > 0 && (
          <>
            <Row label="Audio files: frame" hint="The shape captions are drawn on for sound with no picture">
              <SegmentedControl
                value={settings.audioFrame}
                options={audio_frame_presets.map((f) => ({ value: f.label, label: f.label }))}
                onChange={(audioFrame) => update({ audioFrame })}
              />
            </Row>
            <div className="batch-row batch-colour-row">
              <ColorPicker
                id="batch-audio-background"
                label="Audio files: background"
                value={settings.audioBackground}
                onChange={(audioBackground) => update({ audioBackground })}
              />
            </div>
          </>
        )}
      </Card>
      <Card title="Sound cleanup" meta="Runs once per file, before the export">
        <SwitchRow
          label="Enhance voice"
          hint="AI removes background noise (DeepFilterNet 3, on this computer)"
          checked={cleanup.enhance}
          onChange={(enhance) => clean({ enhance })}
        />
        {cleanup.enhance && (
          <Row label="Strength" hint={strength?.hint}>
            <SegmentedControl
              value={cleanup.strength}
              options={STRENGTH_OPTIONS.map((s) => ({ value: s.value, label: s.label }))}
              onChange={(s) => clean({ strength: s })}
            />
          </Row>
        )}
        <Row label="Remove hum">
          <SegmentedControl
            value={cleanup.hum}
            options={HUM_OPTIONS.map((h) => ({ value: h.value, label: h.label }))}
            onChange={(hum) => clean({ hum })}
          />
        </Row>
        <SwitchRow label="Voice boost" hint="Low cut, presence, gentle compression, de-essing" checked={cleanup.boost} onChange={(boost) => clean({ boost })} />
        <SwitchRow label="Loudness" hint="−14 LUFS, peaks under −1 dB" checked={cleanup.loudness} onChange={(loudness) => clean({ loudness })} />
        <SwitchRow label="Bleep swear words" hint="A tone over them in the export (English)" checked={cleanup.bleep} onChange={(bleep) => clean({ bleep })} />
      </Card>
      <Card title="Jump cuts">
        <SwitchRow label="Cut pauses" hint="Removes the silence between sentences" checked={settings.cutPauses} onChange={(cutPauses) => update({ cutPauses })} />
        {settings.cutPauses && (
          <>
            <Slider
              label="Shortest pause"
              hint="Pauses shorter than this stay"
              value={settings.silence.minPause}
              min={0.3}
              max={2}
              step={0.1}
              decimals={1}
              onChange={(minPause) => update({ silence: { ...settings.silence, minPause } })}
            />
            <Slider
              label="Keep around speech"
              hint="So words do not start or end clipped"
              value={settings.silence.padding}
              min={0}
              max={0.3}
              step={0.02}
              decimals={2}
              onChange={(padding) => update({ silence: { ...settings.silence, padding } })}
            />
          </>
        )}
        <SwitchRow label="Cut filler words" hint="Removes um, uh and erm, word and sound" checked={settings.cutFillers} onChange={(cutFillers) => update({ cutFillers })} />
      </Card>
    </div>
  );
}

export function OutputStep({ settings, update, files, onChooseFolder }: SettingsStepProps & { onChooseFolder: () => void }) {
  const meta = resolution_meta(files, settings);
  const planned = planned_outputs(files, settings);
  const toggleSubtitle = (value: SubtitleFormatValue) =>
    update({
      subtitles: settings.subtitles.includes(value)
        ? settings.subtitles.filter((s) => s !== value)
        : [...settings.subtitles, value],
    });
  return (
    <div className="batch-step">
      <StepHead
        title="Output"
        text="What each export is and where it goes. Every file is also saved as a project you can open and fine-tune."
      />
      <Card title="Format">
        <div className="batch-options" role="radiogroup" aria-label="Format">
          {EXPORT_FORMATS.map((f) => (
            <button
              key={f.value}
              type="button"
              role="radio"
              aria-checked={settings.format === f.value}
              className={`batch-option${settings.format === f.value ? " active" : ""}`}
              onClick={() => update({ format: f.value })}
            >
              <span className="batch-option-label">{f.label}</span>
              <span className="batch-option-note">{f.note}</span>
            </button>
          ))}
        </div>
      </Card>
      <Card title="Resolution" meta={meta ?? undefined}>
        <SegmentedControl
          value={settings.quality}
          options={EXPORT_QUALITIES.map((q) => ({ value: q.value, label: q.label }))}
          onChange={(quality) => update({ quality })}
        />
        <p className="note">{`${export_quality(settings.quality).note}.`}</p>
      </Card>
      <Card title="Where">
        <SegmentedControl
          value={settings.folder === null ? "beside" : "folder"}
          options={[
            { value: "beside", label: "Beside each file" },
            { value: "folder", label: "One folder" },
          ]}
          onChange={(v) => (v === "beside" ? update({ folder: null }) : onChooseFolder())}
        />
        {settings.folder !== null && (
          <div className="batch-folder">
            <span className="note path">{settings.folder}</span>
            <button type="button" className="btn outline sm" onClick={onChooseFolder}>
              Change
            </button>
          </div>
        )}
        {planned.shown.length > 0 && (
          <div className="batch-planned">
            <div className="batch-row-label">Files it will write</div>
            <ul>
              {/* Two sources of one name into one folder plan the same name before numbering. */}
              {planned.shown.map((p, i) => (
                <li key={i} title={p.path}>
                  {p.name}
                </li>
              ))}
            </ul>
            {planned.more > 0 && <div className="note">{`and ${planned.more} more`}</div>}
            <div className="note">A file that exists already is never replaced: a number is added.</div>
          </div>
        )}
      </Card>
      <Card title="Subtitle files" meta="Saved next to each export">
        {SUBTITLE_FORMATS.map((s) => (
          <Row key={s.value} label={`${s.label} .${s.extension}`} hint={s.note}>
            <Toggle
              checked={settings.subtitles.includes(s.value)}
              onChange={() => toggleSubtitle(s.value)}
              label={s.label}
            />
          </Row>
        ))}
      </Card>
    </div>
  );
}
