// Entering an API key: a hidden field with a show switch, saved on Enter or with the button.
import { useEffect, useRef, useState } from "react";
import { openUrl } from "../bridge/desktop";
import { Icon } from "../shell/Icon";
import { useSettings } from "../shell/settings/SettingsProvider";
import { key_providers, type KeyProviderId } from "../shell/settings/settings_tables";
import { useToast } from "../shell/toast";
import { mask_key } from "./settings_logic";

function KeyField({
  provider,
  placeholder,
  autoFocus,
  onSaved,
  onCancel,
}: {
  provider: KeyProviderId;
  placeholder: string;
  autoFocus?: boolean;
  onSaved: () => void;
  onCancel?: () => void;
}) {
  const { saveApiKey } = useSettings();
  const toast = useToast();
  const info = key_providers[provider];
  const [text, setText] = useState("");
  const [shown, setShown] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (autoFocus) input.current?.focus();
  }, [autoFocus]);
  const save = () => {
    if (!text.trim()) return;
    saveApiKey(provider, text);
    setText("");
    setShown(false);
    toast.success(`${info.label} key saved on this machine`);
    onSaved();
  };
  return (
    <div className="key-field-row">
      <input
        ref={input}
        className="field mono"
        type={shown ? "text" : "password"}
        spellCheck={false}
        autoComplete="off"
        placeholder={placeholder}
        aria-label={`${info.label} API key`}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") save();
          else if (e.key === "Escape" && onCancel) onCancel();
        }}
      />
      <button
        type="button"
        className="icon-btn"
        title={shown ? "Hide key" : "Show key"}
        aria-label={shown ? "Hide key" : "Show key"}
        onClick={() => setShown((s) => !s)}
      >
        <Icon name={shown ? "eye-off" : "eye"} size={15} />
      </button>
      <button type="button" className={text.trim() ? "btn accent" : "btn"} disabled={!text.trim()} onClick={save}>
        Save
      </button>
      {onCancel && (
        <button type="button" className="btn ghost" onClick={onCancel}>
          Cancel
        </button>
      )}
    </div>
  );
}

/** The first-run guide's key entry. */
export function KeyEntry({ provider }: { provider: KeyProviderId }) {
  const { hasKey, saveApiKey } = useSettings();
  const info = key_providers[provider];
  if (hasKey(provider)) {
    return (
      <div className="key-saved">
        <Icon name="check" size={14} /> {info.label} key saved on this computer{" "}
        <button type="button" className="link-btn" onClick={() => saveApiKey(provider, "")}>
          Replace
        </button>
      </div>
    );
  }
  return (
    <div className="key-entry">
      <label className="key-label">{info.label} API key</label>
      <KeyField provider={provider} placeholder={`Paste your key (${info.keyPlaceholder})`} onSaved={() => {}} />
      <ol className="key-steps">
        <li>
          Open{" "}
          <button type="button" className="link-btn" onClick={() => void openUrl(`https://${info.keyUrl}`)}>
            {info.keyUrl} <Icon name="external" size={11} />
          </button>{" "}
          and sign in.
        </li>
        <li>Create a new API key and copy it.</li>
        <li>Paste it above. It is stored on this computer only and never written into project files.</li>
      </ol>
    </div>
  );
}

const provider_marks: Record<KeyProviderId, { background: string; color: string }> = {
  groq: { background: "#f55036", color: "#fff" },
  openai: { background: "#10a37f", color: "#fff" },
  gemini: { background: "linear-gradient(135deg, #4285f4, #9b72cb)", color: "#fff" },
  deepgram: { background: "#13ef93", color: "#0b0b0f" },
};

export function ProviderMark({ provider }: { provider: KeyProviderId }) {
  return (
    <span className="provider-mark" style={{ ...provider_marks[provider], width: 32, height: 32 }}>
      {key_providers[provider].label[0]}
    </span>
  );
}

/** One provider's key in the settings screen. */
export function KeyRow({ provider }: { provider: KeyProviderId }) {
  const { apiKeys, hasKey, saveApiKey } = useSettings();
  const toast = useToast();
  const info = key_providers[provider];
  const stored = hasKey(provider);
  const [replacing, setReplacing] = useState(false);
  const entry = !stored || replacing;
  return (
    <div className="key-row" data-provider={provider}>
      <div className="key-row-head">
        <ProviderMark provider={provider} />
        <strong>{info.label}</strong>
        {stored ? <span className="pill ok">Connected</span> : <span className="pill">Not set</span>}
      </div>
      {entry ? (
        <KeyField
          provider={provider}
          placeholder={`Paste your ${info.label} key (${info.keyPlaceholder})`}
          autoFocus={replacing}
          onSaved={() => setReplacing(false)}
          onCancel={stored ? () => setReplacing(false) : undefined}
        />
      ) : (
        <div className="key-field-row">
          <code className="key-masked">{mask_key(apiKeys[provider])}</code>
          <button type="button" className="btn outline sm" onClick={() => setReplacing(true)}>
            Replace
          </button>
          <button
            type="button"
            className="btn danger-soft sm"
            onClick={() => {
              saveApiKey(provider, "");
              toast.info(`${info.label} key removed`);
            }}
          >
            Remove
          </button>
        </div>
      )}
      {!stored && <div className="note">Get a key at {info.keyUrl}</div>}
    </div>
  );
}
