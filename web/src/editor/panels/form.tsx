// Small form pieces the side panels share: a labelled field, a slider with its value text and a
// minus / value / plus stepper.
import type { ReactNode } from "react";
import { useEditGesture } from "../../shell/edit_gesture";
import "./panels.css";

export interface FieldProps {
  label: string;
  hint?: string;
  /** Label and control in one row. */
  inline?: boolean;
  children: ReactNode;
}

export function Field({ label, hint, inline, children }: FieldProps) {
  return (
    <div className={inline ? "pfield pfield-inline" : "pfield"}>
      <div className="pfield-head">
        <span className="pfield-label">{label}</span>
        {hint && <span className="pfield-hint">{hint}</span>}
      </div>
      <div className="pfield-control">{children}</div>
    </div>
  );
}

export interface SliderRowProps {
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
  /** The value text; the value itself when absent. */
  display?: string;
  disabled?: boolean;
  /** Accessible name of the range input. */
  label?: string;
}

export function SliderRow({ value, min, max, step = 1, onChange, display, disabled, label }: SliderRowProps) {
  // One drag is one undo step in the editor.
  const gesture = useEditGesture("drag");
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
        {...gesture}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="slider-value">{display ?? String(value)}</span>
    </div>
  );
}

export interface StepperProps {
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
  suffix?: string;
}

/** The value moved by one step, kept within min and max. */
export function stepped(value: number, delta: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value + delta));
}

export function Stepper({ value, min, max, step = 1, onChange, suffix }: StepperProps) {
  return (
    <div className="stepper">
      <button type="button" className="icon-btn sm" aria-label="Decrease" disabled={value <= min} onClick={() => onChange(stepped(value, -step, min, max))}>
        −
      </button>
      <span className="stepper-value">
        {value}
        {suffix ?? ""}
      </span>
      <button type="button" className="icon-btn sm" aria-label="Increase" disabled={value >= max} onClick={() => onChange(stepped(value, step, min, max))}>
        +
      </button>
    </div>
  );
}
