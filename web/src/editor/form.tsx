// Small form and layout pieces the side panels (and the batch wizard) share: a labelled field, a
// slider with its value text, a panel card with title and meta line, and a panel's empty state.
import type { ReactNode } from "react";
import { useId } from "react";
import { Icon } from "../shell/Icon";
import "./panels.css";

export interface FieldProps {
  label: string;
  hint?: string;
  /** Label and control in one row. */
  inline?: boolean;
  children: ReactNode;
}

export function Field({ label, hint, inline, children }: FieldProps) {
  const id = useId();
  return (
    <div className={inline ? "form-field inline" : "form-field"} role="group" aria-labelledby={id}>
      <div className="form-field-head">
        <span id={id} className="form-field-label">
          {label}
        </span>
        {hint && <span className="form-field-hint">{hint}</span>}
      </div>
      <div className="form-field-control">{children}</div>
    </div>
  );
}

export interface SliderRowProps {
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
  /** The value text shown after the slider; the value itself by default. */
  display?: string;
  disabled?: boolean;
  label?: string;
}

export function SliderRow({ value, min, max, step = 1, onChange, display, disabled, label }: SliderRowProps) {
  return (
    <div className="slider-row">
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-label={label}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="slider-value">{display ?? String(value)}</span>
    </div>
  );
}

export interface PanelCardProps {
  title: string;
  meta?: string;
  /** Controls in the card's head, after the title (a switch, a count). */
  action?: ReactNode;
  children?: ReactNode;
}

export function PanelCard({ title, meta, action, children }: PanelCardProps) {
  const id = useId();
  return (
    <section className="panel-card" aria-labelledby={id}>
      <header className="panel-card-head">
        <div>
          <h3 id={id} className="panel-card-title">
            {title}
          </h3>
          {meta && <p className="panel-card-meta">{meta}</p>}
        </div>
        {action}
      </header>
      {children !== undefined && <div className="panel-card-body">{children}</div>}
    </section>
  );
}

export interface PanelEmptyProps {
  icon: string;
  title: string;
  text: string;
  children?: ReactNode;
}

export function PanelEmpty({ icon, title, text, children }: PanelEmptyProps) {
  return (
    <div className="empty-state">
      <span className="empty-state-icon">
        <Icon name={icon} size={20} />
      </span>
      <h4>{title}</h4>
      <p>{text}</p>
      {children}
    </div>
  );
}
