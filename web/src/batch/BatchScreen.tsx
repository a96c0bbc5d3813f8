// The batch screen: a seven-step wizard over one set of batch settings, a preview that proofs one
// file, and the results view that follows the run. The run itself lives in `useBatch`.
import "./batch.css";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../bridge";
import { openDialog } from "../bridge/desktop";
import { as_error } from "../export";
import { useFonts } from "../fonts/fonts";
import { read_favorites, load_user_presets, toggle_favorite } from "../editor/panels/templates/presets";
import { read_safe_zone_id } from "../editor/stage/safe_zones";
import { Stage } from "../editor/stage/Stage";
import { TemplateCard } from "../editor/panels/templates/TemplateCard";
import type { VideoInfo } from "../project/document";
import { CAPTION_TEMPLATES, type CaptionTemplate } from "../render/templates/templates";
import { useConfirm } from "../shell/confirm";
import { read_storage } from "../shell/settings/storage";
import { Icon } from "../shell/Icon";
import { media_file_filters } from "../shell/media";
import type { BatchScreenProps } from "../shell/screen_props";
import { useToast } from "../shell/toast";
import { useFileDrop } from "../shell/useFileDrop";
import { useShownChanges } from "../shell/useShownChanges";
import { CaptionsStep, PreviewStep, type PreviewState, type TemplateChoice } from "./BatchCaptions";
import { ResultsView, ReviewStep } from "./BatchResults";
import { AudioStep, FilesStep, OutputStep, TranscribeStep } from "./BatchSteps";
import { batch_bleeps, batch_style, batch_video_info } from "./pipeline";
import { safe_zone_warnings } from "./safe_check";
import type { BatchFile } from "./runner";
import { useBatch, type BatchServices } from "./useBatch";
import {
  batch_cleans,
  BATCH_STEPS,
  can_open_step,
  count_of,
  files_with_sound,
  footer_text,
  header_subtitle,
  previewed_count,
  review_blocks,
  step_index,
  usable_files,
  type BatchStep,
} from "./wizard";

const DIALOG_FAILED = "Could not open the file dialog: ";

/** A 2D context to measure captions with; null where the page has none. */
function measuring_context(): CanvasRenderingContext2D | null {
  try {
    return document.createElement("canvas").getContext("2d");
  } catch {
    return null;
  }
}

/** The safe-zone profile chosen in the editor. */
const stored_zone_id = () => read_safe_zone_id({ getItem: read_storage });

/** The user's presets followed by the built-in templates. */
function batch_templates(): CaptionTemplate[] {
  return [...load_user_presets(), ...CAPTION_TEMPLATES];
}

export function BatchScreen({
  isActive,
  onExit,
  onOpenProject,
  onOpenSettings,
  onRunningChange,
  services,
}: BatchScreenProps & { services?: BatchServices }) {
  const [templates, setTemplates] = useState(batch_templates);
  // The template samples and the preview draw with the registered font files, which would otherwise
  // be there only once the editor had been opened.
  useFonts();
  const batch = useBatch(templates, services);
  const { settings, updateSettings, files, run } = batch;
  const toast = useToast();
  const confirm = useConfirm();

  const [step, setStep] = useState<BatchStep>("files");
  const [showResults, setShowResults] = useState(false);
  const [preview, setPreview] = useState<PreviewState>({ fileId: null, status: null });
  const [favorites, setFavorites] = useState<string[]>(read_favorites);
  const [showCaptions, setShowCaptions] = useState(true);
  const [now, setNow] = useState(() => Date.now());
  const mounted = useRef(true);
  const previewVideo = useRef<HTMLVideoElement | null>(null);
  const measureCtx = useMemo(measuring_context, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // A hidden screen (the user went to another page) stops the preview's playback. Back on show,
  // the presets and favourites are read again: the editor may have changed them meanwhile.
  useShownChanges(isActive, {
    onHide: () => previewVideo.current?.pause(),
    onShowAgain: () => {
      setTemplates(batch_templates());
      setFavorites(read_favorites());
    },
  });

  const report = useRef(onRunningChange);
  report.current = onRunningChange;
  useEffect(() => report.current(run.running), [run.running]);
  useEffect(() => () => report.current(false), []);

  // A run (start, retry or continue) always shows its results.
  useEffect(() => {
    if (!run.running) return;
    setStep("review");
    setShowResults(true);
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [run.running]);

  const usable = usable_files(files);
  const withSound = files_with_sound(files);
  const resultsShown = showResults && step === "review";
  // Only the screen on show takes drops: a hidden one would add files dropped on another page.
  const dropping = isActive && step === "files" && !run.running;
  const hovering = useFileDrop(dropping, batch.addPaths);

  const addFiles = async () => {
    try {
      const picked = await openDialog({ multiple: true, filters: media_file_filters });
      if (picked && picked.length > 0) batch.addPaths(picked);
    } catch (e) {
      toast.error(DIALOG_FAILED + as_error(e).message);
    }
  };

  const chooseFolder = async () => {
    try {
      const folder = await openDialog({ directory: true });
      if (typeof folder === "string" && folder !== "") updateSettings({ folder });
    } catch (e) {
      toast.error(DIALOG_FAILED + as_error(e).message);
    }
  };

  const leave = async () => {
    if (run.running) {
      const stop = await confirm({
        title: "Cancel the batch?",
        message: "The file being worked on stops and its partial export is removed. Finished files stay.",
        confirmLabel: "Cancel batch",
        cancelLabel: "Keep running",
        variant: "danger",
      });
      if (!stop) return;
      batch.cancel();
    }
    onExit();
  };

  const runPreview = useCallback(
    async (id: string) => {
      setPreview({ fileId: id, status: "transcribing" });
      try {
        await batch.preview(id, (status) => mounted.current && setPreview((p) => ({ ...p, status })));
        if (mounted.current) setPreview({ fileId: id, status: null });
      } catch (e) {
        if (!mounted.current) return;
        setPreview({ fileId: id, status: null });
        toast.warning(as_error(e).message);
      }
    },
    [batch.preview, toast],
  );

  const choice: TemplateChoice = {
    templates,
    favorites,
    renderCard: (template, applied, onApply) => (
      <TemplateCard
        // A user preset may carry a built-in template's name.
        key={`${template.category}/${template.name}`}
        preset={template}
        isFavorite={favorites.includes(template.name)}
        isApplied={applied}
        onApply={onApply}
        onToggleFavorite={() => setFavorites(toggle_favorite(template.name))}
      />
    ),
  };

  // The editor's stage with the batch's frame, words and style; nothing on it edits.
  const player = (file: BatchFile) => {
    const transcript = file.transcript;
    if (!transcript || !file.info) return null;
    const info = batch_video_info(file.info as VideoInfo, settings);
    return (
      <Stage
        videoInfo={info}
        words={transcript.words}
        style={batch_style(settings, templates)}
        showCaptions={showCaptions}
        onShowCaptionsChange={setShowCaptions}
        cuts={transcript.cuts}
        enhancedAudio={transcript.audioFile}
        bleeps={batch_bleeps(transcript.words, info, settings)}
        active={isActive}
        onVideoRef={(video) => {
          previewVideo.current = video;
        }}
      />
    );
  };

  // Measuring every caption of a long transcript takes a while: only on the review step, and only
  // again when the files, the settings or the templates change.
  const onReview = step === "review" && !resultsShown;
  const zoneWarnings = useMemo(
    () => (onReview && measureCtx ? safe_zone_warnings(measureCtx, files, settings, templates, stored_zone_id()) : []),
    [onReview, measureCtx, files, settings, templates],
  );

  const current = step_index(step);
  const next = BATCH_STEPS[current + 1];
  const runFiles = files.filter((f) => run.runIds.includes(f.id));
  const started = run.startedAt?.getTime() ?? now;
  const elapsed = Math.max(0, ((run.running ? now : (run.finishedAt?.getTime() ?? now)) - started) / 1000);

  const body = () => {
    if (resultsShown)
      return (
        <ResultsView
          files={runFiles}
          running={run.running}
          cancelled={run.cancelled}
          elapsed={elapsed}
          cleans={batch_cleans(settings)}
          actions={{
            onRetry: (ids) => void batch.retry(ids),
            onShow: (path) => void invoke("reveal_export", { path }).catch(() => {}),
            onOpenProject,
            onBackToSettings: () => setShowResults(false),
            onNewBatch: () => {
              batch.clearFiles();
              setShowResults(false);
              setPreview({ fileId: null, status: null });
              setStep("files");
            },
          }}
        />
      );
    switch (step) {
      case "files":
        return <FilesStep files={files} hovering={hovering} onAdd={addFiles} onRemove={batch.removeFile} onClear={batch.clearFiles} />;
      case "transcribe":
        return (
          <TranscribeStep
            settings={settings}
            update={updateSettings}
            files={files}
            engine={batch.engine}
            missingKey={batch.missingKey !== null}
            onOpenSettings={onOpenSettings}
          />
        );
      case "captions":
        return <CaptionsStep settings={settings} update={updateSettings} choice={choice} />;
      case "audio":
        return <AudioStep settings={settings} update={updateSettings} files={files} />;
      case "output":
        return <OutputStep settings={settings} update={updateSettings} files={files} onChooseFolder={chooseFolder} />;
      case "preview":
        return (
          <PreviewStep
            files={withSound}
            settings={settings}
            update={updateSettings}
            choice={choice}
            preview={preview}
            cacheKey={batch.cacheKey}
            missingKey={batch.missingKey !== null}
            onChooseFile={(fileId) => setPreview({ fileId, status: null })}
            onRun={(id) => void runPreview(id)}
            renderPlayer={player}
          />
        );
      case "review":
        return (
          <ReviewStep
            blocks={review_blocks(files, settings, batch.engine, templates)}
            previewed={previewed_count(files, batch.cacheKey)}
            warnings={zoneWarnings}
            onEdit={setStep}
          />
        );
    }
  };

  return (
    <div className="batch-screen">
      <header className="batch-header">
        <button type="button" className="btn ghost" onClick={() => void leave()}>
          <Icon name="back" size={16} />
          Projects
        </button>
        <div className="batch-title">
          <h1>Batch</h1>
          <span>{header_subtitle(files)}</span>
        </div>
        {run.running && (
          <button type="button" className="btn danger-soft" onClick={batch.cancel}>
            Cancel batch
          </button>
        )}
      </header>
      <div className="batch-layout">
        <nav className="batch-rail" aria-label="Batch steps">
          {BATCH_STEPS.map((s, i) => (
            <button
              key={s.id}
              type="button"
              className={`batch-rail-step${s.id === step ? " active" : ""}`}
              aria-current={s.id === step ? "step" : undefined}
              disabled={!can_open_step(s.id, step, run.running, usable.length)}
              onClick={() => setStep(s.id)}
            >
              <span className="batch-rail-number">{i < current ? <Icon name="check" size={12} /> : i + 1}</span>
              <span className="batch-rail-text">
                <span className="batch-rail-label">{s.label}</span>
                <span className="batch-rail-hint">{s.hint}</span>
              </span>
            </button>
          ))}
        </nav>
        <main className="batch-body">{body()}</main>
      </div>
      {!run.running && !resultsShown && (
        <footer className="batch-footer">
          <span className="note">{footer_text(step, usable.length)}</span>
          <div className="batch-footer-actions">
            {current > 0 && (
              <button type="button" className="btn outline" onClick={() => setStep(BATCH_STEPS[current - 1].id)}>
                Back
              </button>
            )}
            {step === "review" ? (
              <button type="button" className="btn accent" disabled={withSound.length === 0} onClick={() => void batch.start()}>
                {`Start batch · ${count_of(withSound.length, "file")}`}
              </button>
            ) : (
              <button
                type="button"
                className="btn accent"
                disabled={step === "files" && usable.length === 0}
                onClick={() => setStep(next.id)}
              >
                {`Next: ${next.label}`}
              </button>
            )}
          </div>
        </footer>
      )}
    </div>
  );
}
