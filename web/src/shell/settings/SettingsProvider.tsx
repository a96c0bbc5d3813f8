import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  active_model,
  default_settings,
  llm_config,
  load_api_keys,
  load_settings,
  save_settings,
  store_api_key,
  transcribe_key,
  type ApiKeys,
  type LlmConfig,
  type Settings,
} from "./settings";
import type { KeyProviderId } from "./settings_tables";

export interface SettingsStore {
  settings: Settings;
  updateSettings: (patch: Partial<Settings>) => void;
  resetSettings: () => void;
  activeModel: string;
  apiKeys: ApiKeys;
  hasKey: (provider: KeyProviderId) => boolean;
  saveApiKey: (provider: KeyProviderId, value: string) => void;
  transcribeKey: string;
  llm: LlmConfig;
}

const SettingsContext = createContext<SettingsStore | null>(null);

export function SettingsProvider({ children }: { children: ReactNode }) {
  const [settings, setSettings] = useState<Settings>(load_settings);
  const [apiKeys, setApiKeys] = useState<ApiKeys>(load_api_keys);

  // Written once after loading and after every change; a damaged record is thus replaced.
  useEffect(() => save_settings(settings), [settings]);

  const updateSettings = useCallback((patch: Partial<Settings>) => {
    setSettings((current) => ({ ...current, ...patch }));
  }, []);
  const resetSettings = useCallback(() => setSettings(default_settings()), []);
  const saveApiKey = useCallback((provider: KeyProviderId, value: string) => {
    const trimmed = store_api_key(provider, value);
    setApiKeys((current) => ({ ...current, [provider]: trimmed }));
  }, []);

  const store = useMemo<SettingsStore>(
    () => ({
      settings,
      updateSettings,
      resetSettings,
      activeModel: active_model(settings),
      apiKeys,
      hasKey: (provider) => (apiKeys[provider] ?? "").trim() !== "",
      saveApiKey,
      transcribeKey: transcribe_key(settings, apiKeys),
      llm: llm_config(settings, apiKeys),
    }),
    [settings, apiKeys, updateSettings, resetSettings, saveApiKey],
  );

  return <SettingsContext.Provider value={store}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsStore {
  const store = useContext(SettingsContext);
  if (!store) throw new Error("useSettings must be used within SettingsProvider");
  return store;
}
