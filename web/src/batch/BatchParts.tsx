// The building blocks the batch steps share: a card, a labelled row, a slider and a stepper.
import type { ReactNode } from "react";
import { Icon } from "../shell/Icon";
import { Toggle } from "../shell/controls";

export function Card({ title, meta, action, children }: { title: string; meta?: ReactNode; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="batch-card" aria-label={title}>
      <header className="batch-card-head">
        <h3>{title}</h3>
        {meta !== undefined && <span className="batch-card-meta">{meta}</span>}
        {action}
      </header>
      <div className="batch-card-body">{children}</div>
    </section>
  );
}

export function Row({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="batch-row">
      <div className="batch-row-text">
        <div className="batch-row-label">{label}</div>
        {hint && <div className="batch-row-hint">{hint}</div>}
      </div>
      <div className="batch-row-control">{children}</div>
    </div>
  );
}

export function SwitchRow({
  label,
  hint,
  checked,
  onChange,
}: {
  label: string;
  hint?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <Row label={label} hint={hint}>
      <Toggle checked={checked} onChange={onChange} label={label} />
    </Row>
  );
}

export function Slider({
  label,
  hint,
  value,
  min,
  max,
  step,
  decimals,
  onChange,
}: {
  label: string;
  hint?: string;
  value: number;
  min: number;
  max: number;
  step: number;
  decimals: number;
  onChange: (value: number) => void;
}) {
  return (
    <Row label={label} hint={hint}>
      <div className="batch-slider">
        <input
          type="range"
          aria-label={label}
          min={min}
          max={max}
          step={step}
          value={value}
          // The range steps in binary fractions; the stored value keeps the decimals shown.
          onChange={(e) => onChange(Number(Number(e.target.value).toFixed(decimals)))}
        />
        <span className="batch-slider-value">{`${value.toFixed(decimals)} s`}</span>
      </div>
    </Row>
  );
}

export function Stepper({
  label,
  value,
  min,
  max,
  onChange,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
}) {
  return (
    <Row label={label}>
      <div className="batch-stepper" role="group" aria-label={label}>
        <button type="button" className="icon-btn sm" aria-label="Fewer" disabled={value <= min} onClick={() => onChange(value - 1)}>
          <Icon name="minus" size={14} />
        </button>
        <span className="batch-stepper-value">{value}</span>
        <button type="button" className="icon-btn sm" aria-label="More" disabled={value >= max} onClick={() => onChange(value + 1)}>
          <Icon name="plus" size={14} />
        </button>
      </div>
    </Row>
  );
}

export function StepHead({ title, text }: { title: string; text: string }) {
  return (
    <div className="batch-step-head">
      <h2>{title}</h2>
      <p>{text}</p>
    </div>
  );
}
