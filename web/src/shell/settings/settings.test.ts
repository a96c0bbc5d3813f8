// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  SETTINGS_KEY,
  active_model,
  default_settings,
  llm_config,
  load_api_keys,
  load_settings,
  save_settings,
  store_api_key,
  transcribe_key,
  type ApiKeys,
} from "./settings";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const no_keys: ApiKeys = { groq: "", openai: "", gemini: "", deepgram: "" };

describe("loading the stored settings", () => {
  const defaults = default_settings();
  const cases: { name: string; stored: string | null; expected: Record<string, unknown> }[] = [
    { name: "nothing stored gives the defaults", stored: null, expected: defaults },
    { name: "the JSON value null gives the defaults", stored: "null", expected: defaults },
    { name: "text that is not JSON gives the defaults", stored: "{oops", expected: defaults },
    { name: "an array gives the defaults", stored: "[1,2]", expected: defaults },
    {
      name: "a partial record is laid over the defaults",
      stored: JSON.stringify({ source: "groq", autosave: false }),
      expected: { ...defaults, source: "groq", autosave: false },
    },
    {
      name: "a retired model id becomes the provider default and missing providers keep theirs",
      stored: JSON.stringify({ llmModels: { openai: "gpt-4o-mini" } }),
      expected: {
        ...defaults,
        llmModels: { groq: "openai/gpt-oss-120b", openai: "gpt-6-luna", gemini: "gemini-3.1-flash-lite" },
      },
    },
    {
      name: "a custom model id and unknown fields are kept",
      stored: JSON.stringify({ llmModels: { groq: "my-own-model" }, futureField: 7, whisperModel: "retired-x" }),
      expected: {
        ...defaults,
        whisperModel: "retired-x",
        futureField: 7,
        llmModels: { ...defaults.llmModels, groq: "my-own-model" },
      },
    },
  ];
  it.each(cases)("$name", ({ stored, expected }) => {
    if (stored !== null) localStorage.setItem(SETTINGS_KEY, stored);
    expect(load_settings()).toEqual(expected);
  });

  it("a record nested too deeply gives the defaults, and they save again", () => {
    // Unknown fields are kept and written back; one nested 100,000 deep could never be written.
    const deep = "[".repeat(100000) + "]".repeat(100000);
    localStorage.setItem(SETTINGS_KEY, '{"source":"groq","futureField":' + deep + "}");
    const loaded = load_settings();
    expect(loaded).toEqual(defaults);
    save_settings(loaded);
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "null")).toEqual(defaults);
  });

  it("survives a storage that throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(load_settings()).toEqual(defaults);
    expect(load_api_keys()).toEqual(no_keys);
  });
});

describe("derived values", () => {
  const keys: ApiKeys = { groq: "gk", openai: "ok", gemini: "mk", deepgram: "" };
  it.each([
    ["whisper", "base", ""],
    ["groq", "whisper-large-v3-turbo", "gk"],
    ["openai", "whisper-1", "ok"],
    ["deepgram", "nova-3", ""],
    ["something-else", "base", ""],
  ])("source %s gives model %s and key %j", (source, model, key) => {
    const settings = { ...default_settings(), source };
    expect(active_model(settings)).toBe(model);
    expect(transcribe_key(settings, keys)).toBe(key);
  });

  it("a blank model falls back to the provider's default", () => {
    const settings = {
      ...default_settings(),
      llmProvider: "gemini",
      llmModels: { ...default_settings().llmModels, gemini: "   " },
    };
    expect(llm_config(settings, keys)).toEqual({ provider: "gemini", apiKey: "mk", model: "gemini-3.1-flash-lite" });
  });

  it("a chosen model is trimmed", () => {
    const settings = { ...default_settings(), llmModels: { ...default_settings().llmModels, groq: " custom " } };
    expect(llm_config(settings, keys).model).toBe("custom");
  });
});

describe("storing API keys", () => {
  it("stores the trimmed key and removes the entry for blanks", () => {
    expect(store_api_key("groq", "  gsk_abc \n")).toBe("gsk_abc");
    expect(localStorage.getItem("lirvane_groq_api_key")).toBe("gsk_abc");
    expect(load_api_keys().groq).toBe("gsk_abc");
    expect(store_api_key("groq", "   ")).toBe("");
    expect(localStorage.getItem("lirvane_groq_api_key")).toBeNull();
  });
});
