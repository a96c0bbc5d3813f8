// The transcription sources, their model lists and the language-model providers.

export type TranscriptionSource = "whisper" | "groq" | "openai" | "deepgram";
export type LlmProviderId = "groq" | "openai" | "gemini";
export type KeyProviderId = LlmProviderId | "deepgram";

export interface ModelOption {
  value: string;
  label: string;
  note: string;
}

export const local_model_options: ModelOption[] = [
  { value: "tiny", label: "Tiny", note: "Fastest, roughest — good for a quick pass" },
  { value: "base", label: "Base", note: "The default — quick and decent on clear speech" },
  { value: "small", label: "Small", note: "Balanced speed and accuracy" },
  { value: "medium", label: "Medium", note: "Slow, noticeably more accurate" },
  {
    value: "large-v3-turbo",
    label: "Large V3 Turbo",
    note: "Recommended for multiple languages — near Large V3 accuracy, several times faster",
  },
  { value: "large-v3", label: "Large V3", note: "Slowest, best quality" },
];

export const groq_model_options: ModelOption[] = [
  { value: "whisper-large-v3-turbo", label: "Whisper Large V3 Turbo", note: "Fast, cheap, great on clean audio" },
  { value: "whisper-large-v3", label: "Whisper Large V3", note: "Most accurate, a little slower" },
];

export const openai_model_options: ModelOption[] = [
  { value: "whisper-1", label: "Whisper", note: "Word-level timestamps; retired by OpenAI 26 Feb 2027" },
];

export const deepgram_model_options: ModelOption[] = [
  { value: "nova-3", label: "Nova-3", note: "Most accurate, and spells your names and terms best" },
  { value: "nova-2", label: "Nova-2", note: "Previous generation, for a language Nova-3 does not cover" },
];

export const source_labels: Record<TranscriptionSource, string> = {
  groq: "Groq API",
  openai: "OpenAI API",
  deepgram: "Deepgram API",
  whisper: "Local Whisper",
};

export interface ProviderInfo {
  label: string;
  keyPlaceholder: string;
  keyUrl: string;
  llmModels: ModelOption[];
  retiredModels: string[];
}

export const llm_provider_ids: LlmProviderId[] = ["groq", "openai", "gemini"];
export const key_provider_ids: KeyProviderId[] = ["groq", "openai", "gemini", "deepgram"];

export const llm_providers: Record<LlmProviderId, ProviderInfo> = {
  groq: {
    label: "Groq",
    keyPlaceholder: "gsk_…",
    keyUrl: "console.groq.com/keys",
    llmModels: [
      { value: "openai/gpt-oss-120b", label: "GPT-OSS 120B", note: "Best quality on Groq — the default" },
      { value: "openai/gpt-oss-20b", label: "GPT-OSS 20B", note: "Faster and cheaper, a little less careful" },
    ],
    retiredModels: [
      "llama-3.3-70b-versatile",
      "meta-llama/llama-4-maverick-17b-128e-instruct",
      "llama-3.1-8b-instant",
    ],
  },
  openai: {
    label: "OpenAI",
    keyPlaceholder: "sk-…",
    keyUrl: "platform.openai.com/api-keys",
    llmModels: [
      { value: "gpt-6-luna", label: "GPT-6 Luna", note: "Recommended — cheapest, $0.10 / $0.50 per 1M tokens" },
      { value: "gpt-5.6-luna", label: "GPT-5.6 Luna", note: "Previous generation, $0.20 / $1.20" },
      { value: "gpt-6-sol", label: "GPT-6 Sol", note: "Higher quality for hard scripts, $2 / $10" },
    ],
    retiredModels: ["gpt-4.1-mini", "gpt-4.1-nano", "gpt-4o-mini", "gpt-5-mini", "gpt-5-nano"],
  },
  gemini: {
    label: "Gemini",
    keyPlaceholder: "AIza…",
    keyUrl: "aistudio.google.com/apikey",
    llmModels: [
      {
        value: "gemini-3.1-flash-lite",
        label: "Gemini 3.1 Flash-Lite",
        note: "Recommended — cheapest, $0.25 / $1.50 per 1M tokens",
      },
      { value: "gemini-3.5-flash-lite", label: "Gemini 3.5 Flash-Lite", note: "Newer Flash-Lite, $0.30 / $2.50" },
      {
        value: "gemini-3.8-flash",
        label: "Gemini 3.8 Flash",
        note: "Latest Flash, sharper on hard scripts, $0.75 / $3.75",
      },
      {
        value: "gemini-3.1-pro-preview",
        label: "Gemini 3.1 Pro (preview)",
        note: "Best quality, $2 / $12, paid tier only",
      },
    ],
    retiredModels: ["gemini-2.5-flash", "gemini-2.5-flash-lite", "gemini-2.5-pro", "gemini-2.0-flash"],
  },
};

export const key_providers: Record<KeyProviderId, Pick<ProviderInfo, "label" | "keyPlaceholder" | "keyUrl">> = {
  groq: llm_providers.groq,
  openai: llm_providers.openai,
  gemini: llm_providers.gemini,
  deepgram: { label: "Deepgram", keyPlaceholder: "40 characters", keyUrl: "console.deepgram.com" },
};

/** The first model of a provider is its default. */
export function default_llm_model(provider: LlmProviderId): string {
  return llm_providers[provider].llmModels[0].value;
}

export function models_for_source(source: string): ModelOption[] {
  switch (source) {
    case "groq":
      return groq_model_options;
    case "openai":
      return openai_model_options;
    case "deepgram":
      return deepgram_model_options;
    default:
      return local_model_options;
  }
}

export function model_label(source: string, model: string): string {
  return models_for_source(source).find((m) => m.value === model)?.label ?? model;
}

export function engine_label(source: string): string {
  return source_labels[source as TranscriptionSource] ?? source_labels.whisper;
}
