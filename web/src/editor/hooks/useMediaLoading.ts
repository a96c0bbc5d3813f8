// How media reaches the open project: the relink probe at opening, loading a file, the file
// dialog, dropped files and the file staged on the start card.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../bridge";
import { openDialog } from "../../bridge/desktop";
import type { VideoInfo } from "../../project/document";
import type { ConfirmOptions } from "../../shell/confirm";
import { media_file_filters } from "../../shell/media";
import { useFileDrop } from "../../shell/useFileDrop";
import type { EditorState } from "../core/editor_doc";
import { merge_video_info } from "../core/operations";
import {
  NOT_MEDIA_WARNING,
  RELINK_WARNING,
  apply_loaded_media,
  drop_plan,
  dropped_media,
  relinked_info,
  replace_media_confirmation,
} from "../core/workspace";

export interface MediaLoadingOptions {
  /** The newest editor state. */
  state: () => EditorState;
  setState: (next: EditorState) => void;
  /** The project name now (an untitled project takes the file's name). */
  projectName: () => string;
  onRename: (name: string) => void;
  confirm: (options: ConfirmOptions) => Promise<boolean>;
  report: { success: (m: string) => void; error: (m: string) => void; warning: (m: string) => void };
  /** New media is in: results of operations on the old one are stale from here. */
  onLoaded: () => void;
  /** Drops are taken (the editor is shown and nothing long runs). */
  dropsAllowed: boolean;
  /** The file chosen before the editor opened, staged on the start card. */
  initialMedia: string | null;
}

export interface MediaLoading {
  loading: boolean;
  /** The project's own media was not found at opening: a new file relinks it. */
  missing: boolean;
  staged: string | null;
  setStaged: (path: string | null) => void;
  loadMedia: (path: string) => Promise<void>;
  /**
   * A file the user picked: relinks missing media, else asks before clearing words; into a
   * project with neither media nor words it is staged on the start card, unless `stage` is false.
   */
  offerMedia: (path: string, stage?: boolean) => Promise<void>;
  onBrowse: () => Promise<void>;
  /** Files hover over the window. */
  fileOver: boolean;
}

const error_text = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useMediaLoading(options: MediaLoadingOptions): MediaLoading {
  const opts = useRef(options);
  opts.current = options;
  const [loading, setLoading] = useState(false);
  const [missing, setMissing] = useState(false);
  const missingRef = useRef(false);
  const [staged, setStaged] = useState<string | null>(options.initialMedia);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const { videoPath, videoInfo } = opts.current.state();
    if (videoPath && videoInfo) {
      invoke<VideoInfo>("get_video_info", { path: videoPath }).then(
        (fresh) => {
          if (!mounted.current) return;
          const s = opts.current.state();
          if (!s.videoInfo) return;
          const next = relinked_info(s.videoInfo, merge_video_info(fresh, s.videoInfo));
          // Unchanged media keeps its value, so opening alone writes nothing.
          if (next !== s.videoInfo) opts.current.setState({ ...s, videoInfo: next });
        },
        () => {
          if (!mounted.current) return;
          missingRef.current = true;
          setMissing(true);
          opts.current.report.warning(RELINK_WARNING);
        },
      );
    }
    return () => {
      mounted.current = false;
    };
  }, []);

  const loadMedia = useCallback(async (path: string) => {
    if (!path) return;
    setLoading(true);
    try {
      const fresh = await invoke<VideoInfo>("get_video_info", { path });
      if (!mounted.current) return;
      const { state, setState, projectName, onRename, onLoaded, report } = opts.current;
      const info = merge_video_info(fresh, state().videoInfo);
      const loaded = apply_loaded_media(state(), info, path, projectName(), missingRef.current);
      onLoaded();
      setState(loaded.state);
      missingRef.current = false;
      setMissing(false);
      if (loaded.projectName !== projectName()) onRename(loaded.projectName);
      report.success(loaded.toast);
    } catch (e) {
      if (mounted.current) opts.current.report.error(`Could not load video: ${error_text(e)}`);
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, []);

  const offerMedia = useCallback(
    async (path: string, stage = true) => {
      if (missingRef.current) return loadMedia(path);
      const s = opts.current.state();
      const plan = drop_plan(path, s.videoInfo !== null, s.words.length);
      if (plan === "confirm-then-load" && !(await opts.current.confirm(replace_media_confirmation(path, s.words.length)))) return;
      if (plan === "stage" && stage) {
        setStaged(path);
        return;
      }
      return loadMedia(path);
    },
    [loadMedia],
  );

  const onBrowse = useCallback(async () => {
    let path: string | null;
    try {
      path = await openDialog({ multiple: false, filters: media_file_filters });
    } catch (e) {
      console.error("File dialog failed:", e);
      return;
    }
    // The file dialog loads what it chose; only drops and the start card stage a file.
    if (path) await offerMedia(path, false);
  }, [offerMedia]);

  const fileOver = useFileDrop(options.dropsAllowed && !loading, (paths) => {
    const path = dropped_media(paths);
    if (path === null) opts.current.report.warning(NOT_MEDIA_WARNING);
    else void offerMedia(path);
  });

  return { loading, missing, staged, setStaged, loadMedia, offerMedia, onBrowse, fileOver };
}
