// Controls the style inspector's sections share: sliders, the case/italic/weight row, colour
// rows, the font menu and its add/remove buttons.
import { useState, type ReactNode } from "react";
import { invoke } from "../../bridge";
import { openDialog } from "../../bridge/desktop";
import type { CaptionStyle, FontWeight, LetterCase } from "../../captions";
import type { FontInfo } from "../../export";
import { ColorPicker } from "../../shell/ColorPicker";
import { useTypingGesture } from "../../shell/edit_gesture";
import { useConfirm } from "../../shell/confirm";
import { useToast } from "../../shell/toast";
import { refresh_fonts } from "../../fonts/fonts";
import { Field, SliderRow } from "../panels/form";
import { font_groups, fonts_added_text, removable_font, removed_font_patch } from "./inspector";
import { font_stack } from "../panels/templates/template_thumb";

export type StylePatchFn = (patch: Partial<CaptionStyle>) => void;

/** A labelled slider row; the row makes one drag one edit gesture (one undo step). */
export function Slider(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  display?: string;
  hint?: string;
  onChange: (value: number) => void;
}) {
  return (
    <Field label={props.label} hint={props.hint}>
      <SliderRow
        label={props.label}
        value={props.value}
        min={props.min}
        max={props.max}
        step={props.step}
        display={props.display}
        onChange={props.onChange}
      />
    </Field>
  );
}

export interface PercentSliderProps {
  label: string;
  /** A fraction. */
  value: number;
  min?: number;
  max: number;
  onChange: (value: number) => void;
  hint?: string;
}

/** A fraction shown and chosen in whole percent (min and max are fractions). */
export function PercentSlider({ label, value, min = 0, max, onChange, hint }: PercentSliderProps) {
  const pct = Math.round(value * 100);
  return (
    <Slider
      label={label}
      hint={hint}
      value={pct}
      min={Math.round(min * 100)}
      max={Math.round(max * 100)}
      display={`${pct}%`}
      onChange={(p) => onChange(p / 100)}
    />
  );
}

const CASES: [LetterCase, string][] = [
  ["none", "Aa"],
  ["upper", "AA"],
  ["lower", "aa"],
];

export interface TextFormatRowProps {
  label: string;
  caseValue: LetterCase;
  weightValue: FontWeight;
  italicValue: boolean;
  onCase: (value: LetterCase) => void;
  onWeight: (value: FontWeight) => void;
  onItalic: (value: boolean) => void;
}

export function TextFormatRow({ label, caseValue, weightValue, italicValue, onCase, onWeight, onItalic }: TextFormatRowProps) {
  return (
    <Field label={label}>
      <div className="insp-format">
        {CASES.map(([value, text]) => (
          <button
            key={value}
            type="button"
            className={caseValue === value ? "btn sm soft active" : "btn sm ghost"}
            title={`Letter case: ${text}`}
            aria-pressed={caseValue === value}
            onClick={() => onCase(value)}
          >
            {text}
          </button>
        ))}
        <button
          type="button"
          className={italicValue ? "btn sm soft active" : "btn sm ghost"}
          title="Italic"
          aria-pressed={italicValue}
          onClick={() => onItalic(!italicValue)}
        >
          <i>I</i>
        </button>
        <select className="field" title="Font weight" value={weightValue} onChange={(e) => onWeight(e.target.value as FontWeight)}>
          <option value="normal">Regular</option>
          <option value="bold">Bold</option>
          <option value="black">Black</option>
        </select>
      </div>
    </Field>
  );
}

/** A labelled colour picker (a pick in its spectrum is one edit gesture, the picker's own). */
export function ColourRow({ id, label, value, onChange }: { id: string; label: string; value: string; onChange: (c: string) => void }) {
  return (
    <div className="insp-colour">
      <ColorPicker id={id} label={label} value={value} onChange={onChange} />
    </div>
  );
}

function FontOption({ font }: { font: FontInfo }) {
  return (
    <option value={font.family_name} style={{ fontFamily: font_stack(font.family_name) }}>
      {font.name}
    </option>
  );
}

/** The option list of a font menu: the user's own fonts first under "Your fonts". */
export function FontOptions({ fonts }: { fonts: readonly FontInfo[] }) {
  const g = font_groups(fonts);
  return (
    <>
      {g.custom.length > 0 && (
        <optgroup label="Your fonts">
          {g.custom.map((f) => (
            <FontOption key={f.path} font={f} />
          ))}
        </optgroup>
      )}
      {g.others.map((f) => (
        <FontOption key={f.path} font={f} />
      ))}
    </>
  );
}

/** A font menu over a family field; a family missing from the list still shows as chosen. */
export function FontSelect({ label, value, fonts, onChange }: { label: string; value: string; fonts: readonly FontInfo[]; onChange: (family: string) => void }) {
  const known = fonts.some((f) => f.family_name === value);
  const onKeyDown = useTypingGesture();
  return (
    <select
      className="field insp-font"
      aria-label={label}
      value={value}
      style={{ fontFamily: font_stack(value) }}
      onKeyDown={onKeyDown}
      onChange={(e) => onChange(e.target.value)}
    >
      {!known && <option value={value}>{value}</option>}
      <FontOptions fonts={fonts} />
    </select>
  );
}

function message_of(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export interface FontActionsProps {
  style: CaptionStyle;
  onStyleChange: StylePatchFn;
  fonts: readonly FontInfo[];
}

/** "Add font…" and, while the text uses a font of the user's own, "Remove". */
export function FontActions({ style, onStyleChange, fonts }: FontActionsProps) {
  const toast = useToast();
  const confirm = useConfirm();
  const [adding, setAdding] = useState(false);
  const removable = removable_font(style, fonts);

  const add = async () => {
    setAdding(true);
    try {
      const picked = await openDialog({ multiple: true, filters: [{ name: "Fonts", extensions: ["ttf", "otf"] }] });
      const paths = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
      const added: FontInfo[] = [];
      for (const path of paths) {
        try {
          added.push(await invoke<FontInfo>("import_font", { path }));
        } catch (error) {
          toast.error(message_of(error));
        }
      }
      if (added.length > 0) {
        await refresh_fonts();
        onStyleChange({ font_name: added[added.length - 1].family_name });
        toast.success(fonts_added_text(added));
      }
    } catch (error) {
      toast.error(message_of(error));
    } finally {
      setAdding(false);
    }
  };

  const remove = async () => {
    if (!removable) return;
    const yes = await confirm({
      title: `Remove ${removable.name}?`,
      message: "Saved templates and projects that use it will show a fallback font until you add it again.",
      confirmLabel: "Remove",
      variant: "danger",
    });
    if (!yes) return;
    try {
      await invoke("remove_font", { familyName: removable.family_name });
      await refresh_fonts();
      onStyleChange(removed_font_patch(style, removable.family_name));
      toast.info(`${removable.name} removed`);
    } catch (error) {
      toast.error(message_of(error));
    }
  };

  return (
    <div className="insp-font-actions">
      <button type="button" className="btn sm soft" disabled={adding} onClick={add}>
        {adding ? "Adding…" : "Add font…"}
      </button>
      {removable && (
        <button type="button" className="btn sm ghost" disabled={adding} onClick={remove}>
          Remove
        </button>
      )}
    </div>
  );
}

export function Divider({ title }: { title?: string }) {
  return (
    <div className="insp-divider">
      <hr />
      {title && <div className="insp-subhead">{title}</div>}
    </div>
  );
}

export function Hint({ children }: { children: ReactNode }) {
  return <p className="insp-hint">{children}</p>;
}

export function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="insp-check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}
