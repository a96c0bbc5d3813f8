import { useEffect, useMemo, useRef, useState } from "react";
import { convertFileSrc } from "../bridge";
import { aspect_label, format_duration } from "../project/format";
import { Icon } from "../shell/Icon";
import { useConfirm } from "../shell/confirm";
import { SearchField } from "../shell/controls";
import { useToast } from "../shell/toast";
import { useEscape } from "../shell/dialog_keys";
import type { ProjectsPageProps } from "../shell/screen_props";
import { useProjects, type ProjectLibraryEntry } from "../project/ProjectsProvider";
import { RelativeTime } from "./RelativeTime";
import {
  delete_message,
  media_icon,
  project_sort_options,
  projects_summary,
  thumbnail_version,
  visible_projects,
  type ProjectSort,
} from "./projects_logic";

function error_text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function ProjectsPage({ onNewProject, onBatch, onOpenProject, openProjectId }: ProjectsPageProps) {
  const { projects, isLoading, error, reload, deleteProject, renameProject, duplicateProject } = useProjects();
  const confirm = useConfirm();
  const toast = useToast();
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<ProjectSort>("updated");
  const [menuId, setMenuId] = useState<string | null>(null);
  useEscape(menuId !== null, () => setMenuId(null));
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);

  useEffect(() => {
    void reload();
  }, [reload]);

  const visible = useMemo(() => visible_projects(projects, search, sort), [projects, search, sort]);
  const words = projects.reduce((sum, p) => sum + (Number(p.meta.wordCount) || 0), 0);

  const commitRename = async (record: ProjectLibraryEntry, text: string) => {
    setRenamingId(null);
    const name = text.trim();
    if (!name || name === record.meta.name) return;
    try {
      await renameProject(record.id, name);
    } catch (failure) {
      toast.error(`Could not rename the project: ${error_text(failure)}`);
    }
  };

  const duplicate = async (record: ProjectLibraryEntry) => {
    setBusyId(record.id);
    try {
      await duplicateProject(record.id);
      toast.success(`Copied "${record.meta.name}"`);
    } catch (failure) {
      toast.error(`Could not copy the project: ${error_text(failure)}`);
    } finally {
      setBusyId(null);
    }
  };

  const remove = async (record: ProjectLibraryEntry) => {
    const ok = await confirm({
      title: `Delete "${record.meta.name}"?`,
      message: delete_message(Number(record.meta.wordCount) || 0),
      confirmLabel: "Delete project",
      cancelLabel: "Keep it",
      variant: "danger",
    });
    if (!ok) return;
    setBusyId(record.id);
    try {
      await deleteProject(record.id);
      toast.info(`Deleted "${record.meta.name}"`);
    } catch (failure) {
      toast.error(`Could not delete the project: ${error_text(failure)}`);
    } finally {
      setBusyId(null);
    }
  };

  const empty = projects.length === 0;
  return (
    <section className="page projects-page">
      <header className="page-header">
        <div>
          <h1 className="page-title">Projects</h1>
          <p className="page-lead">{projects_summary(projects.length, words, isLoading)}</p>
        </div>
        <div className="page-actions">
          <SearchField value={search} onChange={setSearch} placeholder="Search projects…" width={240} />
          <select
            className="field compact"
            title="Sort projects"
            value={sort}
            onChange={(e) => setSort(e.target.value as ProjectSort)}
          >
            {project_sort_options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
          <button type="button" className="btn outline" title="Caption and export many files at once" onClick={onBatch}>
            <Icon name="grid" size={14} /> Batch
          </button>
          <button type="button" className="btn accent" onClick={() => onNewProject()}>
            <Icon name="plus" size={14} /> New project
          </button>
        </div>
      </header>

      {error && (
        <div className="banner-error" role="alert">
          <Icon name="alert" size={14} /> Could not read your projects folder: {error}
          <button type="button" className="btn sm outline" onClick={() => void reload()}>
            Try again
          </button>
        </div>
      )}

      {empty && !isLoading ? (
        <div className="empty-state page-empty">
          <span className="empty-icon">
            <Icon name="folder" size={22} />
          </span>
          <h2>No projects yet</h2>
          <p>
            Start one, pick a video, and everything from there — transcript, timings and styling — is saved as you work.
            Come back any time and pick up where you left off.
          </p>
          <button type="button" className="btn accent" onClick={() => onNewProject()}>
            <Icon name="plus" size={14} /> New project
          </button>
        </div>
      ) : search.trim() && visible.length === 0 ? (
        <div className="empty-state">
          <span className="empty-icon">
            <Icon name="search" size={22} />
          </span>
          <h2>Nothing matches “{search}”</h2>
          <p>Try part of a project or video name.</p>
          <button type="button" className="btn outline" onClick={() => setSearch("")}>
            Clear search
          </button>
        </div>
      ) : (
        <div className="project-grid">
          <button type="button" className="new-project-card" onClick={() => onNewProject()}>
            <Icon name="plus" size={20} />
            <strong>New project</strong>
            <span>Caption another video</span>
          </button>
          {visible.map((record) => (
            <ProjectCard
              key={record.id}
              record={record}
              isOpen={record.id === openProjectId}
              isBusy={record.id === busyId}
              isMenuOpen={record.id === menuId}
              isRenaming={record.id === renamingId}
              onToggleMenu={() => setMenuId((id) => (id === record.id ? null : record.id))}
              onCloseMenu={() => setMenuId(null)}
              onStartRename={() => setRenamingId(record.id)}
              onCommitRename={(text) => void commitRename(record, text)}
              onOpen={() => onOpenProject(record.id)}
              onDuplicate={() => void duplicate(record)}
              onDelete={() => void remove(record)}
            />
          ))}
        </div>
      )}
    </section>
  );
}

export interface ProjectCardProps {
  record: ProjectLibraryEntry;
  isOpen: boolean;
  isBusy: boolean;
  isMenuOpen: boolean;
  isRenaming: boolean;
  onToggleMenu: () => void;
  onCloseMenu: () => void;
  onStartRename: () => void;
  onCommitRename: (name: string) => void;
  onOpen: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
}

export function ProjectCard(props: ProjectCardProps) {
  const { record, isOpen, isBusy, isMenuOpen, isRenaming } = props;
  const meta = record.meta;
  const menuButton = useRef<HTMLButtonElement>(null);
  const wordCount = Number(meta.wordCount) || 0;
  const duration = Number(meta.durationSeconds) || 0;
  const width = Number(meta.width) || 0;
  const opensUp = (() => {
    const rect = menuButton.current?.getBoundingClientRect();
    return rect ? rect.bottom + 140 > window.innerHeight - 12 : false;
  })();
  const choose = (action: () => void) => () => {
    props.onCloseMenu();
    action();
  };

  return (
    <article className={isOpen ? "project-card open" : "project-card"}>
      <button type="button" className="project-thumb" title={`Open ${meta.name}`} onClick={props.onOpen}>
        {record.thumbnail_path ? (
          <img src={`${convertFileSrc(record.thumbnail_path)}?v=${thumbnail_version(meta.updatedAt)}`} alt="" />
        ) : (
          <span className="thumb-badge">
            <Icon name={media_icon(record)} size={18} />
          </span>
        )}
        {duration > 0 && <span className="thumb-duration">{format_duration(duration)}</span>}
        {width > 0 && <span className="thumb-aspect">{aspect_label(width, Number(meta.height) || 0)}</span>}
        <span className="thumb-overlay">
          <Icon name="play" size={14} /> {wordCount > 0 ? "Resume" : "Open"}
        </span>
      </button>
      <div className="project-title-row">
        {isRenaming ? (
          <RenameField name={String(meta.name)} onCommit={props.onCommitRename} />
        ) : (
          <span
            className="project-name"
            title={String(meta.name)}
            onDoubleClick={() => {
              if (!isOpen) props.onStartRename();
            }}
          >
            {meta.name}
          </span>
        )}
        <button
          type="button"
          ref={menuButton}
          className="icon-btn sm"
          title="Project options"
          aria-label="Project options"
          disabled={isBusy}
          onClick={props.onToggleMenu}
        >
          {isBusy ? <span className="spinner xs" /> : <Icon name="more" size={14} />}
        </button>
        {isMenuOpen && (
          <>
            <div className="menu-layer" onClick={props.onCloseMenu} />
            <div className={opensUp ? "menu menu-up" : "menu"} role="menu">
              <button type="button" className="menu-item" role="menuitem" onClick={choose(props.onOpen)}>
                <Icon name="play" size={14} /> {isOpen ? "Back to it" : "Open"}
              </button>
              <button
                type="button"
                className="menu-item"
                role="menuitem"
                disabled={isOpen}
                title={isOpen ? "Rename it from the editor while it is open" : undefined}
                onClick={choose(props.onStartRename)}
              >
                <Icon name="pencil" size={14} /> Rename
              </button>
              <button type="button" className="menu-item" role="menuitem" onClick={choose(props.onDuplicate)}>
                <Icon name="copy" size={14} /> Duplicate
              </button>
              <button
                type="button"
                className="menu-item danger"
                role="menuitem"
                disabled={isOpen}
                title={isOpen ? "Close this project before deleting it" : undefined}
                onClick={choose(props.onDelete)}
              >
                <Icon name="trash" size={14} /> Delete
              </button>
            </div>
          </>
        )}
      </div>
      <div className="project-file" title={meta.videoFilename ? String(meta.videoFilename) : undefined}>
        {meta.videoFilename || "No video linked"}
      </div>
      <div className="project-tags">
        {isOpen && <span className="tag ok">Open now</span>}
        {wordCount > 0 ? (
          <span className="tag">{wordCount.toLocaleString()} words</span>
        ) : (
          <span className="tag muted">Not transcribed</span>
        )}
        {meta.hasTranslation && <span className="tag">Translated</span>}
        {meta.exportedAt && <span className="tag ok">Exported</span>}
        {!record.video_exists && (
          <span className="tag warn" title="The source video has moved or been deleted">
            Video missing
          </span>
        )}
        {record.summary_rebuilt && (
          <span
            className="tag warn"
            title="Its summary file could not be read or was out of date, so the name and details were rebuilt from the project file. Saving the project writes it again."
          >
            Summary rebuilt
          </span>
        )}
      </div>
      <div className="project-edited">
        <Icon name="clock" size={12} /> Edited <RelativeTime iso={meta.updatedAt} />
      </div>
    </article>
  );
}

function RenameField({ name, onCommit }: { name: string; onCommit: (text: string) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const [text, setText] = useState(name);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const commit = (value: string) => {
    if (done.current) return;
    done.current = true;
    onCommit(value);
  };
  return (
    <input
      ref={input}
      className="field compact rename-field"
      aria-label="Project name"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => commit(text)}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit(text);
        else if (e.key === "Escape") commit("");
      }}
    />
  );
}
