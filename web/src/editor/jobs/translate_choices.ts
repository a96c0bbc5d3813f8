// The language tables behind script conversion and translation, and what the translate panel
// offers: the script choices, the target languages and the progress suffix.
import type { ScriptMode } from "../../project/document";
import { language_option_name, language_options, type LanguageOption } from "../../shell/languages";

/** Languages written in a script other than Latin letters. */
const NON_LATIN = new Set([
  "hi", "ur", "ar", "fa", "ta", "te", "bn", "gu", "kn", "ml", "mr", "ne", "pa", "sd", "ps", "th", "lo", "my", "km", "si",
  "am", "he", "yi", "zh", "ja", "ko", "ru", "uk", "bg", "sr", "mk", "mn", "ka", "hy", "el", "be", "kk", "tg", "tt", "ba",
  "as", "sa", "bo", "yue",
]);

const ROMANIZED_NAMES: Readonly<Record<string, string>> = {
  hi: "Hinglish",
  ur: "Roman Urdu",
  ar: "Arabizi",
  ta: "Tanglish",
  te: "Tenglish",
  bn: "Banglish",
  pa: "Punglish",
  ml: "Manglish",
  mr: "Marathlish",
  gu: "Gujlish",
  kn: "Kanglish",
  ne: "Romanized Nepali",
  sd: "Roman Sindhi",
  ps: "Romanized Pashto",
  fa: "Finglish",
  ru: "Translit",
  zh: "Pinyin",
  ja: "Romaji",
  ko: "Romanized Korean",
  th: "Romanized Thai",
  he: "Romanized Hebrew",
  el: "Greeklish",
};

const RTL = new Set(["ar", "ur", "fa", "he", "sd", "ps", "yi"]);

export const needs_romanization = (code: string): boolean => NON_LATIN.has(code);
export const romanized_name = (code: string): string =>
  Object.prototype.hasOwnProperty.call(ROMANIZED_NAMES, code) ? ROMANIZED_NAMES[code] : "Roman";
export const is_rtl_language = (code: string): boolean => RTL.has(code);

export interface ScriptChoice {
  mode: ScriptMode;
  label: string;
  sub: string;
}

/** The script choices in their fixed order; only those the languages allow. */
export function script_choices(language: string, translationTargetLang: string): ScriptChoice[] {
  const choices: ScriptChoice[] = [{ mode: "native", label: language_option_name(language), sub: "As transcribed" }];
  if (needs_romanization(language)) {
    choices.push({ mode: "roman", label: romanized_name(language), sub: "Latin letters, same words" });
  }
  if (translationTargetLang !== "") {
    choices.push({ mode: "translated", label: language_option_name(translationTargetLang), sub: "Translated captions" });
    if (needs_romanization(translationTargetLang)) {
      choices.push({ mode: "translated-roman", label: romanized_name(translationTargetLang), sub: "Translated, Latin letters" });
    }
  }
  return choices;
}

export interface BatchProgress {
  current: number;
  total: number;
}

/** " 2/5" for a run of several batches, nothing for one batch or none. */
export function progress_suffix(progress: BatchProgress | null | undefined): string {
  return progress && progress.total > 1 ? ` ${progress.current}/${progress.total}` : "";
}

/** Every language but "auto" and the spoken one. */
export function target_languages(spoken: string): LanguageOption[] {
  return language_options.filter((o) => o.value !== "auto" && o.value !== spoken);
}

/** The target the select shows and Translate sends: the chosen one when listed, else the first listed. */
export function effective_target(chosen: string, targets: readonly LanguageOption[]): string {
  return targets.some((o) => o.value === chosen) ? chosen : (targets[0]?.value ?? chosen);
}

export const INITIAL_TARGET = "en";
