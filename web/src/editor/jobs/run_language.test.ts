import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Word } from "../../captions";
import { words_of } from "../../captions/test_words";
import type { LlmConfig } from "../../shell/settings/settings";
import { edit_state } from "../core/edit_fixture";
import { delay_preview } from "../core/edits";
import { NO_DELAY, type EditToast } from "../core/state";
import type { BatchProgress } from "./translate_choices";

// The host: replies by command, a log of calls, subscribe and unsubscribe, and events sent while a
// command runs.
const host = vi.hoisted(() => ({
  log: [] as string[],
  replies: {} as Record<string, unknown>,
  errors: {} as Record<string, string>,
  callbacks: new Map<string, (e: { event: string; payload: unknown }) => void>(),
  during: (_command: string) => {},
}));
vi.mock("../../bridge", () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    host.log.push(`invoke ${command} ${JSON.stringify(args)}`);
    host.during(command);
    if (command in host.errors) throw host.errors[command];
    return host.replies[command];
  },
  listen: async (event: string, callback: (e: { event: string; payload: unknown }) => void) => {
    host.log.push(`listen ${event}`);
    host.callbacks.set(event, callback);
    return () => {
      host.log.push(`unlisten ${event}`);
      host.callbacks.delete(event);
    };
  },
}));

import {
  run_script_mode_change,
  run_translation,
  script_mode_change,
  translate_request,
  transliterate_request,
  type LanguageHost,
  type LanguageState,
} from "./run_language";

const KEY: LlmConfig = { provider: "groq", apiKey: "gsk_1", model: "m" };
const NO_KEY: LlmConfig = { provider: "openai", apiKey: " ", model: "m" };

function lang_state(extra: Partial<LanguageState> = {}): LanguageState {
  return { ...edit_state({ selectedCaption: 1 }), language: "hi", translationTargetLang: "", ...extra };
}

function fake_host(start: LanguageState, llm: LlmConfig = KEY) {
  let state = start;
  const toasts: EditToast[] = [];
  const flags: boolean[] = [];
  const progress: (BatchProgress | null)[] = [];
  const api: LanguageHost<LanguageState> = {
    state: () => state,
    update: (next) => {
      state = next(state);
    },
    toast: (t) => toasts.push({ ...t }),
    llm: () => llm,
    running: (on) => flags.push(on),
    progress: (p) => progress.push(p),
  };
  return { api, toasts, flags, progress, get state() { return state; }, set state(s) { state = s; } };
}

const texts = (words: readonly Word[]) => words.map((w) => w.text).join(" ");
const ROMAN = words_of("A B C D E F G H I");

beforeEach(() => {
  host.log = [];
  host.replies = {};
  host.errors = {};
  host.callbacks.clear();
  host.during = () => {};
});

describe("the requests", () => {
  it("an empty word list returns at once without a command", async () => {
    expect(await transliterate_request([], KEY, "hi")).toEqual({ words: [], converted: 0, total: 0 });
    expect(await translate_request([], KEY, "hi", "en")).toEqual({ words: [], sentences: [] });
    expect(host.log).toEqual([]);
  });

  it("send their arguments by the commands' names and pass rejections through unchanged", async () => {
    const words = words_of("x");
    host.replies.translate_words = { words: words_of("y"), sentences: words_of("y") };
    await translate_request(words, KEY, "auto", "de");
    expect(host.log).toEqual([`invoke translate_words ${JSON.stringify({ words, llm: KEY, sourceLanguage: "auto", targetLanguage: "de" })}`]);
    host.errors.transliterate_words = "Groq: rate limited";
    await expect(transliterate_request(words, KEY, "hi")).rejects.toBe("Groq: rate limited");
  });
});

describe("a change of script mode", () => {
  it.each([
    { case: "native only switches", mode: "native", extra: {}, plan: null, scriptMode: "native" },
    { case: "roman with no romanised words converts the words", mode: "roman", extra: {}, plan: "romanizedWords", scriptMode: "roman" },
    { case: "roman already converted only switches", mode: "roman", extra: { romanizedWords: ROMAN }, plan: null, scriptMode: "roman" },
    { case: "roman without words only switches", mode: "roman", extra: { words: [] }, plan: null, scriptMode: "roman" },
    { case: "translated-roman without a translation only switches", mode: "translated-roman", extra: {}, plan: null, scriptMode: "translated-roman" },
    {
      case: "translated-roman converts the translation in the target's language",
      mode: "translated-roman",
      extra: { translatedWords: words_of("t u"), translationTargetLang: "ur" },
      plan: "romanizedTranslatedWords",
      scriptMode: "translated-roman",
    },
  ] as const)("$case", ({ mode, extra, plan, scriptMode }) => {
    const out = script_mode_change(lang_state({ ...(extra as Partial<LanguageState>), delay: { base: null, recorded: true, value: 300 } }), mode, KEY);
    expect(out.plan?.list ?? null).toBe(plan);
    expect(out.state.scriptMode).toBe(scriptMode);
    expect(out.state.selectedCaption).toBeNull();
    expect(out.state.delay.value).toBe(0);
    expect(out.toast).toBeNull();
    if (out.plan?.list === "romanizedTranslatedWords") expect([texts(out.plan.words), out.plan.language]).toEqual(["t u", "ur"]);
    if (out.plan?.list === "romanizedWords") expect([out.plan.language, out.plan.fallback]).toEqual(["hi", "native"]);
  });

  it.each([
    { mode: "roman", extra: {}, fallback: "native" },
    { mode: "translated-roman", extra: { translatedWords: words_of("t"), translationTargetLang: "ru" }, fallback: "translated" },
  ] as const)("without a key, $mode falls back to $fallback with the key message and runs nothing", async ({ mode, extra, fallback }) => {
    const h = fake_host(lang_state(extra), NO_KEY);
    await run_script_mode_change(mode, h.api, () => true);
    expect(h.state.scriptMode).toBe(fallback);
    expect(h.toasts).toEqual([{ type: "error", message: "A OpenAI API key is needed to convert scripts — add one in Settings" }]);
    expect(host.log).toEqual([]);
    expect(h.flags).toEqual([]);
  });
});

describe("a conversion run", () => {
  it.each([
    {
      case: "all converted",
      reply: { converted: 9, total: 9 },
      list: "A B C D E F G H I",
      mode: "roman",
      toast: { type: "success", message: "Script converted" },
    },
    {
      case: "7 of 10 keeps the result with the warning",
      reply: { converted: 7, total: 10 },
      list: "A B C D E F G H I",
      mode: "roman",
      toast: { type: "warning", message: "Converted 7 of 10 words — the rest kept their original spelling." },
    },
    {
      case: "0 of 10 is a failure and returns to the fall-back mode",
      reply: { converted: 0, total: 10 },
      list: "",
      mode: "native",
      toast: { type: "error", message: "Conversion failed: Error: Groq returned no romanised words" },
    },
  ])("$case", async ({ reply, list, mode, toast }) => {
    host.replies.transliterate_words = { words: ROMAN, ...reply };
    const h = fake_host(lang_state());
    await run_script_mode_change("roman", h.api, () => true);
    expect(texts(h.state.romanizedWords)).toBe(list);
    expect(h.state.scriptMode).toBe(mode);
    expect(h.toasts).toEqual([toast]);
    expect(h.flags).toEqual([true, false]);
  });

  it("subscribes before the command, forwards progress and unsubscribes after a failure", async () => {
    host.errors.transliterate_words = "Gemini said no";
    host.during = () => host.callbacks.get("transliterate-progress")?.({ event: "transliterate-progress", payload: { current: 1, total: 3 } });
    const h = fake_host(lang_state());
    await run_script_mode_change("roman", h.api, () => true);
    expect(host.log.map((l) => l.split(" ").slice(0, 2).join(" "))).toEqual([
      "listen transliterate-progress",
      "invoke transliterate_words",
      "unlisten transliterate-progress",
    ]);
    expect(h.progress).toEqual([null, { current: 1, total: 3 }, null]);
    expect(h.toasts).toEqual([{ type: "error", message: "Conversion failed: Gemini said no" }]);
    expect(h.state.scriptMode).toBe("native");
    expect(h.flags).toEqual([true, false]);
  });

  it("a delay given while the conversion ran ends when its words land, so the next preview keeps them", async () => {
    host.replies.transliterate_words = { words: ROMAN, converted: 9, total: 9 };
    const h = fake_host(lang_state({ selectedCaption: null }));
    // The native words show while the conversion runs; the user moves the delay meanwhile.
    host.during = () => {
      h.state = delay_preview(h.state, 300, "all").state;
    };
    await run_script_mode_change("roman", h.api, () => true);
    expect(texts(h.state.romanizedWords)).toBe("A B C D E F G H I");
    expect(h.state.delay).toEqual(NO_DELAY);
    const again = delay_preview(h.state, 500, "all");
    expect(again.step).toBe("Caption delay");
    expect(texts(again.state.romanizedWords)).toBe("A B C D E F G H I");
    expect(again.state.romanizedWords[1].start).toBeCloseTo(1.5, 9);
  });

  it("translated-roman converts the translated words and falls back to the translation on failure", async () => {
    host.errors.transliterate_words = "offline";
    const h = fake_host(lang_state({ translatedWords: words_of("t u"), translationTargetLang: "ur", scriptMode: "translated" }));
    await run_script_mode_change("translated-roman", h.api, () => true);
    expect(host.log[1]).toContain(`"language":"ur"`);
    expect(host.log[1]).toContain(`"words":${JSON.stringify(words_of("t u"))}`);
    expect(h.state.scriptMode).toBe("translated");
  });

  it.each([{ error: null }, { error: "boom" }])("is dropped when the media changed while it ran (error $error)", async ({ error }) => {
    if (error) host.errors.transliterate_words = error;
    else host.replies.transliterate_words = { words: ROMAN, converted: 9, total: 9 };
    let current = true;
    host.during = () => {
      current = false;
    };
    const h = fake_host(lang_state());
    await run_script_mode_change("roman", h.api, () => current);
    expect(h.state.romanizedWords).toEqual([]);
    expect(h.state.scriptMode).toBe("roman");
    expect(h.toasts).toEqual([]);
    expect(h.flags).toEqual([true, false]);
    expect(host.log.at(-1)).toBe("unlisten transliterate-progress");
  });
});

describe("a translation run", () => {
  const reply = { words: words_of("eins zwei drei"), sentences: words_of("eins-zwei-drei") };

  it("replaces the earlier translation, shows it and stores the target", async () => {
    host.replies.translate_words = reply;
    const start = lang_state({
      translatedWords: words_of("old"),
      romanizedTranslatedWords: words_of("OLD"),
      translationTargetLang: "ur",
      delay: { base: null, recorded: true, value: 200 },
    });
    const h = fake_host(start);
    await run_translation("de", h.api, () => true);
    expect(host.log[0]).toBe("listen translate-progress");
    expect(host.log[1]).toBe(
      `invoke translate_words ${JSON.stringify({ words: start.words, llm: KEY, sourceLanguage: "hi", targetLanguage: "de" })}`,
    );
    expect(host.log[2]).toBe("unlisten translate-progress");
    expect(texts(h.state.translatedWords)).toBe("eins zwei drei");
    expect(texts(h.state.translatedSentences)).toBe("eins-zwei-drei");
    expect(h.state.romanizedTranslatedWords).toEqual([]);
    expect([h.state.translationTargetLang, h.state.scriptMode, h.state.selectedCaption, h.state.delay.value]).toEqual(["de", "translated", null, 0]);
    expect(h.toasts).toEqual([{ type: "success", message: "Captions translated" }]);
    expect(h.flags).toEqual([true, false]);
  });

  it.each([
    { target: "he", before: false, after: true },
    { target: "ur", before: false, after: true },
    { target: "de", before: false, after: false },
    { target: "de", before: true, after: true },
  ])("into $target the style's rtl goes from $before to $after", async ({ target, before, after }) => {
    host.replies.translate_words = reply;
    const start = lang_state();
    const h = fake_host({ ...start, style: { ...start.style, rtl: before } });
    await run_translation(target, h.api, () => true);
    expect(h.state.style.rtl).toBe(after);
  });

  it("a failure keeps the previous target, lists and mode", async () => {
    host.errors.translate_words = "Groq API error 401: invalid key";
    const start = lang_state({ translatedWords: words_of("old"), translationTargetLang: "ur", scriptMode: "translated" });
    const h = fake_host(start);
    await run_translation("de", h.api, () => true);
    expect(h.state).toEqual(start);
    expect(h.toasts).toEqual([{ type: "error", message: "Translation failed: Groq API error 401: invalid key" }]);
    expect(h.flags).toEqual([true, false]);
    expect(host.log.at(-1)).toBe("unlisten translate-progress");
  });

  it("forwards progress events only while the media is current, and drops a stale result", async () => {
    host.replies.translate_words = reply;
    let current = true;
    host.during = () => {
      const send = host.callbacks.get("translate-progress");
      send?.({ event: "translate-progress", payload: { current: 1, total: 4 } });
      current = false;
      send?.({ event: "translate-progress", payload: { current: 2, total: 4 } });
    };
    const start = lang_state();
    const h = fake_host(start);
    await run_translation("de", h.api, () => current);
    expect(h.progress).toEqual([null, { current: 1, total: 4 }, null]);
    expect(h.state).toEqual(start);
    expect(h.toasts).toEqual([]);
  });

  it.each([
    { case: "without words nothing happens", extra: { words: [] }, llm: KEY, toasts: [] },
    {
      case: "without a key the key message shows",
      extra: {},
      llm: NO_KEY,
      toasts: [{ type: "error", message: "A OpenAI API key is needed to translate — add one in Settings" }],
    },
  ])("$case", async ({ extra, llm, toasts }) => {
    const h = fake_host(lang_state(extra), llm);
    await run_translation("de", h.api, () => true);
    expect(h.toasts).toEqual(toasts);
    expect(host.log).toEqual([]);
    expect(h.flags).toEqual([]);
  });
});
