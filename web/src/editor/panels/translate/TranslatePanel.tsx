// The translate panel: which script of the transcript the preview and export use, and a
// translation of the captions into another language.
import { useState } from "react";
import type { Word } from "../../../captions";
import type { ScriptMode } from "../../../project/document";
import { Icon } from "../../../shell/Icon";
import { Field } from "../form";
import { PanelCard } from "../PanelCard";
import {
  INITIAL_TARGET,
  effective_target,
  progress_suffix,
  script_choices,
  target_languages,
  type BatchProgress,
} from "../../jobs/translate_choices";

export interface TranslatePanelProps {
  onOpenMedia: () => void;
  /** The words as transcribed (not the displayed list). */
  words: Word[];
  language: string;
  scriptMode: ScriptMode;
  onScriptModeChange: (mode: ScriptMode) => void;
  isTransliterating: boolean;
  transliterateProgress: BatchProgress | null;
  isTranslating: boolean;
  translateProgress: BatchProgress | null;
  translationTargetLang: string;
  onTranslate: (targetLanguage: string) => void;
}

export function TranslatePanel(props: TranslatePanelProps) {
  const [chosen, setChosen] = useState(INITIAL_TARGET);

  if (props.words.length === 0) {
    return (
      <div className="panel panel-scroll">
        <div className="panel-head">
          <h2 className="panel-title">Translate</h2>
        </div>
        <div className="empty-state">
          <Icon name="translate" size={20} />
          <h4>Nothing to translate yet</h4>
          <p>Transcribe your video first, then come back to switch scripts or translate the captions into another language.</p>
          <button type="button" className="btn soft" onClick={props.onOpenMedia}>
            Go to Media to transcribe
          </button>
        </div>
      </div>
    );
  }

  const busy = props.isTranslating || props.isTransliterating;
  const choices = script_choices(props.language, props.translationTargetLang);
  const targets = target_languages(props.language);
  const target = effective_target(chosen, targets);

  return (
    <div className="panel panel-scroll">
      <div className="panel-head">
        <h2 className="panel-title">Translate</h2>
      </div>

      <PanelCard title="Caption script" meta="What the preview and export use">
        <div className="script-choices">
          {choices.map((c) => {
            const active = c.mode === props.scriptMode;
            const sub = active && props.isTransliterating ? `Converting…${progress_suffix(props.transliterateProgress)}` : c.sub;
            return (
              <button
                key={c.mode}
                type="button"
                className={active ? "script-choice active" : "script-choice"}
                aria-pressed={active}
                disabled={busy}
                onClick={() => props.onScriptModeChange(c.mode)}
              >
                <span>
                  <span className="script-choice-label">{c.label}</span>
                  <span className="script-choice-sub">{sub}</span>
                </span>
                {active && (
                  <span className="script-choice-tick">
                    <Icon name="check" size={14} />
                  </span>
                )}
              </button>
            );
          })}
        </div>
      </PanelCard>

      <PanelCard title="Translate captions" meta="Keeps the original word timings">
        <Field label="Target language">
          <select
            className="field"
            aria-label="Target language"
            value={target}
            disabled={busy}
            onChange={(e) => setChosen(e.target.value)}
          >
            {targets.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
        <button type="button" className="btn accent lg full" disabled={busy} onClick={() => props.onTranslate(target)}>
          {props.isTranslating ? (
            <>
              <span className="spinner xs" />
              {`Translating…${progress_suffix(props.translateProgress)}`}
            </>
          ) : (
            "Translate"
          )}
        </button>
        <p className="note">Right-to-left languages switch the caption direction automatically.</p>
      </PanelCard>
    </div>
  );
}
