// The modal over the editor while an export runs, and once it has finished or failed.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { convertFileSrc, invoke } from "../bridge";
import { Icon } from "../shell/Icon";
import { useToast } from "../shell/toast";
import { as_error } from "./session";
import {
  elapsed_text,
  file_name,
  first_frame_path,
  format_span,
  open_label,
  PRORES_NOTE,
  rendering_title,
  ring_offset,
  stage_text,
  RING_CIRCUMFERENCE,
  RING_RADIUS,
  type ExportRecord,
} from "./dialog_text";
import "./export_dialog.css";

export interface ExportDialogProps {
  record: ExportRecord;
  percent: number;
  onCancel: () => void;
  onRetry: () => void;
  onClose: () => void;
}

function useClock(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const id = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(id);
  }, [running]);
  return now;
}

function safe_src(path: string): string | null {
  try {
    return convertFileSrc(path);
  } catch {
    return null;
  }
}

export function ExportDialog({ record, percent, onCancel, onRetry, onClose }: ExportDialogProps) {
  const rendering = record.phase === "rendering";
  const now = useClock(rendering);
  const toast = useToast();
  const focus = useRef<HTMLButtonElement>(null);
  useEffect(() => focus.current?.focus(), [record.phase]);

  const close = () => {
    if (!rendering) onClose();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape") close();
  };
  const run = (command: string) => {
    invoke(command, { path: record.outputPath }).catch((e) => toast.error(as_error(e).message));
  };

  return (
    <div className="export-backdrop" data-testid="export-backdrop" onClick={close} onKeyDown={onKeyDown}>
      <div className="export-card" role="dialog" aria-modal="true" aria-label="Export" tabIndex={-1} onClick={(e) => e.stopPropagation()}>
        {!rendering && (
          <button type="button" className="btn ghost export-close" title="Close (Esc)" aria-label="Close (Esc)" onClick={onClose}>
            <Icon name="close" />
          </button>
        )}
        {rendering && (
          <>
            <svg className="export-ring" viewBox="0 0 120 120" width="120" height="120" aria-hidden="true">
              <circle cx="60" cy="60" r={RING_RADIUS} className="export-ring-track" />
              <circle
                cx="60"
                cy="60"
                r={RING_RADIUS}
                className="export-ring-bar"
                strokeDasharray={RING_CIRCUMFERENCE}
                strokeDashoffset={ring_offset(percent)}
                data-testid="export-ring-bar"
              />
              <text x="60" y="66" textAnchor="middle" className="export-ring-text">{`${percent}%`}</text>
            </svg>
            <h2 className="export-title">{rendering_title(record.format)}</h2>
            <p className="export-file">{file_name(record.outputPath)}</p>
            <p className="export-time">{elapsed_text(now - record.startedAt, percent)}</p>
            {stage_text(record.stage, percent) && (
              <p className="export-stage" role="status">
                {stage_text(record.stage, percent)}
              </p>
            )}
            <Warning record={record} />
            <button type="button" ref={focus} className="btn outline" onClick={onCancel}>
              Cancel export
            </button>
          </>
        )}
        {record.phase === "done" && (
          <>
            <Icon name="check" size={36} />
            <h2 className="export-title">Export complete</h2>
            <p className="export-time">{`Rendered in ${format_span((record.finishedAt ?? now) - record.startedAt)}`}</p>
            {/* still shown after a quick export, which may end before the warning was read */}
            <Warning record={record} />
            <DonePreview record={record} />
            <p className="export-path">{record.outputPath}</p>
            <div className="export-actions">
              <button type="button" className="btn outline" onClick={() => run("reveal_export")}>
                Show in folder
              </button>
              <button type="button" ref={focus} className="btn accent" onClick={() => run("open_export")}>
                {open_label(record.format)}
              </button>
            </div>
          </>
        )}
        {record.phase === "error" && (
          <>
            <Icon name="alert" size={36} />
            <h2 className="export-title">Export failed</h2>
            <p className="export-message">{record.message}</p>
            <div className="export-actions">
              <button type="button" className="btn outline" onClick={onClose}>
                Close
              </button>
              <button type="button" ref={focus} className="btn accent" onClick={onRetry}>
                Try again
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function Warning({ record }: { record: ExportRecord }) {
  return record.warning ? (
    <p className="export-warning" role="status">
      {record.warning}
    </p>
  ) : null;
}

function DonePreview({ record }: { record: ExportRecord }) {
  if (record.format === "prores") return <p className="export-note">{PRORES_NOTE}</p>;
  if (record.format === "png") {
    const src = safe_src(first_frame_path(record.outputPath));
    return src ? <img className="export-preview" src={src} alt="First frame of the PNG sequence" /> : null;
  }
  const src = safe_src(record.outputPath);
  if (!src) return null;
  // the finish time in the address keeps the player from showing an older file of that name
  return (
    <div className={record.format === "webm" ? "export-preview checkerboard" : "export-preview"}>
      <video src={`${src}?v=${record.finishedAt ?? 0}`} controls autoPlay data-testid="export-video" />
    </div>
  );
}
