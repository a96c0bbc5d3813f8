// The settings record and API keys kept in local storage, and the values derived from them.
import { parse_stored_json, read_storage, remove_storage, write_storage } from "./storage";
import {
  default_llm_model,
  key_provider_ids,
  llm_provider_ids,
  llm_providers,
  type KeyProviderId,
  type LlmProviderId,
  type TranscriptionSource,
} from "./settings_tables";

export interface Settings {
  source: TranscriptionSource | string;
  whisperModel: string;
  groqModel: string;
  openaiModel: string;
  deepgramModel: string;
  llmProvider: LlmProviderId | string;
  llmModels: Record<LlmProviderId, string>;
  defaultLanguage: string;
  autosave: boolean;
  exportQuality: string;
  exportFormat: string;
  exportFolder: string | null;
  vocabulary: string;
  autoTranscribe: boolean;
  [extra: string]: unknown;
}

export type ApiKeys = Record<KeyProviderId, string>;

export interface LlmConfig {
  provider: string;
  apiKey: string;
  model: string;
}

export const SETTINGS_KEY = "lirvane_settings";

export const api_key_storage_keys: Record<KeyProviderId, string> = {
  groq: "lirvane_groq_api_key",
  openai: "lirvane_openai_api_key",
  gemini: "lirvane_gemini_api_key",
  deepgram: "lirvane_deepgram_api_key",
};

export function default_settings(): Settings {
  return {
    source: "whisper",
    whisperModel: "base",
    groqModel: "whisper-large-v3-turbo",
    openaiModel: "whisper-1",
    deepgramModel: "nova-3",
    llmProvider: "groq",
    llmModels: {
      groq: default_llm_model("groq"),
      openai: default_llm_model("openai"),
      gemini: default_llm_model("gemini"),
    },
    defaultLanguage: "auto",
    autosave: true,
    exportQuality: "source",
    exportFormat: "mp4",
    exportFolder: null,
    vocabulary: "",
    autoTranscribe: true,
  };
}

function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Reads the stored record laid over the defaults; retired language models become the provider's default. */
export function load_settings(): Settings {
  const defaults = default_settings();
  try {
    const text = read_storage(SETTINGS_KEY);
    if (text === null) return defaults;
    const stored = parse_stored_json(text);
    if (!is_object(stored)) return defaults;
    const llmModels = { ...defaults.llmModels, ...(is_object(stored.llmModels) ? stored.llmModels : {}) } as Record<
      LlmProviderId,
      string
    >;
    for (const provider of llm_provider_ids) {
      if (llm_providers[provider].retiredModels.includes(llmModels[provider])) {
        llmModels[provider] = default_llm_model(provider);
      }
    }
    return { ...defaults, ...stored, llmModels } as Settings;
  } catch {
    return defaults;
  }
}

export function save_settings(settings: Settings): void {
  write_storage(SETTINGS_KEY, JSON.stringify(settings));
}

export function load_api_keys(): ApiKeys {
  const keys: ApiKeys = { groq: "", openai: "", gemini: "", deepgram: "" };
  for (const provider of key_provider_ids) {
    keys[provider] = read_storage(api_key_storage_keys[provider]) ?? "";
  }
  return keys;
}

/** Stores the trimmed key; an empty key removes the entry. Returns the trimmed key. */
export function store_api_key(provider: KeyProviderId, value: string): string {
  const trimmed = value.trim();
  if (trimmed) write_storage(api_key_storage_keys[provider], trimmed);
  else remove_storage(api_key_storage_keys[provider]);
  return trimmed;
}

export function active_model(settings: Settings): string {
  switch (settings.source) {
    case "groq":
      return settings.groqModel;
    case "openai":
      return settings.openaiModel;
    case "deepgram":
      return settings.deepgramModel;
    default:
      return settings.whisperModel;
  }
}

export function transcribe_key(settings: Settings, keys: ApiKeys): string {
  if (settings.source === "whisper") return "";
  return keys[settings.source as KeyProviderId] ?? "";
}

export function llm_config(settings: Settings, keys: ApiKeys): LlmConfig {
  const provider = settings.llmProvider;
  const chosen = (settings.llmModels as Record<string, unknown>)[provider];
  const trimmed = typeof chosen === "string" ? chosen.trim() : "";
  const fallback = provider in llm_providers ? default_llm_model(provider as LlmProviderId) : "";
  return {
    provider,
    apiKey: keys[provider as KeyProviderId] ?? "",
    model: trimmed || fallback,
  };
}
