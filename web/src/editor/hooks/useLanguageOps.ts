// The editor's script conversion and translation as a hook: their running flags and progress, and
// the two entry points the translate panel, palette and keys call.
import { useCallback, useMemo, useRef, useState } from "react";
import type { ScriptMode } from "../../project/document";
import type { LlmConfig } from "../../shell/settings/settings";
import { run_script_mode_change, run_translation, type LanguageHost, type LanguageState } from "../jobs/run_language";
import type { EditToast } from "../core/state";
import type { BatchProgress } from "../jobs/translate_choices";

export interface LanguageOpsState {
  translating: boolean;
  translateProgress: BatchProgress | null;
  converting: boolean;
  convertProgress: BatchProgress | null;
  onScriptModeChange: (mode: ScriptMode) => Promise<void>;
  onTranslate: (target: string) => Promise<void>;
}

export interface LanguageOpsInput<S extends LanguageState> {
  /** The editor's newest state (also between renders). */
  state: () => S;
  update: (next: (s: S) => S) => void;
  toast: (t: EditToast) => void;
  llm: LlmConfig;
  /** A check made when an operation starts: is the editor still open on that media? */
  watchMedia: () => () => boolean;
}

export function useLanguageOps<S extends LanguageState>(input: LanguageOpsInput<S>): LanguageOpsState {
  const [translating, setTranslating] = useState(false);
  const [translateProgress, setTranslateProgress] = useState<BatchProgress | null>(null);
  const [converting, setConverting] = useState(false);
  const [convertProgress, setConvertProgress] = useState<BatchProgress | null>(null);
  const latest = useRef(input);
  latest.current = input;

  const host = useCallback(
    (running: (on: boolean) => void, progress: (p: BatchProgress | null) => void): LanguageHost<S> => ({
      state: () => latest.current.state(),
      update: (next) => latest.current.update(next),
      toast: (t) => latest.current.toast(t),
      llm: () => latest.current.llm,
      running,
      progress,
    }),
    [],
  );
  const onScriptModeChange = useCallback(
    (mode: ScriptMode) => run_script_mode_change(mode, host(setConverting, setConvertProgress), latest.current.watchMedia()),
    [host],
  );
  const onTranslate = useCallback(
    (target: string) => run_translation(target, host(setTranslating, setTranslateProgress), latest.current.watchMedia()),
    [host],
  );
  return useMemo(
    () => ({ translating, translateProgress, converting, convertProgress, onScriptModeChange, onTranslate }),
    [translating, translateProgress, converting, convertProgress, onScriptModeChange, onTranslate],
  );
}
