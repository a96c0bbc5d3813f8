// The captions step (template, lines, clean-ups) and the preview step that proofs one file.
import { useMemo, useState, type ReactNode } from "react";
import type { CaptionTemplate } from "../render/templates/templates";
import { SearchField } from "../shell/controls";
import { StepHead, Card } from "./BatchParts";
import { CaptionOptionCards, type SettingsStepProps } from "./BatchSteps";
import type { VideoInfo } from "../project/document";
import { batch_bleeps, batch_video_info, type PipelineStatus } from "./pipeline";
import { BATCH_STATUS_LABELS, type BatchFile } from "./runner";
import { find_template, preview_stats, preview_templates, template_chips, visible_templates } from "./wizard";

export interface TemplateChoice {
  templates: readonly CaptionTemplate[];
  favorites: readonly string[];
  /** Draws one template card. */
  renderCard: (template: CaptionTemplate, applied: boolean, onApply: () => void) => ReactNode;
}

export function CaptionsStep({ settings, update, choice }: Omit<SettingsStepProps, "files"> & { choice: TemplateChoice }) {
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("All");
  const chips = useMemo(() => template_chips(choice.templates), [choice.templates]);
  const shown = visible_templates(choice.templates, category, search, choice.favorites);
  const chosen = find_template(choice.templates, settings.template);
  return (
    <div className="batch-step">
      <StepHead
        title="Captions"
        text="The look every export gets. You can still change any one project in the editor afterwards."
      />
      <Card
        title="Template"
        meta={chosen ? chosen.name : "Default look"}
        action={
          settings.template !== null && (
            <button type="button" className="btn ghost sm" onClick={() => update({ template: null })}>
              Use default
            </button>
          )
        }
      >
        <SearchField value={search} onChange={setSearch} placeholder="Search templates" label="Search templates" width={240} />
        <div className="batch-chips" role="tablist" aria-label="Categories">
          {chips.map((chip) => (
            <button
              key={chip}
              type="button"
              role="tab"
              aria-selected={chip === category}
              className={`batch-chip${chip === category ? " active" : ""}`}
              onClick={() => setCategory(chip)}
            >
              {chip}
            </button>
          ))}
        </div>
        <div className="batch-template-grid">
          {shown.map((t) => choice.renderCard(t, t.name === settings.template, () => update({ template: t.name })))}
        </div>
      </Card>
      <CaptionOptionCards settings={settings} update={update} />
    </div>
  );
}

export interface PreviewState {
  fileId: string | null;
  status: PipelineStatus | null;
}

export function PreviewStep({
  files,
  settings,
  update,
  choice,
  preview,
  cacheKey,
  missingKey,
  onChooseFile,
  onRun,
  renderPlayer,
}: {
  /** The files with sound. */
  files: readonly BatchFile[];
  settings: SettingsStepProps["settings"];
  update: SettingsStepProps["update"];
  choice: TemplateChoice;
  preview: PreviewState;
  cacheKey: string;
  missingKey: boolean;
  onChooseFile: (id: string) => void;
  onRun: (id: string) => void;
  /** The stage playing the file with its transcript. */
  renderPlayer: (file: BatchFile) => ReactNode;
}) {
  if (files.length === 0)
    return (
      <div className="batch-step">
        <StepHead title="Preview" text="Proof one file before running the batch." />
        <p className="note">Add a file with sound first.</p>
      </div>
    );
  const file = files.find((f) => f.id === preview.fileId) ?? files.find((f) => f.transcript) ?? files[0];
  const working = preview.status !== null;
  const transcript = file.transcript;
  const stale = !working && transcript !== undefined && transcript.key !== cacheKey;
  const side = preview_templates(choice.templates, settings.template, choice.favorites);
  return (
    <div className="batch-step batch-preview">
      <StepHead
        title="Preview one file"
        text="Transcribed and styled with these settings, exactly as the batch will export it. Change the template here and see it straight away."
      />
      <div className="batch-preview-bar">
        <select
          className="field"
          aria-label="File to preview"
          value={file.id}
          disabled={working}
          onChange={(e) => onChooseFile(e.target.value)}
        >
          {files.map((f) => (
            <option key={f.id} value={f.id}>
              {f.name}
            </option>
          ))}
        </select>
        <button type="button" className="btn accent" disabled={working || missingKey} onClick={() => onRun(file.id)}>
          {working ? (
            <>
              <span className="spinner xs" />
              {`${BATCH_STATUS_LABELS[preview.status as PipelineStatus]}…`}
            </>
          ) : transcript ? (
            "Run again"
          ) : (
            "Run preview"
          )}
        </button>
      </div>
      {missingKey && <p className="note warn">The transcription engine needs an API key (Settings).</p>}
      {stale && (
        <p className="note warn" role="status">
          Transcription, sound or cut settings changed since this preview. Run it again to see them; the batch will redo
          this file.
        </p>
      )}
      <div className="batch-preview-body">
        <div className="batch-preview-main">
          {transcript ? (
            <>
              <div className="batch-player">{renderPlayer(file)}</div>
              <p className="note">{preview_stats(transcript, batch_bleeps(transcript.words, batch_video_info(file.info as VideoInfo, settings), settings).length)}</p>
            </>
          ) : (
            <div className="batch-player empty">
              {working
                ? `${BATCH_STATUS_LABELS[preview.status as PipelineStatus]}…`
                : "Run the preview to transcribe this file and play it with its captions."}
            </div>
          )}
        </div>
        <aside className="batch-preview-side" aria-label="Template">
          <h3>Template</h3>
          <div className="batch-template-list">
            {side.map((t) => choice.renderCard(t, t.name === settings.template, () => update({ template: t.name })))}
          </div>
          <p className="note">Favourites come first. Every template is in the Captions step.</p>
        </aside>
      </div>
    </div>
  );
}
