import { useCallback, useEffect, useState } from "react";
import { invoke, listen } from "../bridge";
import { AppLogo, Icon } from "../shell/Icon";
import { useSettings } from "../shell/settings/SettingsProvider";
import { key_providers, llm_provider_ids, llm_providers, type KeyProviderId, type LlmProviderId } from "../shell/settings/settings_tables";
import { useToast } from "../shell/toast";
import type { OnboardingProps } from "../shell/screen_props";
import { KeyEntry } from "./KeyEntry";
import { engine_ready, onboarding_steps, primary_is_accent, primary_label } from "./onboarding_logic";
import type { ModelInfo } from "./SettingsPage";
import type { ReactNode } from "react";
import { CAPTION_TEMPLATES, TEMPLATE_FONT_FAMILIES } from "../render/templates/templates";
import { WORD_EFFECTS } from "../render/motion/word_effects";
import { ENTRY_ANIMATIONS } from "../render/motion/entry";
import { CAPTION_LAYOUTS } from "../captions/layouts";
import { language_options } from "../shell/languages";

export const engine_choices = [
  {
    id: "whisper",
    title: "Local Whisper",
    badge: "Recommended",
    icon: "cpu",
    meta: "Free · Offline · Private",
    points: ["Audio never leaves this computer", "Works without internet once a model is downloaded", "Speed depends on your CPU / GPU"],
  },
  {
    id: "groq",
    title: "Groq",
    badge: null,
    icon: "spark",
    meta: "Free tier · Fastest",
    points: ["A 10 minute video in seconds", "Needs a free Groq API key", "Audio is sent to Groq to transcribe"],
  },
  {
    id: "openai",
    title: "OpenAI",
    badge: null,
    icon: "wand",
    meta: "Paid · Per minute",
    points: ["OpenAI Whisper in the cloud", "Needs an OpenAI key with credit", "Retired by OpenAI on 26 Feb 2027"],
  },
  {
    id: "deepgram",
    title: "Deepgram",
    badge: null,
    icon: "captions",
    meta: "Paid · Per minute",
    points: ["Deepgram Nova speech models", "Needs a Deepgram API key", "Audio is sent to Deepgram to transcribe"],
  },
];

export const onboarding_models = [
  { name: "base", title: "Base", size: "142 MB", note: "The default. Quick on any computer, good on clear English speech.", badge: null },
  {
    name: "large-v3-turbo",
    title: "Large V3 Turbo",
    size: "1.6 GB",
    note: "Best for multiple languages — Hindi, Urdu, Arabic, Spanish and mixed speech. Slower on older machines.",
    badge: "Best for multi-language",
  },
];

const llm_provider_notes: Record<LlmProviderId, string> = {
  groq: "Free tier and fast. One Groq key also covers cloud transcription.",
  openai: "Paid, but only fractions of a cent per video.",
  gemini: "Free tier from Google AI Studio.",
};

const audience_tags = ["Shorts & Reels", "YouTube", "Podcasts", "Courses", "Multilingual creators", "Agencies"];

// Figures quoted to the user come from the catalogues themselves, so they never go stale.
export const counts = {
  templates: CAPTION_TEMPLATES.length,
  effects: WORD_EFFECTS.length,
  entries: ENTRY_ANIMATIONS.filter((a) => a.value !== "none").length,
  layouts: CAPTION_LAYOUTS.length,
  fonts: TEMPLATE_FONT_FAMILIES.length,
  languages: language_options.filter((o) => o.value !== "auto").length,
};

export const welcome_stats = [
  { value: String(counts.templates), label: "caption templates" },
  { value: String(counts.effects), label: "word animations" },
  { value: String(counts.fonts), label: "bundled fonts" },
  { value: String(counts.languages), label: "languages" },
];

const feature_cards = [
  ["captions", "Word-level transcription", "Whisper writes every word with its exact timing — locally and offline, or in seconds through Groq, OpenAI or Deepgram."],
  ["palette", "Animated caption styles", `${counts.templates} one-click templates, ${counts.effects} highlight animations, ${counts.entries} entry effects and ${counts.layouts} typography layouts with hero and accent words.`],
  ["translate", "Translate & transliterate", "Transcribe 100 languages, translate with timing kept, or show Hindi as Hinglish, Urdu as Roman Urdu, Arabic as Arabizi. Full right-to-left support."],
  ["frame", "Platform safe zones", "See where TikTok, Reels and Shorts buttons cover the frame, and move captions clear of them in one click."],
  ["music", "Audio cleanup", "Reduce background noise and hum, and cut silences and filler words before transcribing."],
  ["scissors", "Precise editing", "Caption cards, a sentence editor and a timeline with waveform. Split, merge, retime and undo up to 50 steps."],
  ["grid", "Batch captioning", "Caption a whole folder of videos with one style and export them all in a single run."],
  ["export", "Sharp, fast export", "MP4 up to 4K with hardware encoding (NVENC, QuickSync), transparent caption overlays, or SRT for YouTube."],
];

const how_steps = [
  ["film", "Load a video", "Drop in any clip. Lirvane reads it in place — your footage is never copied or uploaded to us."],
  ["captions", "Transcribe", "The engine you pick below turns speech into timed words. Add names and brand terms so they are spelled right."],
  ["palette", "Style and edit", "Pick a preset, tune fonts and animations, fix any word, translate or transliterate."],
  ["export", "Export", "Burn captions into an MP4, export a transparent overlay, or save an SRT file."],
];

function StepHead({ eyebrow, title, children }: { eyebrow: string; title: string; children?: ReactNode }) {
  return (
    <div className="step-head">
      <div className="step-eyebrow">{eyebrow}</div>
      <h2 className="step-title" id="onboarding-title">
        {title}
      </h2>
      {children && <p className="step-lead">{children}</p>}
    </div>
  );
}

function error_text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function Onboarding({ onClose }: OnboardingProps) {
  const { settings, updateSettings, hasKey } = useSettings();
  const toast = useToast();
  const [step, setStep] = useState(1);
  const [installed, setInstalled] = useState<Set<string> | null>(null);
  const [downloading, setDownloading] = useState<string | null>(null);
  const [percent, setPercent] = useState(0);

  const readInstalled = useCallback(async () => {
    try {
      const rows = await invoke<ModelInfo[]>("get_installed_models");
      setInstalled(new Set(rows.filter((r) => r.is_installed).map((r) => r.name)));
    } catch {
      setInstalled(new Set());
    }
  }, []);

  useEffect(() => {
    void readInstalled();
    let live = true;
    let stop: (() => void) | null = null;
    listen<{ progress: number }>("model-download-progress", (e) => setPercent(e.payload.progress)).then((un) =>
      live ? (stop = un) : un(),
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [readInstalled]);

  const close = () => onClose();

  const download = async (name: string, title: string) => {
    setDownloading(name);
    setPercent(0);
    updateSettings({ whisperModel: name });
    try {
      await invoke("download_whisper_model", { modelName: name });
      await readInstalled();
      toast.success(`${title} downloaded — ready to transcribe offline`);
    } catch (failure) {
      toast.error(`Download failed: ${error_text(failure)}`);
    } finally {
      setDownloading(null);
    }
  };

  const engineOk = engine_ready(settings.source, settings.whisperModel, installed, (p) => hasKey(p as KeyProviderId));
  const llmProvider = (llm_provider_ids as string[]).includes(settings.llmProvider)
    ? (settings.llmProvider as LlmProviderId)
    : "groq";
  const aiOk = hasKey(llmProvider);
  const engineTitle = engine_choices.find((c) => c.id === settings.source)?.title ?? settings.source;
  const modelTitle = onboarding_models.find((m) => m.name === settings.whisperModel)?.title ?? settings.whisperModel;
  const label = primary_label(step, engineOk, aiOk);
  const stats = welcome_stats;

  const body = (() => {
    switch (step) {
      case 1:
        return (
          <div className="step-welcome">
            <AppLogo size={52} />
            <div className="step-eyebrow">Welcome</div>
            <h2 className="step-title" id="onboarding-title">
              Animated captions, timed to every word.
            </h2>
            <p className="step-lead">
              Lirvane turns any video into a captioned, scroll-stopping clip. AI transcribes the speech word by word, you
              pick an animated style, and it exports a finished MP4 — all on your own computer.
            </p>
            <div className="welcome-stats">
              {stats.map((s) => (
                <div key={s.label} className="welcome-stat">
                  <strong>{s.value}</strong>
                  <span>{s.label}</span>
                </div>
              ))}
            </div>
            <div className="note privacy-note">
              <Icon name="shield" size={14} />
              <span>
                <strong>Your videos stay yours.</strong> Footage is read in place and never uploaded to Lirvane. Keys you add
                are kept on this computer only.
              </span>
            </div>
            <div className="audience">
              Made for {audience_tags.map((t) => <span key={t} className="audience-tag">{t}</span>)}
            </div>
          </div>
        );
      case 2:
        return (
          <>
            <StepHead eyebrow="Features" title="Everything you need to caption a video">
              Here is what's in the box.
            </StepHead>
            <div className="feature-grid">
              {feature_cards.map(([icon, title, text]) => (
                <div key={title} className="feature-card">
                  <span className="feature-icon">
                    <Icon name={icon} size={16} />
                  </span>
                  <div>
                    <strong>{title}</strong>
                    <p>{text}</p>
                  </div>
                </div>
              ))}
            </div>
          </>
        );
      case 3:
        return (
          <>
            <StepHead eyebrow="How it works" title="From raw clip to captioned video in four steps" />
            <div className="how-grid">
              {how_steps.map(([icon, title, text], i) => (
                <div key={title} className="how-step">
                  <span className="how-number">{i + 1}</span>
                  <Icon name={icon} size={16} />
                  <strong>{title}</strong>
                  <p>{text}</p>
                </div>
              ))}
            </div>
            <h3 className="step-subtitle">What Lirvane needs from you</h3>
            <div className="needs-grid">
              <div className="need-card">
                <span className="tag warn">Required</span>
                <strong>A transcription engine</strong>
                <p>
                  Something has to listen to the audio. Use Local Whisper for free (a one-time model download), or a Groq,
                  OpenAI or Deepgram key to transcribe in the cloud.
                </p>
              </div>
              <div className="need-card">
                <span className="tag muted">Optional</span>
                <strong>An AI key</strong>
                <p>
                  Only translation and script conversion use a language model. Captioning works without one — add it now or
                  whenever you need it.
                </p>
              </div>
            </div>
          </>
        );
      case 4:
        return (
          <>
            <StepHead eyebrow="Required" title="Choose how Lirvane transcribes">
              The engine turns speech into words with exact timings — the foundation of every caption. You can switch at any
              time in Settings → Transcription.
            </StepHead>
            <div className="engine-grid" role="radiogroup" aria-label="Transcription engine">
              {engine_choices.map((c) => (
                <button
                  key={c.id}
                  type="button"
                  role="radio"
                  aria-checked={settings.source === c.id}
                  className={settings.source === c.id ? "engine-card active" : "engine-card"}
                  onClick={() => updateSettings({ source: c.id })}
                >
                  <span className="engine-title">
                    <Icon name={c.icon} size={16} /> {c.title} {c.badge && <span className="tag ok">{c.badge}</span>}
                  </span>
                  <span className="note">{c.meta}</span>
                  <ul>
                    {c.points.map((p) => (
                      <li key={p}>{p}</li>
                    ))}
                  </ul>
                </button>
              ))}
            </div>
            <div className="engine-panel">
              {settings.source === "whisper" ? (
                <>
                  <h3 className="step-subtitle">Pick a local model</h3>
                  <div role="radiogroup" aria-label="Local model">
                    {onboarding_models.map((m) => {
                      const isInstalled = installed?.has(m.name) ?? false;
                      return (
                        <div key={m.name} className="model-row">
                          <button
                            type="button"
                            role="radio"
                            aria-checked={settings.whisperModel === m.name}
                            className="model-choice"
                            onClick={() => updateSettings({ whisperModel: m.name })}
                          >
                            <strong>{m.title}</strong> <span className="note">{m.size}</span>
                            {m.badge && <span className="tag ok">{m.badge}</span>}
                            <span className="note">{m.note}</span>
                            {downloading === m.name && (
                              <span className="progress">
                                <span style={{ width: `${percent}%` }} />
                              </span>
                            )}
                          </button>
                          {isInstalled ? (
                            <span className="installed">
                              <Icon name="check" size={14} /> Installed
                            </span>
                          ) : (
                            <button
                              type="button"
                              className={settings.whisperModel === m.name ? "btn accent sm" : "btn outline sm"}
                              disabled={downloading !== null || installed === null}
                              onClick={() => void download(m.name, m.title)}
                            >
                              {downloading === m.name ? `${percent}%` : "Download"}
                            </button>
                          )}
                        </div>
                      );
                    })}
                  </div>
                  <p className="note">
                    Captioning more than one language, or speech that mixes them? Large V3 Turbo is the one to use. Tiny,
                    Small, Medium and Large V3 are in Settings → Offline models.
                  </p>
                </>
              ) : (
                settings.source in key_providers && <KeyEntry provider={settings.source as KeyProviderId} />
              )}
            </div>
          </>
        );
      case 5:
        return (
          <>
            <StepHead eyebrow="Optional" title="Turn on AI translation">
              A language model translates captions into another language and rewrites them in another script — Hindi as
              Hinglish, Urdu as Roman Urdu, Arabic as Arabizi. Nothing else needs it, so you can skip this and add a key later
              in Settings → API keys.
            </StepHead>
            <div className="llm-choices" role="radiogroup" aria-label="AI provider">
              {llm_provider_ids.map((id) => (
                <button
                  key={id}
                  type="button"
                  role="radio"
                  aria-checked={llmProvider === id}
                  className={llmProvider === id ? "llm-choice active" : "llm-choice"}
                  onClick={() => updateSettings({ llmProvider: id })}
                >
                  <span className={`provider-letter provider-${id}`}>{llm_providers[id].label[0]}</span>
                  <strong>{llm_providers[id].label}</strong>
                  <span className="note">{llm_provider_notes[id]}</span>
                  {hasKey(id) && <span className="tag ok">Key saved</span>}
                </button>
              ))}
            </div>
            <KeyEntry provider={llmProvider} />
          </>
        );
      default:
        return (
          <>
            <StepHead eyebrow="All set" title="Lirvane is ready">
              Here is how this computer is set up. Everything can be changed later in Settings.
            </StepHead>
            <div className="ready-summary">
              <div className={engineOk ? "ready-item ok" : "ready-item warn"}>
                <Icon name={engineOk ? "check" : "alert"} size={16} />
                <div>
                  <strong>
                    Transcription · {engineTitle}
                    {settings.source === "whisper" ? ` (${modelTitle})` : ""}
                  </strong>
                  <p>
                    {engineOk
                      ? "Ready to caption."
                      : settings.source === "whisper"
                        ? `The ${modelTitle} model is not downloaded yet — it is needed before your first video.`
                        : `No ${key_providers[settings.source as KeyProviderId]?.label ?? settings.source} key yet — add one before your first video.`}
                    {!engineOk && (
                      <>
                        {" "}
                        <button type="button" className="link-btn" onClick={() => setStep(4)}>
                          Fix
                        </button>
                      </>
                    )}
                  </p>
                </div>
              </div>
              <div className={aiOk ? "ready-item ok" : "ready-item muted"}>
                <Icon name={aiOk ? "check" : "info"} size={16} />
                <div>
                  <strong>AI translation · {llm_providers[llmProvider].label}</strong>
                  <p>{aiOk ? "Translation and script conversion are on." : "Skipped — captions work fine without it."}</p>
                </div>
              </div>
            </div>
            <h3 className="step-subtitle">Tips for great captions</h3>
            <ul className="tips">
              <li>Add names and brand terms in Settings → Transcription so they're spelled right.</li>
              <li>Turn on the safe-zone overlay before exporting for TikTok, Reels or Shorts.</li>
              <li>Noisy audio? Run audio cleanup in the editor before transcribing.</li>
              <li>Space plays and pauses, S splits a caption, Ctrl+Z undoes.</li>
            </ul>
          </>
        );
    }
  })();

  return (
    <div className="confirm-backdrop onboarding-backdrop">
      <div className="onboarding" role="dialog" aria-modal="true" aria-labelledby="onboarding-title">
        <button type="button" className="icon-btn onboarding-close" title="Skip setup" aria-label="Skip setup" onClick={close}>
          <Icon name="close" size={14} />
        </button>
        <nav className="onboarding-rail">
          <ol>
            {onboarding_steps.map((s, i) => {
              const n = i + 1;
              return (
                <li key={s.id}>
                  <button
                    type="button"
                    className={n === step ? "rail-step current" : "rail-step"}
                    aria-current={n === step ? "step" : undefined}
                    onClick={() => setStep(n)}
                  >
                    <span className="rail-dot">{n < step ? <Icon name="check" size={11} /> : n}</span>
                    <span>
                      <strong>{s.label}</strong>
                      <span className="note">{s.hint}</span>
                    </span>
                  </button>
                </li>
              );
            })}
          </ol>
          <div className="note">Reopen this guide any time from Settings.</div>
        </nav>
        <div className="onboarding-main">
          <div className="onboarding-body" key={step}>
            {body}
          </div>
          <footer className="onboarding-foot">
            <span className="progress">
              <span style={{ width: `${(step / 6) * 100}%` }} />
            </span>
            {step === 1 ? (
              <button type="button" className="btn ghost" onClick={close}>
                Skip setup
              </button>
            ) : (
              <button type="button" className="btn ghost" onClick={() => setStep(step - 1)}>
                Back
              </button>
            )}
            <span className="step-count">
              {step} / 6
            </span>
            <button
              type="button"
              className={primary_is_accent(step, engineOk) ? "btn accent" : "btn outline"}
              onClick={() => (step === 6 ? close() : setStep(step + 1))}
            >
              {label} <Icon name="arrow-right" size={14} />
            </button>
          </footer>
        </div>
      </div>
    </div>
  );
}
