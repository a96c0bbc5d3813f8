// The review summary before a run, and the results view that follows a run's files.
import { useRef } from "react";
import { Icon } from "../shell/Icon";
import { StepHead } from "./BatchParts";
import { BATCH_STATUS_LABELS, is_busy_status, type BatchFile } from "./runner";
import {
  count_of,
  result_status,
  results_heading,
  results_line,
  review_note,
  next_time_left,
  run_fraction,
  time_left_now,
  type BatchStep,
  type ReviewBlock,
  type TimeLeft,
} from "./wizard";

export function ReviewStep({
  blocks,
  previewed,
  warnings,
  onEdit,
}: {
  blocks: ReviewBlock[];
  previewed: number;
  /** The look's overlaps with the safe zones of the frames it is exported on. */
  warnings: readonly string[];
  onEdit: (step: BatchStep) => void;
}) {
  return (
    <div className="batch-step">
      <StepHead
        title="Review and start"
        text="One file at a time: clean, transcribe, cut, save the project, export. You can cancel at any point; finished files stay."
      />
      {warnings.map((w) => (
        <p key={w} className="note warn" role="alert">
          {w}
        </p>
      ))}
      <div className="batch-review">
        {blocks.map((block) => (
          <section key={block.title} className="batch-card" aria-label={block.title}>
            <header className="batch-card-head">
              <h3>{block.title}</h3>
              <button type="button" className="btn ghost sm" onClick={() => onEdit(block.step)}>
                Edit
              </button>
            </header>
            <dl className="batch-review-rows">
              {block.rows.map(([label, value]) => (
                <div key={label} className="batch-review-row">
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
            </dl>
          </section>
        ))}
      </div>
      <p className="note">{review_note(previewed)}</p>
    </div>
  );
}

function StateMark({ file }: { file: BatchFile }) {
  if (file.status === "done") return <Icon name="check" size={16} className="batch-mark ok" />;
  if (file.status === "failed") return <Icon name="alert" size={16} className="batch-mark warn" />;
  if (file.status === "cancelled") return <Icon name="close" size={16} className="batch-mark" />;
  if (is_busy_status(file.status)) return <span className="spinner xs" />;
  return <span className="batch-dot" />;
}

export interface ResultsActions {
  onRetry: (ids: string[]) => void;
  onShow: (path: string) => void;
  onOpenProject: (id: string) => void;
  onBackToSettings: () => void;
  onNewBatch: () => void;
}

export function ResultsView({
  files,
  running,
  cancelled,
  elapsed,
  cleans = false,
  actions,
}: {
  /** The run's files, in list order. */
  files: readonly BatchFile[];
  running: boolean;
  cancelled: boolean;
  elapsed: number;
  /** The run cleans each file's sound before transcribing it. */
  cleans?: boolean;
  actions: ResultsActions;
}) {
  const fraction = run_fraction(files, cleans);
  const guess = useRef<TimeLeft | null>(null);
  guess.current = next_time_left(guess.current, fraction, elapsed, running);
  const left = time_left_now(guess.current, elapsed);
  const busy = files.find((f) => is_busy_status(f.status));
  const failed = files.filter((f) => f.status === "failed").map((f) => f.id);
  const rest = files.filter((f) => f.status === "cancelled" || f.status === "ready").map((f) => f.id);
  return (
    <div className="batch-step batch-results">
      <div className="batch-step-head">
        <h2>{results_heading(running, cancelled)}</h2>
        <p>{results_line(files, elapsed, left)}</p>
      </div>
      <div className="progress lg" role="progressbar" aria-valuenow={Math.round(fraction * 100)}>
        <span style={{ width: `${Math.max(1, fraction * 100)}%` }} />
      </div>
      {running && (
        <>
          {busy && (
            <div className="batch-busy">
              <span className="spinner xs" />
              {`${busy.name}: ${BATCH_STATUS_LABELS[busy.status].toLowerCase()}…`}
            </div>
          )}
          <p className="note">Keep Lirvane open while the batch runs. Each finished file is already saved and exported.</p>
        </>
      )}
      <ul className="batch-result-list">
        {files.map((file) => (
          <li key={file.id} className={`batch-result batch-result-${file.status}`}>
            <StateMark file={file} />
            <div className="batch-file-text">
              <div className="batch-file-name" title={file.path}>
                {file.name}
              </div>
              <div className="batch-file-line">{result_status(file)}</div>
              {(file.status === "exporting" || file.status === "cleaning" || (file.status === "transcribing" && file.progress > 0)) && (
                <div className="progress">
                  <span style={{ width: `${file.progress}%` }} />
                </div>
              )}
            </div>
            {file.status === "done" && file.outputPath && (
              <button type="button" className="btn outline sm" onClick={() => actions.onShow(file.outputPath as string)}>
                Show
              </button>
            )}
            {file.projectId && !running && (
              <button type="button" className="btn outline sm" onClick={() => actions.onOpenProject(file.projectId as string)}>
                Open project
              </button>
            )}
          </li>
        ))}
      </ul>
      {!running && (
        <div className="batch-results-actions">
          {failed.length > 0 && (
            <button type="button" className="btn accent" onClick={() => actions.onRetry(failed)}>
              {`Retry ${failed.length} failed`}
            </button>
          )}
          {rest.length > 0 && (
            <button type="button" className="btn outline" onClick={() => actions.onRetry(rest)}>
              {`Continue with ${count_of(rest.length, "file")}`}
            </button>
          )}
          <button type="button" className="btn outline" onClick={actions.onBackToSettings}>
            Back to settings
          </button>
          <button type="button" className="btn ghost" onClick={actions.onNewBatch}>
            New batch
          </button>
        </div>
      )}
    </div>
  );
}
