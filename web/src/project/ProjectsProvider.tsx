// The interface's view of the saved projects: the list cache and every read and write of a project.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../bridge";
import {
  meta_from_data,
  new_project_data,
  new_project_id,
  new_project_meta,
  normalize_project_data,
  normalize_project_meta,
  type ProjectData,
  type ProjectMeta,
} from "./document";

export interface ProjectLibraryEntry {
  id: string;
  meta: ProjectMeta;
  thumbnail_path: string | null;
  video_exists: boolean;
  size_bytes: number;
  /** The summary was rebuilt from the project file: its own file could not be read or was left from an earlier save. */
  summary_rebuilt: boolean;
}

export interface LoadedProject {
  meta: ProjectMeta;
  data: ProjectData;
}

export interface ProjectsStore {
  projects: ProjectLibraryEntry[];
  isLoading: boolean;
  error: string | null;
  totalBytes: number;
  reload: () => Promise<void>;
  createProject: () => LoadedProject;
  loadProject: (id: string) => Promise<LoadedProject>;
  saveProject: (data: ProjectData, meta: ProjectMeta) => Promise<ProjectMeta>;
  deleteProject: (id: string) => Promise<void>;
  renameProject: (id: string, name: string) => Promise<void>;
  duplicateProject: (id: string) => Promise<string>;
  captureThumbnail: (id: string, videoPath: string, timeSeconds: number) => Promise<void>;
}

interface RawEntry {
  id: string;
  meta: unknown;
  thumbnail_path: string | null;
  video_exists: boolean;
  size_bytes: number;
  summary_rebuilt?: boolean;
}

const ProjectsContext = createContext<ProjectsStore | null>(null);

function error_text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function normalize_entry(raw: RawEntry): ProjectLibraryEntry {
  return { ...raw, meta: normalize_project_meta(raw.meta, raw.id), summary_rebuilt: raw.summary_rebuilt === true };
}

export function ProjectsProvider({ children }: { children: ReactNode }) {
  const [projects, setProjects] = useState<ProjectLibraryEntry[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const requests = useRef(0);
  // The newest list, readable from operations that run after an await.
  const latest = useRef<ProjectLibraryEntry[]>([]);
  const setList = useCallback((update: (list: ProjectLibraryEntry[]) => ProjectLibraryEntry[]) => {
    setProjects((list) => {
      const next = update(list);
      latest.current = next;
      return next;
    });
  }, []);

  const reload = useCallback(async () => {
    const request = ++requests.current;
    setIsLoading(true);
    try {
      const raw = await invoke<RawEntry[]>("list_projects");
      if (request !== requests.current) return;
      const entries = raw.map(normalize_entry);
      latest.current = entries;
      setProjects(entries);
      setError(null);
    } catch (failure) {
      if (request !== requests.current) return;
      setError(error_text(failure));
    } finally {
      if (request === requests.current) setIsLoading(false);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const createProject = useCallback((): LoadedProject => {
    const id = new_project_id();
    return { meta: new_project_meta(id), data: new_project_data(id) };
  }, []);

  const loadProject = useCallback(
    async (id: string): Promise<LoadedProject> => {
      const stored = await invoke<unknown>("read_project", { id });
      const data = normalize_project_data(stored, id);
      let entry = latest.current.find((e) => e.id === id);
      if (!entry) {
        // The cached list may be older than the folder: read it again before making up a summary,
        // so the next save keeps the real name and times.
        await reload();
        entry = latest.current.find((e) => e.id === id);
      }
      return { meta: entry ? entry.meta : normalize_project_meta(undefined, id), data };
    },
    [reload],
  );

  const saveProject = useCallback(
    async (data: ProjectData, meta: ProjectMeta): Promise<ProjectMeta> => {
      const written = meta_from_data(data, meta);
      await invoke("write_project", { id: data.id, meta: written, data });
      setList((list) => {
        const existing = list.find((e) => e.id === data.id);
        // The summary just written is current again.
        const entry: ProjectLibraryEntry = existing
          ? { ...existing, meta: written, summary_rebuilt: false }
          : { id: data.id, meta: written, thumbnail_path: null, video_exists: true, size_bytes: 0, summary_rebuilt: false };
        return [entry, ...list.filter((e) => e.id !== data.id)];
      });
      return written;
    },
    [setList],
  );

  const deleteProject = useCallback(
    async (id: string) => {
      await invoke("delete_project", { id });
      setList((list) => list.filter((e) => e.id !== id));
    },
    [setList],
  );

  const renameProject = useCallback(
    async (id: string, name: string) => {
      const trimmed = name.trim();
      const entry = latest.current.find((e) => e.id === id);
      if (!trimmed || !entry) return;
      const stored = await invoke<unknown>("read_project", { id });
      const meta: ProjectMeta = { ...entry.meta, name: trimmed, updatedAt: new Date().toISOString() };
      await invoke("write_project", { id, meta, data: stored });
      setList((list) => list.map((e) => (e.id === id ? { ...e, meta, summary_rebuilt: false } : e)));
    },
    [setList],
  );

  const duplicateProject = useCallback(
    async (id: string): Promise<string> => {
      const entry = latest.current.find((e) => e.id === id);
      if (!entry) throw new Error("That project is no longer in the library");
      const stored = await invoke<unknown>("read_project", { id });
      const newId = new_project_id();
      const now = new Date().toISOString();
      const data: ProjectData = { ...normalize_project_data(stored, id), id: newId };
      const meta: ProjectMeta = {
        ...entry.meta,
        id: newId,
        name: `${entry.meta.name} copy`,
        createdAt: now,
        updatedAt: now,
      };
      await invoke("write_project", { id: newId, meta, data });
      try {
        await invoke("copy_project_thumbnail", { fromId: id, toId: newId });
      } catch {
        // The copy simply has no thumbnail.
      }
      await reload();
      return newId;
    },
    [reload],
  );

  const captureThumbnail = useCallback(
    async (id: string, videoPath: string, timeSeconds: number) => {
      const path = await invoke<string>("capture_project_thumbnail", { id, videoPath, timeSeconds });
      setList((list) => list.map((e) => (e.id === id ? { ...e, thumbnail_path: path } : e)));
    },
    [setList],
  );

  const store = useMemo<ProjectsStore>(
    () => ({
      projects,
      isLoading,
      error,
      totalBytes: projects.reduce((sum, e) => sum + (Number(e.size_bytes) || 0), 0),
      reload,
      createProject,
      loadProject,
      saveProject,
      deleteProject,
      renameProject,
      duplicateProject,
      captureThumbnail,
    }),
    [projects, isLoading, error, reload, createProject, loadProject, saveProject, deleteProject, renameProject, duplicateProject, captureThumbnail],
  );

  return <ProjectsContext.Provider value={store}>{children}</ProjectsContext.Provider>;
}

export function useProjects(): ProjectsStore {
  const store = useContext(ProjectsContext);
  if (!store) throw new Error("useProjects must be used within ProjectsProvider");
  return store;
}
