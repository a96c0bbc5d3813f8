// The editor's header: back to the library, the project name and save state, undo and redo, the
// four steps, the palette, the "More" menu and the export button with its sheet.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { SUBTITLE_FORMATS } from "../captions";
import { EXPORT_FORMATS, EXPORT_QUALITIES } from "../export";
import type { VideoInfo } from "../project/document";
import { Icon } from "../shell/Icon";
import type { SaveState } from "../shell/save_state";
import { useEscape } from "../shell/dialog_keys";
import { useMinuteClock } from "../shell/minute_clock";
import type { Theme } from "../shell/theme";
import {
  EDITOR_STEPS,
  current_step,
  export_action_label,
  quality_row,
  save_state_text,
  step_state,
  type EditorStepId,
} from "./topbar";

export interface TopBarProps {
  projectName: string;
  onRename: (name: string) => void;
  saveState: SaveState;
  savedAt: number | null;
  status: string;
  isBusy: boolean;
  hasMedia: boolean;
  wordCount: number;
  canExport: boolean;
  isExporting: boolean;
  exportProgress: number;
  canExportSubtitles: boolean;
  encoder: string;
  videoInfo: VideoInfo | null;
  exportQuality: string;
  exportFormat: string;
  onExportQualityChange: (value: string) => void;
  onExportFormatChange: (value: string) => void;
  canUndo: boolean;
  canRedo: boolean;
  onUndo: () => void;
  onRedo: () => void;
  onStepClick: (step: EditorStepId) => void;
  theme: Theme;
  onToggleTheme: () => void;
  onBackToProjects: () => void;
  onOpenSettings: () => void;
  onOpenPalette: () => void;
  onOpenShortcuts: () => void;
  onExport: () => void;
  onExportSubtitles: (format: string) => void;
  /** The clock of the save-state line; tests pass a fixed one. */
  now?: () => number;
}

type SheetTab = "video" | "subtitles";

function NameField({ projectName, onRename }: Pick<TopBarProps, "projectName" | "onRename">) {
  const [draft, setDraft] = useState(projectName);
  const cancelled = useRef(false);
  useEffect(() => setDraft(projectName), [projectName]);
  const commit = () => {
    if (cancelled.current) {
      cancelled.current = false;
      return;
    }
    const name = draft.trim();
    if (name === "") {
      setDraft(projectName);
      return;
    }
    setDraft(name);
    if (name !== projectName) onRename(name);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") e.currentTarget.blur();
    else if (e.key === "Escape") {
      cancelled.current = true;
      setDraft(projectName);
      e.currentTarget.blur();
    }
  };
  return (
    <input
      className="topbar__name"
      value={draft}
      spellCheck={false}
      title="Rename this project"
      aria-label="Project name"
      onChange={(e) => setDraft(e.target.value)}
      onKeyDown={onKeyDown}
      onBlur={commit}
    />
  );
}

function Steps(props: TopBarProps & { onOpenSheet: () => void }) {
  const { isExporting, hasMedia, wordCount, isBusy, status, encoder, canExport, canExportSubtitles } = props;
  const current = current_step(isExporting, hasMedia, wordCount);
  const currentIndex = EDITOR_STEPS.findIndex((s) => s.id === current);
  return (
    <nav className="steps" aria-label="Steps">
      {EDITOR_STEPS.map((step, i) => {
        const state = step_state(i, currentIndex);
        const spinning = state === "current" && isBusy;
        const disabled = step.id === "export" && ((!canExport && !canExportSubtitles) || isExporting);
        return (
          <span key={step.id} className="steps__item">
            {i > 0 && <span className={`steps__line${i <= currentIndex ? " steps__line--done" : ""}`} />}
            <button
              type="button"
              className={`steps__step steps__step--${state}`}
              data-step={step.id}
              aria-current={state === "current" ? "step" : undefined}
              title={spinning ? `${status} · Encoder: ${encoder}` : step.hint}
              disabled={disabled}
              onClick={() => (step.id === "export" ? props.onOpenSheet() : props.onStepClick(step.id))}
            >
              <span className="steps__dot">
                {spinning ? <span className="spinner" /> : state === "done" ? <Icon name="check" size={12} /> : i + 1}
              </span>
              <span className="steps__label">{spinning ? status : step.label}</span>
            </button>
          </span>
        );
      })}
    </nav>
  );
}

function ExportSheet(props: TopBarProps & { tab: SheetTab; onTab: (t: SheetTab) => void; onDone: () => void }) {
  const { tab, videoInfo, exportQuality, exportFormat, canExport, encoder } = props;
  return (
    <div className="exportsheet" role="dialog" aria-label="Export">
      <div className="exportsheet__tabs" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={tab === "video"}
          disabled={!canExport}
          title={canExport ? undefined : "Needs a video or audio file and captions"}
          onClick={() => props.onTab("video")}
        >
          Video
        </button>
        <button type="button" role="tab" aria-selected={tab === "subtitles"} onClick={() => props.onTab("subtitles")}>
          Subtitles
        </button>
      </div>
      {tab === "video" ? (
        <div className="exportsheet__body">
          <h3 className="exportsheet__heading">Resolution</h3>
          {EXPORT_QUALITIES.map((q) => {
            const row = quality_row(q, videoInfo);
            const chosen = q.value === exportQuality;
            return (
              <button
                key={q.value}
                type="button"
                className="exportsheet__row"
                role="menuitemradio"
                aria-checked={chosen}
                onClick={() => props.onExportQualityChange(q.value)}
              >
                <span className="exportsheet__tick">{chosen && <Icon name="check" size={14} />}</span>
                <span className="exportsheet__text">
                  <span className="exportsheet__title">
                    {row.title}
                    {row.tags.map((t) => (
                      <span key={t} className="tag">
                        {t}
                      </span>
                    ))}
                  </span>
                  <span className="exportsheet__note">{row.detail}</span>
                </span>
              </button>
            );
          })}
          <h3 className="exportsheet__heading">Format</h3>
          {EXPORT_FORMATS.map((f) => {
            const chosen = f.value === exportFormat;
            return (
              <button
                key={f.value}
                type="button"
                className="exportsheet__row"
                role="menuitemradio"
                aria-checked={chosen}
                onClick={() => props.onExportFormatChange(f.value)}
              >
                <span className="exportsheet__tick">{chosen && <Icon name="check" size={14} />}</span>
                <span className="exportsheet__text">
                  <span className="exportsheet__title">{f.label}</span>
                  <span className="exportsheet__note">{f.note}</span>
                </span>
              </button>
            );
          })}
          <button
            type="button"
            className="btn primary exportsheet__action"
            disabled={!canExport}
            onClick={() => {
              props.onDone();
              props.onExport();
            }}
          >
            {export_action_label(exportQuality, exportFormat, videoInfo)}
          </button>
          <p className="exportsheet__foot">{`Ctrl+E exports straight away with these settings. Encoder: ${encoder}.`}</p>
        </div>
      ) : (
        <div className="exportsheet__body">
          <h3 className="exportsheet__heading">Save subtitles as</h3>
          {SUBTITLE_FORMATS.map((f) => (
            <button
              key={f.value}
              type="button"
              className="exportsheet__row"
              onClick={() => {
                props.onDone();
                props.onExportSubtitles(f.value);
              }}
            >
              <span className="exportsheet__tick">
                <Icon name="download" size={14} />
              </span>
              <span className="exportsheet__text">
                <span className="exportsheet__title">{`${f.label} .${f.extension}`}</span>
                <span className="exportsheet__note">{f.note}</span>
              </span>
            </button>
          ))}
          <p className="exportsheet__foot">Lines, clean-ups and cuts follow the captions. Ctrl+Shift+S saves SRT.</p>
        </div>
      )}
    </div>
  );
}

/** "Saved 3 min ago", aging while nothing else renders the top bar. */
function SaveStateText({ state, savedAt, now }: { state: SaveState; savedAt: number | null; now?: () => number }) {
  useMinuteClock();
  return <>{save_state_text(state, savedAt, (now ?? Date.now)())}</>;
}

export function TopBar(props: TopBarProps) {
  const { saveState, savedAt, wordCount, isBusy, canExport, canExportSubtitles, isExporting, exportProgress } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [sheetTab, setSheetTab] = useState<SheetTab>("video");
  useEscape(menuOpen || sheetOpen, () => {
    setMenuOpen(false);
    setSheetOpen(false);
  });
  const exportable = canExport || canExportSubtitles;

  const openSheet = () => {
    if (sheetOpen) {
      setSheetOpen(false);
      return;
    }
    if (exportable && !isExporting) setSheetOpen(true);
  };
  const menuItem = (label: string, act: () => void, hint?: string) => (
    <button
      type="button"
      role="menuitem"
      className="menu-item"
      onClick={() => {
        setMenuOpen(false);
        act();
      }}
    >
      {label}
      {hint && <kbd className="kbd">{hint}</kbd>}
    </button>
  );

  return (
    <header className="topbar">
      <button
        type="button"
        className="icon-btn topbar__back"
        aria-label="Back to all projects"
        title={isBusy ? "Finishing the current job first" : "Back to all projects"}
        onClick={props.onBackToProjects}
      >
        <Icon name="back" size={18} />
      </button>
      <div className="topbar__title">
        <NameField projectName={props.projectName} onRename={props.onRename} />
        <span className={`topbar__subtitle topbar__subtitle--${saveState}`} data-testid="save-state">
          <SaveStateText state={saveState} savedAt={savedAt} now={props.now} />
          {wordCount > 0 && ` · ${wordCount.toLocaleString()} words`}
        </span>
      </div>
      <div className="topbar__history">
        <button type="button" className="icon-btn" aria-label="Undo" title="Undo (Ctrl+Z)" disabled={!props.canUndo} onClick={props.onUndo}>
          <Icon name="undo" size={16} />
        </button>
        <button type="button" className="icon-btn" aria-label="Redo" title="Redo (Ctrl+Y)" disabled={!props.canRedo} onClick={props.onRedo}>
          <Icon name="redo" size={16} />
        </button>
      </div>
      <Steps {...props} onOpenSheet={openSheet} />
      <div className="topbar__actions">
        <button
          type="button"
          className="btn topbar__search"
          title="Search actions, templates and animations (Ctrl+K)"
          onClick={props.onOpenPalette}
        >
          <Icon name="search" size={14} />
          Search
          <kbd className="kbd">Ctrl K</kbd>
        </button>
        <div className="topbar__more">
          <button
            type="button"
            className="icon-btn"
            aria-label="More"
            title="More"
            aria-haspopup="menu"
            aria-pressed={menuOpen}
            onClick={() => setMenuOpen((o) => !o)}
          >
            <Icon name="more" size={16} />
          </button>
          {menuOpen && (
            <>
              <div className="menu-layer" data-testid="menu-layer" onClick={() => setMenuOpen(false)} />
              <div className="menu" role="menu">
                {menuItem("Settings", props.onOpenSettings)}
                {menuItem(props.theme === "dark" ? "Light theme" : "Dark theme", props.onToggleTheme)}
                {menuItem("Keyboard shortcuts", props.onOpenShortcuts, "?")}
              </div>
            </>
          )}
        </div>
        <div className="exportgroup">
          <button
            type="button"
            className="btn primary exportgroup__button"
            disabled={!exportable || isExporting}
            title={exportable ? "Export the video or save subtitles (Ctrl+E exports the video)" : "Transcribe first to export"}
            aria-expanded={sheetOpen}
            onClick={openSheet}
          >
            {isExporting ? (
              <>
                {`${Math.round(exportProgress)}%`}
                <span className="exportgroup__bar" style={{ width: `${Math.max(0, Math.min(100, exportProgress))}%` }} />
              </>
            ) : (
              <>
                <Icon name="export" size={14} />
                Export
                <span className={`exportgroup__chevron${sheetOpen ? " exportgroup__chevron--up" : ""}`} aria-hidden="true">
                  {sheetOpen ? "▴" : "▾"}
                </span>
              </>
            )}
          </button>
          {sheetOpen && (
            <>
              <div className="menu-layer" data-testid="sheet-layer" onClick={() => setSheetOpen(false)} />
              <ExportSheet {...props} tab={canExport ? sheetTab : "subtitles"} onTab={setSheetTab} onDone={() => setSheetOpen(false)} />
            </>
          )}
        </div>
      </div>
    </header>
  );
}
