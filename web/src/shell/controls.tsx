// Two small controls every screen uses: a segmented choice and an on/off switch.
import type { MouseEvent } from "react";
import { Icon } from "./Icon";

export interface SegmentOption<T extends string> {
  value: T;
  label: string;
  disabled?: boolean;
}

export function SegmentedControl<T extends string>({
  value,
  options,
  onChange,
  stretch,
  size = "sm",
}: {
  value: T;
  options: SegmentOption<T>[];
  onChange: (value: T) => void;
  stretch?: boolean;
  size?: "sm" | "md";
}) {
  return (
    <div role="tablist" className={`segmented segmented-${size}${stretch ? " stretch" : ""}`}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="tab"
          aria-selected={option.value === value}
          disabled={option.disabled}
          className={option.value === value ? "segment active" : "segment"}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function Toggle({
  checked,
  onChange,
  label,
  disabled,
  size = "md",
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: string;
  disabled?: boolean;
  size?: "sm" | "md";
}) {
  const click = (event: MouseEvent) => {
    event.stopPropagation();
    onChange(!checked);
  };
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      title={label}
      disabled={disabled}
      className={`toggle toggle-${size}${checked ? " on" : ""}`}
      onClick={click}
    >
      <span className="toggle-knob" />
    </button>
  );
}

/** A search box with its icon and, while it holds text, a clear button. */
export function SearchField({
  value,
  onChange,
  placeholder,
  label,
  width,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  label?: string;
  width: number;
}) {
  return (
    <div className="search-field">
      <Icon name="search" size={14} />
      <input
        className="field"
        style={{ width }}
        placeholder={placeholder}
        aria-label={label}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      {value && (
        <button type="button" className="icon-btn sm" aria-label="Clear search" onClick={() => onChange("")}>
          <Icon name="close" size={12} />
        </button>
      )}
    </div>
  );
}
