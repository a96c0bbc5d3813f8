// Script conversion and translation of the transcript through the native language services. The
// decisions are pure functions of the editor's state; the runners call the host, follow the
// progress events and drop the outcome when the media changed (or the editor closed) meanwhile.
import { invoke, listen, type UnlistenFn } from "../../bridge";
import { normalize_words, type Word } from "../../captions";
import type { ScriptMode } from "../../project/document";
import type { LlmConfig } from "../../shell/settings/settings";
import { llm_providers } from "../../shell/settings/settings_tables";
import { NO_DELAY, type EditState, type EditToast } from "../core/state";
import { is_rtl_language, type BatchProgress } from "./translate_choices";

export interface LanguageState extends EditState {
  language: string;
  translationTargetLang: string;
}

export interface TransliterationResult {
  words: Word[];
  converted: number;
  total: number;
}

export interface TranslationResult {
  words: Word[];
  sentences: Word[];
}

const error_text = (e: unknown): string => (e instanceof Error ? e.message : String(e));

function word_list(value: unknown, what: string): Word[] {
  const words = normalize_words(value);
  if (!words) throw `the reply held no ${what}`;
  return words;
}

export async function transliterate_request(words: Word[], llm: LlmConfig, language: string): Promise<TransliterationResult> {
  if (words.length === 0) return { words: [], converted: 0, total: 0 };
  const reply = await invoke<Partial<TransliterationResult>>("transliterate_words", { words, llm, language });
  return { words: word_list(reply?.words, "word list"), converted: Number(reply?.converted ?? 0), total: Number(reply?.total ?? 0) };
}

export async function translate_request(
  words: Word[],
  llm: LlmConfig,
  sourceLanguage: string,
  targetLanguage: string,
): Promise<TranslationResult> {
  if (words.length === 0) return { words: [], sentences: [] };
  const reply = await invoke<Partial<TranslationResult>>("translate_words", { words, llm, sourceLanguage, targetLanguage });
  return { words: word_list(reply?.words, "word list"), sentences: word_list(reply?.sentences ?? [], "sentence list") };
}

/** The provider's display name in messages ("Groq", "OpenAI", "Gemini"). */
export function provider_label(provider: string): string {
  return Object.prototype.hasOwnProperty.call(llm_providers, provider)
    ? llm_providers[provider as keyof typeof llm_providers].label
    : provider;
}

const has_key = (llm: LlmConfig) => llm.apiKey.trim() !== "";
const error = (message: string): EditToast => ({ type: "error", message });

// ---- script conversion ----

export interface ConversionPlan {
  mode: "roman" | "translated-roman";
  fallback: ScriptMode;
  list: "romanizedWords" | "romanizedTranslatedWords";
  words: Word[];
  language: string;
}

/**
 * A change of script mode: the display switches at once; a conversion runs only for a Latin-letter
 * mode whose list is still empty while its source list has words.
 */
export function script_mode_change<S extends LanguageState>(
  s: S,
  mode: ScriptMode,
  llm: LlmConfig,
): { state: S; plan: ConversionPlan | null; toast: EditToast | null } {
  const switched: S = { ...s, scriptMode: mode, selectedCaption: null, delay: NO_DELAY };
  let plan: ConversionPlan | null = null;
  if (mode === "roman" && s.words.length > 0 && s.romanizedWords.length === 0) {
    plan = { mode, fallback: "native", list: "romanizedWords", words: s.words, language: s.language };
  } else if (mode === "translated-roman" && s.translatedWords.length > 0 && s.romanizedTranslatedWords.length === 0) {
    plan = {
      mode,
      fallback: "translated",
      list: "romanizedTranslatedWords",
      words: s.translatedWords,
      language: s.translationTargetLang,
    };
  }
  if (plan && !has_key(llm)) {
    const toast = error(`A ${provider_label(llm.provider)} API key is needed to convert scripts — add one in Settings`);
    return { state: { ...switched, scriptMode: plan.fallback }, plan: null, toast };
  }
  return { state: switched, plan, toast: null };
}

export const conversion_failed = (e: unknown): string => `Conversion failed: ${error_text(e)}`;

/** The toast of a finished conversion; none converted is a failure. */
export function conversion_toast(result: TransliterationResult, provider: string): EditToast {
  if (result.converted === 0) return error(conversion_failed(`Error: ${provider_label(provider)} returned no romanised words`));
  if (result.converted < result.total) {
    return {
      type: "warning",
      message: `Converted ${result.converted} of ${result.total} words — the rest kept their original spelling.`,
    };
  }
  return { type: "success", message: "Script converted" };
}

/**
 * The converted words land in the plan's list; a failure (or none converted) returns to the
 * fall-back mode. Either way the words on screen change, so a delay adjustment begun while the
 * conversion ran ends: its base holds the words shown before.
 */
export function apply_conversion<S extends LanguageState>(s: S, plan: ConversionPlan, result: TransliterationResult | null): S {
  if (result === null || result.converted === 0) return { ...s, scriptMode: plan.fallback, delay: NO_DELAY };
  return { ...s, [plan.list]: result.words, delay: NO_DELAY };
}

// ---- translation ----

export function translation_blocked(s: Pick<LanguageState, "words">, llm: LlmConfig): EditToast | null | "nothing" {
  if (s.words.length === 0) return "nothing";
  if (!has_key(llm)) return error(`A ${provider_label(llm.provider)} API key is needed to translate — add one in Settings`);
  return null;
}

export const TRANSLATED: Readonly<EditToast> = Object.freeze({ type: "success", message: "Captions translated" });

/** A successful translation replaces the earlier one, shows it, and only now stores its target. */
export function apply_translation<S extends LanguageState>(s: S, target: string, result: TranslationResult): S {
  const style = is_rtl_language(target) ? { ...s.style, rtl: true } : s.style;
  return {
    ...s,
    translatedWords: result.words,
    translatedSentences: result.sentences,
    romanizedTranslatedWords: [],
    translationTargetLang: target,
    scriptMode: "translated",
    selectedCaption: null,
    delay: NO_DELAY,
    style,
  };
}

export const translation_failed = (e: unknown): string => `Translation failed: ${error_text(e)}`;

// ---- runners ----

export interface LanguageHost<S extends LanguageState> {
  /** The editor's latest state. */
  state(): S;
  update(next: (s: S) => S): void;
  toast(t: EditToast): void;
  llm(): LlmConfig;
  /** The running flag and the batch progress of the operation. */
  running(on: boolean): void;
  progress(p: BatchProgress | null): void;
}

async function following_progress<T>(
  event: string,
  host: { progress(p: BatchProgress | null): void },
  stillCurrent: () => boolean,
  work: () => Promise<T>,
): Promise<T> {
  let unlisten: UnlistenFn | null = null;
  try {
    unlisten = await listen<BatchProgress>(event, ({ payload }) => {
      if (stillCurrent() && payload && typeof payload.current === "number" && typeof payload.total === "number") {
        host.progress({ current: payload.current, total: payload.total });
      }
    });
  } catch {
    unlisten = null;
  }
  try {
    return await work();
  } finally {
    unlisten?.();
  }
}

/** `onScriptModeChange`: switches the display and converts the script when needed. */
export async function run_script_mode_change<S extends LanguageState>(
  mode: ScriptMode,
  host: LanguageHost<S>,
  stillCurrent: () => boolean,
): Promise<void> {
  const llm = host.llm();
  const change = script_mode_change(host.state(), mode, llm);
  host.update((s) => script_mode_change(s, mode, llm).state);
  if (change.toast) host.toast(change.toast);
  const plan = change.plan;
  if (!plan) return;
  host.running(true);
  host.progress(null);
  try {
    const result = await following_progress("transliterate-progress", host, stillCurrent, () =>
      transliterate_request(plan.words, llm, plan.language),
    );
    if (!stillCurrent()) return;
    host.update((s) => apply_conversion(s, plan, result));
    host.toast(conversion_toast(result, llm.provider));
  } catch (e) {
    if (!stillCurrent()) return;
    host.update((s) => apply_conversion(s, plan, null));
    host.toast(error(conversion_failed(e)));
  } finally {
    host.running(false);
    host.progress(null);
  }
}

/** `onTranslate`: translates the transcribed words into the target language. */
export async function run_translation<S extends LanguageState>(
  target: string,
  host: LanguageHost<S>,
  stillCurrent: () => boolean,
): Promise<void> {
  const llm = host.llm();
  const start = host.state();
  const blocked = translation_blocked(start, llm);
  if (blocked === "nothing") return;
  if (blocked) {
    host.toast(blocked);
    return;
  }
  host.running(true);
  host.progress(null);
  try {
    const result = await following_progress("translate-progress", host, stillCurrent, () =>
      translate_request(start.words, llm, start.language, target),
    );
    if (!stillCurrent()) return;
    host.update((s) => apply_translation(s, target, result));
    host.toast(TRANSLATED);
  } catch (e) {
    if (!stillCurrent()) return;
    host.toast(error(translation_failed(e)));
  } finally {
    host.running(false);
    host.progress(null);
  }
}
