// The workspace of one open project. It owns the project's state, its undo history and saving,
// loads media, runs the long operations and hands values and callbacks to the views: the top bar,
// the rail, the left panel of the active tab, the stage, the template panel and the timeline.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../bridge";
import { onCloseRequested } from "../bridge/desktop";
import { group_captions, type CaptionStyle, type Cut, type Word } from "../captions";
import { ExportDialog } from "../export";
import { useProjects } from "../project/ProjectsProvider";
import type { CleanupOptions } from "../project/cleanup";
import type { ProjectMeta, Reframe, VideoInfo } from "../project/document";
import { apply_reframe } from "../project/reframe";
import { useConfirm } from "../shell/confirm";
import type { EditorProps } from "../shell/screen_props";
import { useSettings } from "../shell/settings/SettingsProvider";
import { useToast } from "../shell/toast";
import { read_storage, write_storage } from "../shell/settings/storage";
import { useShownChanges } from "../shell/useShownChanges";
import { document_inputs, document_of, editor_state_of, meta_after_save, type EditorState, type ProjectDocument } from "./core/editor_doc";
import * as edits from "./core/edits";
import { GestureProvider } from "../shell/edit_gesture";
import { GESTURE_STARTED, NO_GESTURE, within_gesture, type Gesture } from "./core/gesture";
import { seek_by, type KeyAction } from "./palette/keymap";
import { apply_transcription } from "./core/operations";
import { AudioPanel } from "./panels/audio/AudioPanel";
import { Rail } from "./Rail";
import { CaptionEditor } from "./panels/captions/CaptionEditor";
import { CaptionsPanel } from "./panels/captions/CaptionsPanel";
import { CommandPalette } from "./palette/CommandPalette";
import type { FindOptions } from "./core/find";
import { KeyboardShortcuts } from "./palette/KeyboardShortcuts";
import { MediaPanel } from "./panels/media/MediaPanel";
import type { TranscribeProgress } from "./panels/media/media_panel";
import { palette_commands } from "./palette/palette_commands";
import { SentenceEditor } from "./panels/captions/SentenceEditor";
import { split_sentences } from "./core/sentences";
import { clean_for_transcription } from "./jobs/run_sound";
import { run_transcription } from "./jobs/run_transcription";
import { Stage } from "./stage/Stage";
import { NO_DELAY, displayed_words, restore_snapshot, snapshot_of, type EditToast, type EditorSnapshot } from "./core/state";
import { TemplatePanel } from "./panels/templates/TemplatePanel";
import { Timeline } from "./timeline/Timeline";
import { TopBar } from "./TopBar";
import { TranslatePanel } from "./panels/translate/TranslatePanel";
import type { EditorStepId } from "./topbar";
import { useAutosave } from "./hooks/useAutosave";
import { useEditorKeys } from "./hooks/useEditorKeys";
import { useLanguageOps } from "./hooks/useLanguageOps";
import { useCleanupPreview, useSpeechScan } from "./hooks/useSoundOps";
import { useExportRun } from "./hooks/useExportRun";
import { useMediaLoading } from "./hooks/useMediaLoading";
import { useUndoHistory } from "./hooks/useUndoHistory";
import {
  bleeps_of,
  initial_rail_tab,
  is_busy,
  rail_storage_key,
  status_text,
  swear_count,
  thumbnail_time,
  type RailTab,
} from "./core/workspace";
import "./editor.css";

export interface GpuInfo {
  available: boolean;
  encoder: string;
  name: string;
}

export const CPU_ENCODER: GpuInfo = { available: false, encoder: "libx264", name: "CPU" };

/** A named region of the workspace that holds one view. */
function Slot({ name, className, children }: { name: string; className?: string; children?: ReactNode }) {
  return (
    <div className={`slot ${className ?? ""}`} data-slot={name}>
      {children}
    </div>
  );
}

export function Editor({ project, initialMedia, isActive, onExit, onOpenSettings, theme, onToggleTheme }: EditorProps) {
  const { settings, updateSettings, activeModel, transcribeKey, llm } = useSettings();
  const { saveProject, captureThumbnail } = useProjects();
  const toast = useToast();
  const confirm = useConfirm();
  const history = useUndoHistory<EditorSnapshot>(50);
  const projectId = project.meta.id;

  // ---- the project state -------------------------------------------------------------------
  const [state, setStateValue] = useState<EditorState>(() => editor_state_of(project.data));
  // The newest state, readable by callbacks and awaited operations between renders.
  const stateRef = useRef(state);
  const setState = useCallback((next: EditorState) => {
    stateRef.current = next;
    setStateValue(next);
  }, []);
  const update = useCallback((change: (s: EditorState) => EditorState) => setState(change(stateRef.current)), [setState]);

  const [projectName, setProjectName] = useState(project.meta.name);
  const metaRef = useRef<ProjectMeta>(project.meta);
  const [metaCounter, setMetaCounter] = useState(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const toastRef = useRef(toast);
  toastRef.current = toast;
  const showToast = useCallback((t: EditToast) => toastRef.current[t.type](t.message), []);
  const reporter = useMemo(
    () => ({
      success: (m: string) => toastRef.current.success(m),
      error: (m: string) => toastRef.current.error(m),
      warning: (m: string) => toastRef.current.warning(m),
    }),
    [],
  );

  // ---- view state ----------------------------------------------------------------------------
  const [railTab, setRailTabValue] = useState<RailTab>(() =>
    initial_rail_tab(project.data.words.length > 0, read_storage(rail_storage_key(projectId))),
  );
  const setRailTab = useCallback(
    (tab: RailTab) => {
      setRailTabValue(tab);
      write_storage(rail_storage_key(projectId), tab);
    },
    [projectId],
  );
  const [styleTarget, setStyleTarget] = useState<edits.StyleTarget>("all");
  const [captionsEnabled, setCaptionsEnabled] = useState(true);
  const [seekTime, setSeekTime] = useState<number | null>(project.data.currentTime > 0 ? project.data.currentTime : null);
  const [isPlaying, setIsPlaying] = useState(false);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const [gpu, setGpu] = useState<GpuInfo>(CPU_ENCODER);
  /** The staged file to transcribe once it has loaded. */
  const [transcribeOnLoad, setTranscribeOnLoad] = useState<string | null>(null);
  const [captionEditorOpen, setCaptionEditorOpen] = useState(false);
  const [sentenceEditorOpen, setSentenceEditorOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [findOpen, setFindOpen] = useState(false);
  const [delayScope, setDelayScope] = useState<edits.DelayScope>("all");

  // ---- operation state -----------------------------------------------------------------------
  const [transcribing, setTranscribing] = useState(false);
  /** The percent of cleaning the sound before a transcription, for the media panel; null when none runs. */
  const [transcribeCleaning, setTranscribeCleaning] = useState<number | null>(null);
  const [transcribeProgress, setTranscribeProgress] = useState<TranscribeProgress | null>(null);
  // The language and sound operations: translation, script conversion, the cleaned preview and
  // the speech scan. Each result is dropped when the media changed (or the editor closed) meanwhile.
  // Every load of a file counts, so reloading the same path also makes running results stale.
  const mediaLoads = useRef(0);
  const watchMedia = useCallback(() => {
    const path = stateRef.current.videoPath;
    const load = mediaLoads.current;
    return () => mounted.current && stateRef.current.videoPath === path && mediaLoads.current === load;
  }, []);
  const languageOps = useLanguageOps({ state: () => stateRef.current, update, toast: showToast, llm, watchMedia });
  const sound = useCleanupPreview(state.videoPath, state.videoInfo, state.audio);
  const { hearing, onHearingChange: setHearing } = sound;
  const cleanupPreview = useMemo(
    () => ({ wanted: sound.wanted, ready: sound.cleanedAudio, error: sound.error }),
    [sound.wanted, sound.cleanedAudio, sound.error],
  );
  const speechScan = useSpeechScan(state.videoPath, showToast);
  const exportRun = useExportRun({
    state: () => stateRef.current,
    settings,
    updateSettings,
    confirm,
    sound: cleanupPreview,
    report: reporter,
    pause: () => videoRef.current?.pause(),
    onExported: (exportedAt) => {
      metaRef.current = { ...metaRef.current, exportedAt };
      setMetaCounter((n) => n + 1);
    },
  });
  const { exporting, progress: exportProgress, job: exportJob, runExport, onExport, onExportSubtitles } = exportRun;

  // ---- derived values ------------------------------------------------------------------------
  const shown = useMemo(() => displayed_words(state), [state.scriptMode, state.words, state.romanizedWords, state.translatedWords, state.romanizedTranslatedWords]); // eslint-disable-line react-hooks/exhaustive-deps
  const captions = useMemo(() => group_captions(shown, state.style.words_per_caption), [shown, state.style.words_per_caption]);
  useEffect(() => {
    if (state.selectedCaption !== null && state.selectedCaption >= captions.length) update((s) => ({ ...s, selectedCaption: null }));
  }, [captions.length, state.selectedCaption, update]);
  const targetCaption = edits.target_caption(state, captions);
  const bleeps = useMemo(() => bleeps_of(state.words, state.videoInfo, state.audio.bleep), [state.words, state.videoInfo, state.audio.bleep]);
  const swears = useMemo(() => swear_count(state.words), [state.words]);
  const hasMedia = state.videoInfo !== null;
  const hasWords = shown.length > 0;
  const busy = is_busy({ exporting, transcribing, translating: languageOps.translating, converting: languageOps.converting });
  const status = status_text({
    transcribing,
    converting: languageOps.converting,
    convertProgress: languageOps.convertProgress,
    translating: languageOps.translating,
    translateProgress: languageOps.translateProgress,
    exporting,
    exportPercent: exportProgress,
    hasMedia,
    wordCount: shown.length,
  });
  const canExport = hasMedia && hasWords && !exporting && !transcribing;

  // The document is a new value only when one of its fields changed; playback never makes one.
  const doc = useMemo<ProjectDocument>(() => document_of(project.data, state), document_inputs(state)); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- undo history and edits ----------------------------------------------------------------
  const gesture = useRef<Gesture>(NO_GESTURE);
  const gestureControl = useMemo(
    () => ({
      begin: () => {
        gesture.current = GESTURE_STARTED;
      },
      end: () => {
        gesture.current = NO_GESTURE;
      },
    }),
    [],
  );
  /** Runs one edit of edits.ts: its step is recorded with the state before it, then its state kept. */
  const edit = useCallback(
    (make: (s: EditorState) => edits.EditOutcome<EditorState>) => {
      const before = stateRef.current;
      const within = within_gesture(gesture.current, make(before));
      gesture.current = within.gesture;
      setState(edits.commit_edit(before, within.outcome, history.pushState, showToast));
    },
    [history.pushState, setState, showToast],
  );
  const undoLabel = useRef("");
  undoLabel.current = history.undoLabel;
  const redoLabel = useRef("");
  redoLabel.current = history.redoLabel;
  const onUndo = useCallback(() => {
    const label = undoLabel.current;
    const snap = history.undo(snapshot_of(stateRef.current));
    const { state: next, toast: t } = restore_snapshot(stateRef.current, snap, label, "undo");
    setState(next);
    if (t) showToast(t);
  }, [history, setState, showToast]);
  const onRedo = useCallback(() => {
    const label = redoLabel.current;
    const snap = history.redo(snapshot_of(stateRef.current));
    const { state: next, toast: t } = restore_snapshot(stateRef.current, snap, label, "redo");
    setState(next);
    if (t) showToast(t);
  }, [history, setState, showToast]);

  // The edit callbacks the views receive.
  const onStyleChange = useCallback((patch: Partial<CaptionStyle>) => edit((s) => edits.style_change(s, patch)), [edit]);
  const onWordEdit = useCallback((i: number, text: string) => edit((s) => edits.word_edit(s, i, text)), [edit]);
  const onBeginEdit = useCallback((label: string) => edit((s) => edits.begin_edit(s, label)), [edit]);
  const onWordsChange = useCallback((words: Word[]) => edit((s) => edits.words_change(s, words)), [edit]);
  const onApplyCaptionLines = useCallback((lines: (string | null | undefined)[]) => edit((s) => edits.apply_lines(s, lines)), [edit]);
  const onLineStyle = useCallback((i: number, style: Partial<CaptionStyle>) => edit((s) => edits.line_style(s, i, style)), [edit]);
  const onClearLineStyle = useCallback((i: number) => edit((s) => edits.clear_line_style(s, i)), [edit]);
  const onResetLinePosition = useCallback((i: number) => edit((s) => edits.reset_line_position(s, i)), [edit]);
  const onHeroWord = useCallback((i: number, word: number | null, add = false) => edit((s) => edits.hero_word(s, i, word, add)), [edit]);
  const onRowBreak = useCallback((i: number, word: number) => edit((s) => edits.row_break(s, i, word)), [edit]);
  const onSplit = useCallback(() => edit(edits.split_at_playhead), [edit]);
  const onMerge = useCallback(() => edit(edits.merge_target), [edit]);
  const onMergeCaption = useCallback((i: number) => edit((s) => edits.merge_caption(s, i)), [edit]);
  const onDelete = useCallback(() => edit(edits.delete_selected), [edit]);
  const onDeleteCaption = useCallback((i: number) => edit((s) => edits.delete_caption_at(s, i)), [edit]);
  const onDelayPreview = useCallback((ms: number) => edit((s) => edits.delay_preview(s, ms, delayScope)), [edit, delayScope]);
  const onDelayCommit = useCallback(() => edit(edits.delay_commit), [edit]);
  const onDelayScopeChange = useCallback((scope: edits.DelayScope) => setDelayScope(scope), []);
  // A delay adjustment belongs to one scope: another scope, or another selected caption while
  // the scope is "selected", starts a new one, so its previews never undo another caption's delay.
  const delayKey = edits.delay_scope_key(delayScope, state.selectedCaption);
  const lastDelayKey = useRef(delayKey);
  useEffect(() => {
    if (lastDelayKey.current === delayKey) return;
    lastDelayKey.current = delayKey;
    update((s) => (s.delay === NO_DELAY ? s : { ...s, delay: NO_DELAY }));
  }, [delayKey, update]);
  const onCutSilences = useCallback((cuts: readonly Cut[], count: number) => edit((s) => edits.cut_silences(s, cuts, count)), [edit]);
  const onCutFillers = useCallback((forms: ReadonlySet<string> | readonly string[]) => edit((s) => edits.cut_fillers(s, forms)), [edit]);
  const onRemoveCuts = useCallback(() => edit(edits.remove_cuts), [edit]);
  const onReset = useCallback(() => edit(edits.reset_captions), [edit]);
  /** The find bar's replace-all: one step, and the count back to the bar. */
  const onReplaceAll = useCallback(
    (find: string, replacement: string, options: FindOptions) => {
      let count = 0;
      edit((s) => {
        const out = edits.replace_all(s, find, replacement, options);
        count = out.count;
        return out;
      });
      return count;
    },
    [edit],
  );
  // The sentence rows are those the one-column sentence editor shows, over the displayed words.
  const onSentenceEdit = useCallback(
    (i: number, text: string, translation: boolean) =>
      edit((s) => edits.sentence_edit(s, i, text, translation, split_sentences(displayed_words(s)))),
    [edit],
  );
  const onCaptionDrag = useCallback(
    (i: number, x: number, y: number) => edit((s) => edits.caption_drag(s, i, x, y, styleTarget)),
    [edit, styleTarget],
  );
  const onSelectCaption = useCallback((i: number | null) => update((s) => ({ ...s, selectedCaption: i })), [update]);
  const onDeselect = useCallback(() => onSelectCaption(null), [onSelectCaption]);
  const selectedLine = state.selectedCaption === null ? null : (captions[state.selectedCaption] ?? null);

  // ---- playhead and playback -----------------------------------------------------------------
  const onSeek = useCallback(
    (time: number) => {
      setSeekTime(time);
      update((s) => ({ ...s, currentTime: time }));
    },
    [update],
  );
  const onTimeUpdate = useCallback((time: number) => update((s) => ({ ...s, currentTime: time })), [update]);
  const onSeekComplete = useCallback(() => setSeekTime(null), []);
  const onVideoRef = useCallback((video: HTMLVideoElement | null) => {
    videoRef.current = video;
  }, []);
  const onPlayingChange = useCallback((playing: boolean) => setIsPlaying(playing), []);
  const onTogglePlay = useCallback(() => {
    const video = videoRef.current;
    if (!video) return;
    if (video.paused) video.play().catch(() => undefined);
    else video.pause();
  }, []);

  // ---- saving --------------------------------------------------------------------------------
  const hadMediaAtOpen = project.meta.videoPath !== "" || project.data.videoPath !== "";
  const { saveState, savedAt, saveNow } = useAutosave<ProjectDocument>({
    doc,
    name: projectName,
    metaCounter,
    hasMedia,
    autosave: settings.autosave,
    hadMediaAtOpen,
    hasWords: project.meta.wordCount > 0,
    savedAtOpen: project.meta.videoPath ? Date.parse(project.meta.updatedAt) || null : null,
    write: async (revision) => {
      const data = { ...revision.doc, currentTime: stateRef.current.currentTime };
      const sent = { ...metaRef.current, name: revision.name };
      const saved = await saveProject(data, sent);
      metaRef.current = meta_after_save(sent, saved, metaRef.current);
      return Date.parse(saved.updatedAt);
    },
    onError: (message) => toastRef.current.error(message),
  });

  const onRename = useCallback((name: string) => {
    setProjectName(name);
    metaRef.current = { ...metaRef.current, name };
    setMetaCounter((n) => n + 1);
  }, []);

  // The thumbnail follows the media once a save has written it.
  const thumbnailPath = useRef<string | null>(project.meta.videoPath || null);
  useEffect(() => {
    const info = state.videoInfo;
    if (saveState !== "saved" || !info || info.path === thumbnailPath.current) return;
    thumbnailPath.current = info.path;
    captureThumbnail(projectId, info.path, thumbnail_time(info.duration)).catch(() => undefined);
  }, [saveState, state.videoInfo, captureThumbnail, projectId]);

  // Leaving the route pauses playback and writes pending changes.
  useShownChanges(isActive, {
    onHide: () => {
      videoRef.current?.pause();
      void saveNow();
    },
  });

  // Closing the window writes pending changes first; the host waits briefly for this answer.
  useEffect(() => onCloseRequested(() => saveNow()), [saveNow]);

  const onBackToProjects = useCallback(async () => {
    if (busy) {
      toastRef.current.info(`${status} You can leave once it finishes.`);
      return;
    }
    // A failed save keeps the editor open with its error toast, so nothing is lost.
    if (await saveNow()) onExit();
  }, [busy, status, saveNow, onExit]);

  // ---- opening -------------------------------------------------------------------------------
  useEffect(() => {
    let alive = true;
    invoke<GpuInfo>("detect_gpu").then(
      (info) => alive && setGpu(info),
      (e) => console.warn("GPU detection failed:", e),
    );
    return () => {
      alive = false;
    };
  }, []);

  // ---- media ---------------------------------------------------------------------------------
  const media = useMediaLoading({
    state: () => stateRef.current,
    setState,
    projectName: () => metaRef.current.name,
    onRename,
    confirm,
    report: reporter,
    onLoaded: () => {
      mediaLoads.current += 1;
      speechScan.clear();
      setSeekTime(null);
    },
    dropsAllowed: isActive && exportJob === null && !busy,
    initialMedia,
  });
  const { loading: loadingMedia, staged: stagedMedia, setStaged: setStagedMedia, loadMedia, offerMedia, onBrowse, fileOver } = media;

  const onReframe = useCallback(
    (reframe: Reframe | null) =>
      update((s) => (s.videoInfo && !s.videoInfo.audio_only ? { ...s, videoInfo: apply_reframe(s.videoInfo, reframe) } : s)),
    [update],
  );
  const onAudioFrameChange = useCallback(
    (patch: Partial<Pick<VideoInfo, "width" | "height" | "background">>) =>
      update((s) => (s.videoInfo?.audio_only ? { ...s, videoInfo: { ...s.videoInfo, ...patch } } : s)),
    [update],
  );
  const setField = useCallback(
    <K extends "language" | "translateToEnglish" | "keepFillers" | "cleanTranscribe">(key: K, value: EditorState[K]) =>
      update((s) => ({ ...s, [key]: value })),
    [update],
  );
  const onCleanupChange = useCallback((patch: Partial<CleanupOptions>) => update((s) => ({ ...s, audio: { ...s.audio, ...patch } })), [update]);

  // ---- transcription -------------------------------------------------------------------------
  const onTranscribe = useCallback(async () => {
    const s = stateRef.current;
    const mediaPath = s.videoPath;
    if (!mediaPath) return;
    setTranscribing(true);
    setTranscribeProgress(null);
    const stillCurrent = watchMedia();
    try {
      let audioPath = mediaPath;
      if (s.cleanTranscribe) {
        const cleaned = await clean_for_transcription(
          { path: mediaPath, info: s.videoInfo, audio: s.audio, preview: sound.latestPreview() },
          (percent) => mounted.current && setTranscribeCleaning(percent),
        );
        if (!stillCurrent()) return;
        if (cleaned.toast) showToast(cleaned.toast);
        audioPath = cleaned.path;
      }
      const outcome = await run_transcription(
        {
          settings,
          activeModel,
          transcribeKey,
          language: s.language,
          translateToEnglish: s.translateToEnglish,
          keepFillers: s.keepFillers,
          audioPath,
        },
        stillCurrent,
        (percent) =>
          mounted.current && setTranscribeProgress((p) => ({ percent: Math.max(percent, p?.percent ?? 0), startedAt: p?.startedAt ?? Date.now() })),
      );
      if (outcome.status === "done") {
        const applied = apply_transcription(stateRef.current, outcome.words);
        setState(applied.state);
        setRailTab("text");
        showToast(applied.toast);
      } else if (outcome.status === "failed") {
        toastRef.current.error(outcome.message);
      }
    } finally {
      if (mounted.current) {
        setTranscribing(false);
        setTranscribeProgress(null);
      }
    }
  }, [settings, activeModel, transcribeKey, setState, setRailTab, showToast, sound.latestPreview, watchMedia]);

  const onCreate = useCallback(() => {
    const path = stagedMedia;
    if (!path) return;
    setTranscribeOnLoad(settings.autoTranscribe ? path : null);
    setStagedMedia(null);
    void loadMedia(path);
  }, [stagedMedia, settings.autoTranscribe, loadMedia]);

  useEffect(() => {
    if (transcribeOnLoad === null || transcribeOnLoad !== state.videoPath || state.words.length > 0) return;
    setTranscribeOnLoad(null);
    if (state.videoInfo?.has_audio === false) return;
    if (settings.source !== "whisper" && transcribeKey.trim() === "") {
      toastRef.current.warning("Add an API key in Settings to transcribe, or switch to Local Whisper.");
      return;
    }
    void onTranscribe();
  }, [transcribeOnLoad, state.videoPath, state.words.length, state.videoInfo, settings.source, transcribeKey, onTranscribe]);

  // ---- export and subtitles ------------------------------------------------------------------

  // ---- keys ----------------------------------------------------------------------------------
  const dialogOpen = exportJob !== null || captionEditorOpen || sentenceEditorOpen || paletteOpen || shortcutsOpen;
  const openFind = useCallback(() => {
    setRailTab("text");
    setFindOpen(true);
  }, [setRailTab]);
  const onKeyAction = useCallback(
    (action: KeyAction) => {
      const s = stateRef.current;
      const duration = s.videoInfo?.duration ?? 0;
      switch (action.type) {
        case "palette":
          return setPaletteOpen(true);
        case "undo":
          return onUndo();
        case "redo":
          return onRedo();
        case "export":
          return void onExport();
        case "find":
          return openFind();
        case "save-subtitles":
          return void onExportSubtitles(action.format);
        case "save-now":
          return void saveNow();
        case "shortcuts":
          return setShortcutsOpen(true);
        case "play-pause":
          return onTogglePlay();
        case "seek":
          return onSeek(seek_by(s.currentTime, action.seconds, duration));
        case "frame":
          videoRef.current?.pause();
          return onSeek(edits.frame_step(s, action.frames));
        case "caption": {
          const to = edits.caption_nav(s, action.direction);
          if (!to) return;
          onSelectCaption(to.selectedCaption);
          return onSeek(to.currentTime);
        }
        case "go-to":
          return onSeek(action.where === "start" ? 0 : duration);
        case "clear-selection":
          return onSelectCaption(null);
        case "split":
          return onSplit();
        case "merge":
          return onMerge();
        case "hero":
          return edit((st) => edits.hero_at_playhead(st, action.add));
        case "line-break":
          return edit(edits.break_at_playhead);
        case "toggle-hearing":
          return setHearing((h) => (h === "enhanced" ? "original" : "enhanced"));
        case "delete":
          return onDelete();
      }
    },
    [onUndo, onRedo, onExport, openFind, onExportSubtitles, saveNow, onTogglePlay, onSeek, onSelectCaption, onSplit, onMerge, edit, onDelete],
  );
  useEditorKeys(
    isActive && !dialogOpen,
    { hasMedia, hasWords, exporting, transcribing, enhancedReady: cleanupPreview.ready !== null },
    onKeyAction,
  );

  // The palette's list exists only while it is open.
  const paletteList = useMemo(
    () =>
      paletteOpen
        ? palette_commands(
            {
              hasMedia,
              hasMediaPath: state.videoPath !== "",
              playing: isPlaying,
              hasDisplayedWords: hasWords,
              hasWords: state.words.length > 0,
              hasPristineWords: state.pristineWords !== null,
              hasSelection: state.selectedCaption !== null,
              transcribing,
              exporting,
              canUndo: history.canUndo,
              canRedo: history.canRedo,
              captionsShown: captionsEnabled,
              darkTheme: theme === "dark",
            },
            {
              onPlayPause: onTogglePlay,
              onLoadMedia: () => void onBrowse(),
              onTranscribe: () => void onTranscribe(),
              onExport: () => void onExport(),
              onExportSubtitles: (format) => void onExportSubtitles(format),
              onUndo,
              onRedo,
              onSplit,
              onMerge,
              onDelete,
              onFind: openFind,
              onEditAll: () => setCaptionEditorOpen(true),
              onEditSentences: () => setSentenceEditorOpen(true),
              onReset,
              onToggleCaptions: () => setCaptionsEnabled((shownNow) => !shownNow),
              onSaveNow: () => void saveNow(),
              onShowShortcuts: () => setShortcutsOpen(true),
              onOpenSettings,
              onToggleTheme,
              onRailTab: setRailTab,
              onStyleChange,
            },
          )
        : [],
    // Built when the palette opens; what it shows does not change while it is open.
    [paletteOpen], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const onStepClick = useCallback((step: EditorStepId) => setRailTab(step === "style" ? "text" : "media"), [setRailTab]);

  // ---- layout --------------------------------------------------------------------------------
  const topBar = (
    <TopBar
      projectName={projectName}
      onRename={onRename}
      saveState={saveState}
      savedAt={savedAt}
      status={status}
      isBusy={busy}
      hasMedia={hasMedia}
      wordCount={shown.length}
      canUndo={history.canUndo}
      canRedo={history.canRedo}
      onUndo={onUndo}
      onRedo={onRedo}
      onStepClick={onStepClick}
      canExport={canExport}
      isExporting={exporting}
      exportProgress={exportProgress}
      canExportSubtitles={hasWords}
      encoder={gpu.name}
      videoInfo={state.videoInfo}
      exportQuality={settings.exportQuality}
      exportFormat={settings.exportFormat}
      onExportQualityChange={(value) => updateSettings({ exportQuality: value })}
      onExportFormatChange={(value) => updateSettings({ exportFormat: value })}
      theme={theme}
      onToggleTheme={onToggleTheme}
      onBackToProjects={() => void onBackToProjects()}
      onOpenSettings={onOpenSettings}
      onOpenPalette={() => setPaletteOpen(true)}
      onOpenShortcuts={() => setShortcutsOpen(true)}
      onExport={() => void onExport()}
      onExportSubtitles={(format) => void onExportSubtitles(format)}
    />
  );

  const startScreen = !hasMedia && state.words.length === 0 && !loadingMedia;

  const mediaPanelProps = {
    videoInfo: state.videoInfo,
    onAudioFrameChange,
    onReframe,
    fileOver,
    keepFillers: state.keepFillers,
    onKeepFillersChange: (on: boolean) => setField("keepFillers", on),
    cleanTranscribe: state.cleanTranscribe,
    onCleanTranscribeChange: (on: boolean) => setField("cleanTranscribe", on),
    transcribeCleaning,
    transcribeProgress,
    isLoadingVideo: loadingMedia,
    isTranscribing: transcribing,
    language: state.language,
    onLanguageChange: (code: string) => setField("language", code),
    translateToEnglish: state.translateToEnglish,
    onTranslateToEnglishChange: (on: boolean) => setField("translateToEnglish", on),
    onTranscribe: () => void onTranscribe(),
    hasWords: state.words.length > 0,
    onOpenSettings,
  };

  // The left column shows the panel of the active rail tab.
  const leftPanel = (
    <aside className="lpanel" data-tab={railTab}>
      {railTab === "media" && <MediaPanel {...mediaPanelProps} onVideoLoad={(path) => void offerMedia(path)} />}
      {railTab === "text" && (
        <CaptionsPanel
          words={shown}
          style={state.style}
          currentTime={state.currentTime}
          language={state.language}
          scriptMode={state.scriptMode}
          captionsEnabled={captionsEnabled}
          onCaptionsEnabledChange={setCaptionsEnabled}
          onStyleChange={onStyleChange}
          onSeek={onSeek}
          onWordEdit={onWordEdit}
          onHeroWord={onHeroWord}
          onRowBreak={onRowBreak}
          selectedCaption={state.selectedCaption}
          onSelectCaption={onSelectCaption}
          delay={state.delay.value}
          delayScope={delayScope}
          onDelayScopeChange={onDelayScopeChange}
          onDelayPreview={onDelayPreview}
          onDelayCommit={onDelayCommit}
          canReset={state.pristineWords !== null}
          onReset={onReset}
          onRegenerate={() => void onTranscribe()}
          canRegenerate={state.videoPath !== ""}
          isTranscribing={transcribing}
          onOpenEditor={() => setSentenceEditorOpen(true)}
          onOpenCaptionEditor={() => setCaptionEditorOpen(true)}
          onClearLineStyle={onClearLineStyle}
          findOpen={findOpen}
          onFindOpenChange={setFindOpen}
          onReplaceAll={onReplaceAll}
        />
      )}
      {railTab === "audio" && (
        <AudioPanel
          videoInfo={state.videoInfo}
          words={shown}
          cuts={state.cuts}
          speech={speechScan.speech}
          isDetecting={speechScan.isDetecting}
          onDetectSpeech={() => void speechScan.onDetectSpeech()}
          onCutSilences={onCutSilences}
          onCutFillers={onCutFillers}
          onRemoveCuts={onRemoveCuts}
          onOpenMedia={() => setRailTab("media")}
          keepFillers={state.keepFillers}
          cleanup={state.audio}
          onCleanupChange={onCleanupChange}
          enhanceProgress={sound.progress}
          enhanceError={sound.error}
          onRetryEnhance={sound.onRetryEnhance}
          enhanceReady={sound.ready}
          hearing={hearing}
          onHearingChange={setHearing}
          swearCount={swears}
        />
      )}
      {railTab === "translate" && (
        <TranslatePanel
          onOpenMedia={() => setRailTab("media")}
          words={state.words}
          language={state.language}
          scriptMode={state.scriptMode}
          onScriptModeChange={(mode) => void languageOps.onScriptModeChange(mode)}
          isTransliterating={languageOps.converting}
          transliterateProgress={languageOps.convertProgress}
          isTranslating={languageOps.translating}
          translateProgress={languageOps.translateProgress}
          translationTargetLang={state.translationTargetLang}
          onTranslate={(target) => void languageOps.onTranslate(target)}
        />
      )}
    </aside>
  );

  return (
    <GestureProvider control={gestureControl}>
      <div className="app" data-project={projectId}>
        {topBar}
        {startScreen ? (
          <main className="editor editor--start">
            <div className="startcard">
              <MediaPanel
                {...mediaPanelProps}
                variant="start"
                onVideoLoad={setStagedMedia}
                stagedMedia={stagedMedia}
                onClearStaged={() => setStagedMedia(null)}
                onCreate={onCreate}
              />
            </div>
          </main>
        ) : (
          <>
            <main className="editor">
              <Rail active={railTab} onChange={setRailTab} lockedTabs={state.words.length === 0 ? ["translate"] : []} />
              {leftPanel}
              <Slot name="stage" className="stage-slot">
                <Stage
                  videoInfo={state.videoInfo}
                  words={shown}
                  style={state.style}
                  showCaptions={captionsEnabled}
                  onShowCaptionsChange={setCaptionsEnabled}
                  seekTime={seekTime}
                  onSeekComplete={onSeekComplete}
                  onTimeUpdate={onTimeUpdate}
                  onStyleChange={onStyleChange}
                  onCaptionDrag={onCaptionDrag}
                  onVideoRef={onVideoRef}
                  onPlayingChange={onPlayingChange}
                  isLoading={loadingMedia}
                  onBrowse={() => void onBrowse()}
                  fileOver={fileOver}
                  onReframe={onReframe}
                  cuts={state.cuts}
                  enhancedAudio={hearing === "enhanced" ? cleanupPreview.ready : null}
                  bleeps={bleeps}
                  active={isActive}
                />
              </Slot>
              <aside className="rpanel">
                <TemplatePanel
                  style={state.style}
                  onStyleChange={onStyleChange}
                  selectedCaption={selectedLine ? state.selectedCaption : null}
                  selectedLine={selectedLine}
                  target={styleTarget}
                  onTargetChange={setStyleTarget}
                  onLineStyle={onLineStyle}
                  onClearLineStyle={onClearLineStyle}
                  onResetLinePosition={onResetLinePosition}
                  onDeselect={onDeselect}
                  active={isActive}
                />
              </aside>
            </main>
            <Timeline
              videoInfo={state.videoInfo}
              words={shown}
              style={state.style}
              currentTime={state.currentTime}
              isPlaying={isPlaying}
              onSeek={onSeek}
              onTogglePlay={onTogglePlay}
              onBeginEdit={onBeginEdit}
              onWordsChange={onWordsChange}
              selectedCaption={state.selectedCaption}
              onSelectCaption={onSelectCaption}
              cuts={state.cuts}
              cleanedAudio={cleanupPreview.ready}
              bleeps={bleeps}
              targetCaption={targetCaption >= 0 ? targetCaption : null}
              canMerge={targetCaption >= 0 && targetCaption < captions.length - 1}
              onSplit={onSplit}
              onMerge={onMerge}
              onDelete={onDelete}
              onHeroWord={onHeroWord}
              onRowBreak={onRowBreak}
              onMergeCaption={onMergeCaption}
              onDeleteCaption={onDeleteCaption}
              captionsVisible={captionsEnabled}
              onCaptionsVisibleChange={setCaptionsEnabled}
            />
          </>
        )}
        {captionEditorOpen && (
          <CaptionEditor
            captions={captions}
            rtl={state.style.rtl}
            currentTime={state.currentTime}
            onSeek={onSeek}
            onApply={onApplyCaptionLines}
            onClose={() => setCaptionEditorOpen(false)}
          />
        )}
        {sentenceEditorOpen && (
          <SentenceEditor
            words={shown}
            originalWords={state.words}
            translatedSentences={state.translatedSentences}
            currentTime={state.currentTime}
            onSeek={onSeek}
            onSentenceEdit={onSentenceEdit}
            hasTranslation={state.translatedWords.length > 0}
            onClose={() => setSentenceEditorOpen(false)}
          />
        )}
        {paletteOpen && <CommandPalette commands={paletteList} onClose={() => setPaletteOpen(false)} />}
        {shortcutsOpen && <KeyboardShortcuts onClose={() => setShortcutsOpen(false)} />}
        {exportJob && (
          <ExportDialog
            record={exportJob}
            percent={exportProgress}
            onCancel={exportRun.cancel}
            onRetry={() => void runExport(exportJob.outputPath)}
            onClose={exportRun.closeDialog}
          />
        )}
      </div>
    </GestureProvider>
  );
}
