import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { invoke, listen } from "../bridge";
import { getVersion } from "../bridge/desktop";
import { EXPORT_QUALITIES as export_quality_options } from "../export/options";
import { parse_vocabulary, vocabulary_budget } from "../export/vocabulary";
import { format_bytes } from "../project/format";
import { Icon } from "../shell/Icon";
import { SearchField, SegmentedControl, Toggle } from "../shell/controls";
import { useConfirm } from "../shell/confirm";
import { language_options } from "../shell/languages";
import { useSettings } from "../shell/settings/SettingsProvider";
import {
  deepgram_model_options,
  groq_model_options,
  key_provider_ids,
  llm_provider_ids,
  llm_providers,
  local_model_options,
  openai_model_options,
  key_providers,
  type KeyProviderId,
  type LlmProviderId,
  type ModelOption,
} from "../shell/settings/settings_tables";
import { useToast } from "../shell/toast";
import type { SettingsPageProps } from "../shell/screen_props";
import { useProjects } from "../project/ProjectsProvider";
import { KeyRow } from "./KeyEntry";
import { filter_sections, model_note, offline_description, vocabulary_note_text } from "./settings_logic";

export interface ModelInfo {
  name: string;
  display_name: string;
  size_mb: number;
  is_installed: boolean;
  file_size_bytes: number | null;
  download_url: string;
}

interface ProjectsStats {
  directory: string;
  project_count: number;
  size_bytes: number;
}

export const settings_sections = [
  { id: "transcription", label: "Transcription", icon: "cpu", title: "Transcription" },
  { id: "ai", label: "AI model", icon: "wand", title: "AI model" },
  { id: "keys", label: "API keys", icon: "key", title: "API keys" },
  { id: "offline", label: "Offline models", icon: "download", title: "Offline models" },
  { id: "defaults", label: "Defaults", icon: "sliders", title: "New project defaults" },
  { id: "projects", label: "Projects", icon: "folder", title: "Projects & storage" },
  { id: "appearance", label: "Appearance", icon: "palette", title: "Appearance" },
  { id: "privacy", label: "Privacy", icon: "shield", title: "Privacy" },
  { id: "about", label: "About", icon: "info", title: "About" },
];

function error_text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function useScrollSpy(ids: string[]) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [active, setActive] = useState(ids[0]);
  useEffect(() => {
    const area = scrollRef.current;
    if (!area) return;
    const update = () => {
      const top = area.getBoundingClientRect().top;
      let current = ids[0];
      for (const id of ids) {
        const card = area.querySelector(`#section-${id}`);
        if (card && card.getBoundingClientRect().top - top <= 80) current = id;
      }
      if (area.scrollTop > 0 && area.scrollTop + area.clientHeight >= area.scrollHeight - 4) current = ids[ids.length - 1];
      setActive(current);
    };
    update();
    area.addEventListener("scroll", update, { passive: true });
    return () => area.removeEventListener("scroll", update);
  }, [ids]);
  const jumpTo = useCallback((id: string) => {
    const area = scrollRef.current;
    const card = area?.querySelector(`#section-${id}`);
    if (!area || !card) return;
    const offset = card.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop - 20;
    area.scrollTo?.({ top: offset, behavior: "smooth" });
  }, []);
  return { scrollRef, active, jumpTo };
}

function SettingsSection(props: { id: string; title: string; description?: ReactNode; action?: ReactNode; children?: ReactNode }) {
  return (
    <section className="settings-section" id={`section-${props.id}`}>
      <header className="settings-section-head">
        <div>
          <h2>{props.title}</h2>
          {props.description && <p className="note">{props.description}</p>}
        </div>
        {props.action}
      </header>
      {props.children}
    </section>
  );
}

function SettingsRow(props: { title: string; description?: ReactNode; children?: ReactNode; full?: boolean }) {
  return (
    <div className={props.full ? "settings-row full" : "settings-row"}>
      <div className="settings-row-text">
        <div className="settings-row-title">{props.title}</div>
        {props.description && <div className="note">{props.description}</div>}
      </div>
      <div className="settings-row-control">{props.children}</div>
    </div>
  );
}

function ModelSelect({ models, value, onChange }: { models: ModelOption[]; value: string; onChange: (v: string) => void }) {
  return (
    <select className="field" value={value} onChange={(e) => onChange(e.target.value)}>
      {models.map((m) => (
        <option key={m.value} value={m.value}>
          {m.label}
        </option>
      ))}
    </select>
  );
}

const OTHER = "__other__";

export function LlmModelSelect({ models, value, onChange }: { models: ModelOption[]; value: string; onChange: (v: string) => void }) {
  const listed = models.some((m) => m.value === value);
  const [custom, setCustom] = useState(!listed);
  useEffect(() => {
    if (!models.some((m) => m.value === value)) setCustom(true);
  }, [models, value]);
  return (
    <div className="llm-model-select">
      <select
        className="field"
        value={custom ? OTHER : value}
        onChange={(e) => {
          if (e.target.value === OTHER) setCustom(true);
          else {
            setCustom(false);
            onChange(e.target.value);
          }
        }}
      >
        {models.map((m) => (
          <option key={m.value} value={m.value}>
            {m.label}
          </option>
        ))}
        <option value={OTHER}>Other model ID…</option>
      </select>
      {custom && (
        <input
          className="field mono"
          spellCheck={false}
          placeholder="Exact model ID, e.g. gpt-6-luna"
          value={value}
          aria-label="Model ID"
          onChange={(e) => onChange(e.target.value.trim())}
        />
      )}
    </div>
  );
}

function KeyStatus({ provider, onAdd }: { provider: KeyProviderId; onAdd: () => void }) {
  const { hasKey } = useSettings();
  const label = key_providers[provider].label;
  if (hasKey(provider)) {
    return (
      <span className="key-status ok">
        <span className="dot" /> Uses your {label} key
      </span>
    );
  }
  return (
    <span className="key-status warn">
      <Icon name="alert" size={12} /> No {label} key yet —{" "}
      <button type="button" className="link-btn" onClick={onAdd}>
        add one
      </button>
    </span>
  );
}

function VocabularyNote({ text }: { text: string }) {
  const terms = parse_vocabulary(text);
  const { used, dropped } = vocabulary_budget(terms);
  return <div className="note">{vocabulary_note_text(terms.length, used.length, dropped)}</div>;
}

export function SettingsPage({ theme, onToggleTheme, onOpenSetupGuide }: SettingsPageProps) {
  const { settings, updateSettings, resetSettings } = useSettings();
  const { projects, reload } = useProjects();
  const toast = useToast();
  const confirm = useConfirm();
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [modelsDir, setModelsDir] = useState("");
  const [downloading, setDownloading] = useState<string | null>(null);
  const [percent, setPercent] = useState<Record<string, number>>({});
  const [stats, setStats] = useState<ProjectsStats | null>(null);
  const [reporting, setReporting] = useState(true);
  const [version, setVersion] = useState("");
  const [filter, setFilter] = useState("");
  const [nothing, setNothing] = useState(false);
  const { scrollRef, active, jumpTo } = useScrollSpy(settings_sections.map((s) => s.id));

  const readModels = useCallback(async () => {
    try {
      setModels(await invoke<ModelInfo[]>("get_installed_models"));
    } catch (failure) {
      console.error("Failed to load models:", failure);
    }
  }, []);

  useEffect(() => {
    void readModels();
    invoke<string>("get_models_directory").then(setModelsDir, () => setModelsDir(""));
    invoke<ProjectsStats>("get_projects_stats").then(setStats, () => setStats(null));
    invoke<boolean>("get_usage_reporting").then(setReporting, () => {});
    getVersion().then(setVersion, () => setVersion(""));
    let stop: (() => void) | null = null;
    let live = true;
    listen<{ model: string; progress: number }>("model-download-progress", ({ payload }) => {
      setPercent((map) => ({ ...map, [payload.model]: payload.progress }));
    }).then((un) => (live ? (stop = un) : un()));
    return () => {
      live = false;
      stop?.();
    };
  }, [readModels]);

  // Filter over the rendered page: sections and rows whose text holds the query.
  useLayoutEffect(() => {
    const area = scrollRef.current;
    if (!area) return;
    const cards = Array.from(area.querySelectorAll<HTMLElement>(".settings-section"));
    const shape = cards.map((card) => ({
      header: card.querySelector(".settings-section-head")?.textContent ?? "",
      rows: Array.from(card.querySelectorAll<HTMLElement>(".settings-row")).map((r) => r.textContent ?? ""),
    }));
    const verdict = filter_sections(shape, filter);
    cards.forEach((card, i) => {
      const rows = Array.from(card.querySelectorAll<HTMLElement>(".settings-row"));
      card.hidden = verdict[i] === null;
      rows.forEach((row, j) => (row.hidden = verdict[i] !== null && !verdict[i]!.includes(j)));
    });
    setNothing(filter.trim() !== "" && verdict.every((v) => v === null));
  }, [filter, scrollRef]);

  const download = async (name: string) => {
    setDownloading(name);
    setPercent((map) => ({ ...map, [name]: 0 }));
    try {
      await invoke("download_whisper_model", { modelName: name });
      await readModels();
      toast.success(`Model ${name} downloaded`);
    } catch (failure) {
      toast.error(`Download failed: ${error_text(failure)}`);
    } finally {
      setDownloading(null);
      setPercent(({ [name]: _gone, ...rest }) => rest);
    }
  };

  const remove = async (name: string) => {
    const ok = await confirm({
      title: "Delete model",
      message: `Delete the ${name} model? You'll need to download it again to use it.`,
      confirmLabel: "Delete",
      variant: "danger",
    });
    if (!ok) return;
    try {
      await invoke("delete_whisper_model", { modelName: name });
      await readModels();
      toast.success(`Model ${name} deleted`);
    } catch (failure) {
      toast.error(`Delete failed: ${error_text(failure)}`);
    }
  };

  const switchReporting = async (enabled: boolean) => {
    setReporting(enabled);
    try {
      await invoke("set_usage_reporting", { enabled });
      toast.info(enabled ? "Usage counts will be shared" : "Usage counts will not be shared");
    } catch (failure) {
      setReporting(!enabled);
      toast.error(`Could not save: ${error_text(failure)}`);
    }
  };

  const reset = async () => {
    const ok = await confirm({
      title: "Reset settings?",
      message:
        "Engines, models and defaults go back to how they shipped. Your API keys and projects are not touched.",
      confirmLabel: "Reset settings",
      variant: "danger",
    });
    if (!ok) return;
    resetSettings();
    toast.info("Settings reset");
  };

  const refreshLibrary = async () => {
    await reload();
    invoke<ProjectsStats>("get_projects_stats").then(setStats, () => {});
    toast.info("Project library refreshed");
  };

  const cloud = settings.source === "groq" || settings.source === "openai" || settings.source === "deepgram";
  const cloudModels: Record<string, { list: ModelOption[]; key: "groqModel" | "openaiModel" | "deepgramModel" }> = {
    groq: { list: groq_model_options, key: "groqModel" },
    openai: { list: openai_model_options, key: "openaiModel" },
    deepgram: { list: deepgram_model_options, key: "deepgramModel" },
  };
  const llmProvider = (llm_provider_ids as string[]).includes(settings.llmProvider)
    ? (settings.llmProvider as LlmProviderId)
    : "groq";
  const llmValue = settings.llmModels[llmProvider] ?? "";
  const installed = models.filter((m) => m.is_installed).length;
  const words = projects.reduce((sum, p) => sum + (Number(p.meta.wordCount) || 0), 0);
  const quality = export_quality_options.find((q) => q.value === settings.exportQuality);

  return (
    <section className="page settings-page">
      <header className="page-header">
        <div>
          <h1 className="page-title">Settings</h1>
          <p className="page-lead">Engines, models and defaults — set once, used by every project.</p>
        </div>
        <div className="page-actions">
          <SearchField value={filter} onChange={setFilter} placeholder="Search settings…" label="Search settings" width={220} />
          <button type="button" className="btn outline" onClick={onOpenSetupGuide}>
            <Icon name="spark" size={14} /> Setup guide
          </button>
          <button type="button" className="btn outline" onClick={() => void reset()}>
            <Icon name="reset" size={14} /> Reset to defaults
          </button>
        </div>
      </header>
      <div className="settings-scroll" ref={scrollRef}>
        <div className="settings-grid">
          <nav className="section-nav" aria-label="Settings sections">
            {settings_sections.map((s) => (
              <button
                key={s.id}
                type="button"
                className={active === s.id ? "section-nav-item active" : "section-nav-item"}
                onClick={() => jumpTo(s.id)}
              >
                <Icon name={s.icon} size={14} /> {s.label}
              </button>
            ))}
          </nav>
          <div className="settings-column">
            {nothing && (
              <div className="empty-state">
                <Icon name="search" size={20} />
                <h2>No settings match “{filter}”</h2>
                <p>Try a shorter word, such as “key”, “model” or “export”.</p>
              </div>
            )}
            <SettingsSection
              id="transcription"
              title="Transcription"
              description="Turns speech into timed words. Cloud engines are fast; local Whisper works offline."
            >
              <SettingsRow title="Engine" description="Where the audio is transcribed">
                <SegmentedControl
                  stretch
                  value={settings.source}
                  options={[
                    { value: "groq", label: "Groq" },
                    { value: "openai", label: "OpenAI" },
                    { value: "deepgram", label: "Deepgram" },
                    { value: "whisper", label: "Local Whisper" },
                  ]}
                  onChange={(source) => updateSettings({ source })}
                />
              </SettingsRow>
              {cloud ? (
                <SettingsRow
                  title="Model"
                  description={<KeyStatus provider={settings.source as KeyProviderId} onAdd={() => jumpTo("keys")} />}
                >
                  <ModelSelect
                    models={cloudModels[settings.source].list}
                    value={String(settings[cloudModels[settings.source].key])}
                    onChange={(v) => updateSettings({ [cloudModels[settings.source].key]: v })}
                  />
                  <div className="note">
                    {settings.source === "openai"
                      ? "The only OpenAI model with word timings, which captions need. OpenAI retires it on 26 Feb 2027 — Groq keeps Whisper available."
                      : model_note(cloudModels[settings.source].list, String(settings[cloudModels[settings.source].key]))}
                  </div>
                </SettingsRow>
              ) : (
                <SettingsRow
                  title="Model"
                  description={
                    <>
                      Bigger is slower but more accurate. For more than one language, use Large V3 Turbo.{" "}
                      <button type="button" className="link-btn" onClick={() => jumpTo("offline")}>
                        Manage downloads
                      </button>
                    </>
                  }
                >
                  <ModelSelect
                    models={local_model_options}
                    value={settings.whisperModel}
                    onChange={(whisperModel) => updateSettings({ whisperModel })}
                  />
                  <div className="note">{model_note(local_model_options, settings.whisperModel)}</div>
                </SettingsRow>
              )}
              <SettingsRow
                title="Names and terms"
                description="Spellings to get right: people, brands, products, jargon. One per line. Every engine is given them before it listens."
              >
                <textarea
                  className="field textarea"
                  rows={5}
                  spellCheck={false}
                  aria-label="Names and terms"
                  placeholder={"Priya Raman\nLirvane\nWhisper Large V3"}
                  value={settings.vocabulary}
                  onChange={(e) => updateSettings({ vocabulary: e.target.value })}
                />
                <VocabularyNote text={settings.vocabulary} />
              </SettingsRow>
            </SettingsSection>

            <SettingsSection
              id="ai"
              title="AI model"
              description="Runs translation and script conversion (Hinglish, Roman Urdu…). Independent of the transcription engine."
            >
              <SettingsRow title="Provider" description="Who runs the language model">
                <SegmentedControl
                  stretch
                  value={settings.llmProvider}
                  options={llm_provider_ids.map((id) => ({ value: id, label: llm_providers[id].label }))}
                  onChange={(llmProvider) => updateSettings({ llmProvider })}
                />
              </SettingsRow>
              <SettingsRow title="Model" description={<KeyStatus provider={llmProvider} onAdd={() => jumpTo("keys")} />}>
                <LlmModelSelect
                  key={llmProvider}
                  models={llm_providers[llmProvider].llmModels}
                  value={llmValue}
                  onChange={(v) => updateSettings({ llmModels: { ...settings.llmModels, [llmProvider]: v } })}
                />
                <div className="note">{model_note(llm_providers[llmProvider].llmModels, llmValue)}</div>
              </SettingsRow>
            </SettingsSection>

            <SettingsSection id="keys" title="API keys" description="Stored on this machine only and never written into project files.">
              {key_provider_ids.map((p) => (
                <SettingsRow key={p} title={key_providers[p].label} full>
                  <KeyRow provider={p} />
                </SettingsRow>
              ))}
            </SettingsSection>

            <SettingsSection
              id="offline"
              title="Offline models"
              description={offline_description(installed, models.length)}
              action={
                <button type="button" className="btn sm outline" onClick={() => void readModels()}>
                  <Icon name="reset" size={12} /> Refresh
                </button>
              }
            >
              {models.length === 0 ? (
                <div className="note">Reading the model folder…</div>
              ) : (
                models.map((m) => (
                  <SettingsRow
                    key={m.name}
                    title={m.display_name}
                    description={
                      <>
                        <span className="model-tags">
                          {m.is_installed && <span className="tag ok">Installed</span>}
                          {m.name === "base" && <span className="tag">Default</span>}
                          {m.name === "large-v3-turbo" && <span className="tag">Recommended for multi-language</span>}
                          {settings.source === "whisper" && settings.whisperModel === m.name && (
                            <span className="tag ok">In use</span>
                          )}
                        </span>
                        <span>
                          {m.is_installed && m.file_size_bytes != null
                            ? format_bytes(m.file_size_bytes)
                            : `${m.size_mb} MB download`}
                        </span>
                        {downloading === m.name && (
                          <span className="progress">
                            <span style={{ width: `${percent[m.name] ?? 0}%` }} />
                          </span>
                        )}
                      </>
                    }
                  >
                    {m.is_installed ? (
                      <button type="button" className="btn danger-soft sm" onClick={() => void remove(m.name)}>
                        Delete
                      </button>
                    ) : (
                      <button
                        type="button"
                        className="btn sm outline"
                        disabled={downloading !== null}
                        onClick={() => void download(m.name)}
                      >
                        {downloading === m.name ? `${percent[m.name] ?? 0}%` : "Download"}
                      </button>
                    )}
                  </SettingsRow>
                ))
              )}
              {modelsDir && (
                <div className="note path" title={modelsDir}>
                  <Icon name="folder" size={12} /> {modelsDir}
                </div>
              )}
            </SettingsSection>

            <SettingsSection
              id="defaults"
              title="New project defaults"
              description="What a fresh project starts with. Existing projects keep their own settings."
            >
              <SettingsRow title="Spoken language" description="Auto detect works well for most clips">
                <select
                  className="field"
                  value={settings.defaultLanguage}
                  onChange={(e) => updateSettings({ defaultLanguage: e.target.value })}
                >
                  {language_options.map((o) => (
                    <option key={o.value} value={o.value}>
                      {o.label}
                    </option>
                  ))}
                </select>
              </SettingsRow>
              <SettingsRow
                title="Export resolution"
                description="Names the short side: 1080p is 1920×1080 landscape or 1080×1920 vertical. Changeable per export."
              >
                <select
                  className="field"
                  value={settings.exportQuality}
                  onChange={(e) => updateSettings({ exportQuality: e.target.value })}
                >
                  {export_quality_options.map((q) => (
                    <option key={q.value} value={q.value}>
                      {q.label}
                    </option>
                  ))}
                </select>
                {quality && <div className="note">{quality.note}</div>}
              </SettingsRow>
            </SettingsSection>

            <SettingsSection
              id="projects"
              title="Projects & storage"
              description="Projects hold your transcript, timings and styling — never a copy of the video."
            >
              <SettingsRow
                title="Autosave"
                description="Write changes a moment after every edit. Off: save with Ctrl+S or by leaving the editor."
              >
                <Toggle checked={settings.autosave} label="Autosave" onChange={(autosave) => updateSettings({ autosave })} />
              </SettingsRow>
              <div className="settings-row full">
                <div className="storage-figures">
                  <div>
                    <span className="note">Projects</span>
                    <strong>{(stats ? stats.project_count : projects.length).toLocaleString()}</strong>
                  </div>
                  <div>
                    <span className="note">On disk</span>
                    <strong>{format_bytes(stats ? stats.size_bytes : 0)}</strong>
                  </div>
                  <div>
                    <span className="note">Words saved</span>
                    <strong>{words.toLocaleString()}</strong>
                  </div>
                </div>
                <div className="storage-actions">
                  <button
                    type="button"
                    className="btn outline sm"
                    onClick={() =>
                      invoke("reveal_projects_dir").catch((failure) =>
                        toast.error(`Could not open the folder: ${error_text(failure)}`),
                      )
                    }
                  >
                    <Icon name="external" size={12} /> Open projects folder
                  </button>
                  <button type="button" className="btn outline sm" onClick={() => void refreshLibrary()}>
                    <Icon name="reset" size={12} /> Refresh library
                  </button>
                </div>
                {stats && (
                  <div className="note path">
                    <Icon name="folder" size={12} /> {stats.directory}
                  </div>
                )}
              </div>
            </SettingsSection>

            <SettingsSection id="appearance" title="Appearance" description="Applies everywhere in the app.">
              <SettingsRow title="Dark theme" description="Easier on the eyes when you are grading footage">
                <Toggle checked={theme === "dark"} label="Dark theme" onChange={() => onToggleTheme()} />
              </SettingsRow>
            </SettingsSection>

            <SettingsSection
              id="privacy"
              title="Privacy"
              description="Your videos, audio and captions never leave this computer through Lirvane's own servers."
            >
              <SettingsRow
                title="Share usage counts"
                description="Tells Lirvane how many videos you caption and export, and how long they are, with this computer's anonymous ID, app version and OS. Never your videos, captions, file names or API keys."
              >
                <Toggle checked={reporting} label="Share usage counts" onChange={(v) => void switchReporting(v)} />
              </SettingsRow>
            </SettingsSection>

            <SettingsSection id="about" title="About" description={version ? `Lirvane ${version}` : "Lirvane"} />
          </div>
        </div>
      </div>
    </section>
  );
}
