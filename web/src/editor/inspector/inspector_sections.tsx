// The quick strip and the eight section bodies of the style inspector.
import { CAPTION_LAYOUTS, is_multi_row_layout, type CaptionLayoutValue, type CaptionPosition, type CaptionStyle, type CardScope, type Gradient } from "../../captions";
import type { FontInfo } from "../../export";
import { ENTRY_ANIMATIONS, primary_accent_color, set_gradient_stop, set_role_color, swap_style_color, two_stop_gradient } from "../../render";
import {
  NO_EFFECT,
  blur_patch,
  glow_toggle_patch,
  gradient_hint,
  layout_info,
  line_gap_min,
  quick_position_patch,
  remove_word_glow_patch,
  shadow_toggle_patch,
  spoken_effect_patch,
  spoken_effect_value,
  word_effect_groups,
  type SectionId,
} from "./inspector";
import { Field } from "../panels/form";
import { Check, ColourRow, Divider, FontActions, FontSelect, Hint, PercentSlider, Slider, TextFormatRow, type StylePatchFn } from "./style_controls";
import { font_stack } from "../panels/templates/template_thumb";

export interface SectionProps {
  style: CaptionStyle;
  onStyleChange: StylePatchFn;
  fonts: readonly FontInfo[];
}

const EFFECT_GROUPS = word_effect_groups();

function EffectOptions() {
  return (
    <>
      {EFFECT_GROUPS.map((g) => (
        <optgroup key={g.category} label={g.category}>
          {g.effects.map((e) => (
            <option key={e.value} value={e.value}>
              {e.label}
            </option>
          ))}
        </optgroup>
      ))}
    </>
  );
}

const QUICK_POSITIONS: [CaptionPosition, string][] = [
  ["top", "Top"],
  ["center", "Middle"],
  ["bottom", "Bottom"],
];

export function QuickPanel({ style, onStyleChange, fonts }: SectionProps) {
  const set = onStyleChange;
  return (
    <div className="insp-quick">
      <div className="insp-quick-title">Quick</div>
      <Field label="Font">
        <FontSelect label="Font" value={style.font_name} fonts={fonts} onChange={(font_name) => set({ font_name })} />
      </Field>
      <FontActions style={style} onStyleChange={set} fonts={fonts} />
      <Slider label="Size" value={style.font_size} min={20} max={400} onChange={(font_size) => set({ font_size: Math.round(font_size) })} />
      <div className="insp-pair">
        <ColourRow id="quick-text-colour" label="Text" value={style.font_color} onChange={(c) => set(set_role_color(style, "normal", c))} />
        <ColourRow id="quick-spoken-colour" label="Spoken word" value={style.highlight_color} onChange={(highlight_color) => set({ highlight_color })} />
      </div>
      <Field label="Position">
        <div role="radiogroup" aria-label="Position on screen" className="insp-radios">
          {QUICK_POSITIONS.map(([value, label]) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={style.position === value}
              className={style.position === value ? "btn sm soft active" : "btn sm ghost"}
              onClick={() => set(quick_position_patch(value))}
            >
              {label}
            </button>
          ))}
        </div>
      </Field>
      <Field label="Spoken word effect">
        <select className="field" aria-label="Spoken word effect" value={spoken_effect_value(style)} onChange={(e) => set(spoken_effect_patch(e.target.value))}>
          <option value={NO_EFFECT}>None</option>
          <EffectOptions />
        </select>
      </Field>
    </div>
  );
}

function FontBody({ style, onStyleChange: set, fonts }: SectionProps) {
  return (
    <>
      <Field label="Font">
        <FontSelect label="Font" value={style.font_name} fonts={fonts} onChange={(font_name) => set({ font_name })} />
      </Field>
      <p className="insp-sample" style={{ fontFamily: font_stack(style.font_name) }}>
        The quick brown fox jumps over the lazy dog
      </p>
      <FontActions style={style} onStyleChange={set} fonts={fonts} />
      <Slider label="Size" value={style.font_size} min={20} max={400} onChange={(font_size) => set({ font_size })} />
      <TextFormatRow
        label="Case, italic and weight"
        caseValue={style.text_case ?? "none"}
        italicValue={style.font_italic ?? false}
        weightValue={style.font_weight ?? "bold"}
        onCase={(text_case) => set({ text_case })}
        onItalic={(font_italic) => set({ font_italic })}
        onWeight={(font_weight) => set({ font_weight })}
      />
      <PercentSlider label="Letter spacing" value={style.letter_spacing ?? 0} min={-0.1} max={1} onChange={(letter_spacing) => set({ letter_spacing })} />
    </>
  );
}

function ColoursBody({ style, onStyleChange: set }: SectionProps) {
  const accent = primary_accent_color(style);
  return (
    <>
      <ColourRow id="insp-text-colour" label="Text" value={style.font_color} onChange={(c) => set(set_role_color(style, "normal", c))} />
      <ColourRow id="insp-spoken-colour" label="Spoken word" value={style.highlight_color} onChange={(highlight_color) => set({ highlight_color })} />
      <ColourRow id="insp-outline-colour" label="Outline" value={style.outline_color} onChange={(outline_color) => set({ outline_color })} />
      <Slider label="Outline thickness" value={style.outline_size ?? 0} min={0} max={20} onChange={(outline_size) => set({ outline_size })} />
      <Divider title="Change a colour everywhere" />
      <ColourRow id="insp-main-colour" label="Main colour" value={style.font_color} onChange={(c) => set(swap_style_color(style, style.font_color, c))} />
      <ColourRow id="insp-accent-colour" label="Accent colour" value={accent} onChange={(c) => set(swap_style_color(style, accent, c))} />
      <Hint>Swaps the colour in every place the template uses it: text, glow, gradient and hero word together.</Hint>
    </>
  );
}

function BackgroundBody({ style, onStyleChange: set }: SectionProps) {
  const opacity = style.caption_bg_opacity ?? 0;
  return (
    <>
      <PercentSlider label="Visibility" value={opacity} max={1} onChange={(caption_bg_opacity) => set({ caption_bg_opacity })} />
      {opacity <= 0.01 ? (
        <Hint>At 0% there is no background. Raise it to put a card behind the captions.</Hint>
      ) : (
        <>
          <ColourRow id="insp-bg-colour" label="Colour" value={style.caption_bg_color} onChange={(caption_bg_color) => set({ caption_bg_color })} />
          <Field label="Shape">
            <select className="field" aria-label="Shape" value={style.caption_bg_scope ?? "block"} onChange={(e) => set({ caption_bg_scope: e.target.value as CardScope })}>
              <option value="block">One card behind the caption</option>
              <option value="line">A card behind each line</option>
            </select>
          </Field>
          <PercentSlider label="Rounded corners" value={style.caption_bg_radius ?? 0.2} max={1.5} onChange={(caption_bg_radius) => set({ caption_bg_radius })} />
          <PercentSlider label="Space at the sides" value={style.caption_bg_pad_x ?? 0.12} max={1.5} onChange={(caption_bg_pad_x) => set({ caption_bg_pad_x })} />
          <PercentSlider label="Space above and below" value={style.caption_bg_pad_y ?? 0.12} max={1.5} onChange={(caption_bg_pad_y) => set({ caption_bg_pad_y })} />
          <PercentSlider label="Frosted glass blur" value={style.caption_bg_blur ?? 0} max={1} onChange={(v) => set(blur_patch(v))} />
        </>
      )}
    </>
  );
}

function LayoutBody({ style, onStyleChange: set, fonts }: SectionProps) {
  const layout = layout_info(style.caption_layout);
  const multi = is_multi_row_layout(style.caption_layout);
  const gap = style.line_gap ?? 0.1;
  return (
    <>
      <Field label="Position on screen" hint="Or drag the caption in the preview to place it anywhere.">
        <select className="field" aria-label="Position on screen" value={style.position} onChange={(e) => set({ position: e.target.value as CaptionPosition })}>
          <option value="bottom">Bottom</option>
          <option value="center">Center</option>
          <option value="top">Top</option>
        </select>
      </Field>
      <Field label="Arrangement">
        <select className="field" aria-label="Arrangement" value={layout.value} onChange={(e) => set({ caption_layout: e.target.value as CaptionLayoutValue })}>
          {CAPTION_LAYOUTS.map((l) => (
            <option key={l.value} value={l.value}>
              {l.label}
            </option>
          ))}
        </select>
      </Field>
      <Hint>{layout.hint}</Hint>
      {!multi && <Hint>Pick an arrangement with more than one row to mix a second font, size and colour.</Hint>}
      {layout.hero && (
        <>
          <Divider title="Hero word (the big one)" />
          <Field label="Font">
            <FontSelect label="Hero font" value={style.hero_font || style.font_name} fonts={fonts} onChange={(hero_font) => set({ hero_font })} />
          </Field>
          <ColourRow id="insp-hero-colour" label="Colour" value={style.hero_color || style.highlight_color} onChange={(c) => set(set_role_color(style, "hero", c))} />
          <PercentSlider label="Size" value={style.hero_scale ?? 1.6} min={1} max={3.2} onChange={(hero_scale) => set({ hero_scale })} />
          <TextFormatRow
            label="Case, italic and weight"
            caseValue={style.hero_case ?? style.text_case ?? "none"}
            italicValue={style.hero_italic ?? style.font_italic ?? false}
            weightValue={style.hero_weight ?? style.font_weight ?? "bold"}
            onCase={(hero_case) => set({ hero_case })}
            onItalic={(hero_italic) => set({ hero_italic })}
            onWeight={(hero_weight) => set({ hero_weight })}
          />
        </>
      )}
      {layout.accent && (
        <>
          <Divider title="Accent word (the second font)" />
          <Field label="Font">
            <FontSelect label="Accent font" value={style.accent_font || style.font_name} fonts={fonts} onChange={(accent_font) => set({ accent_font })} />
          </Field>
          <ColourRow id="insp-accent-word-colour" label="Colour" value={style.accent_color || style.highlight_color} onChange={(c) => set(set_role_color(style, "accent", c))} />
          <PercentSlider label="Size" value={style.accent_scale ?? 0.85} min={0.4} max={3.2} onChange={(accent_scale) => set({ accent_scale })} />
          <TextFormatRow
            label="Case, italic and weight"
            caseValue={style.accent_case ?? "none"}
            italicValue={style.accent_italic ?? true}
            weightValue={style.accent_weight ?? "bold"}
            onCase={(accent_case) => set({ accent_case })}
            onItalic={(accent_italic) => set({ accent_italic })}
            onWeight={(accent_weight) => set({ accent_weight })}
          />
        </>
      )}
      {multi && (
        <>
          <Divider />
          <PercentSlider
            label="Space between rows"
            value={gap}
            min={line_gap_min(gap)}
            max={1}
            hint="Below 0% the rows overlap, the way stacked editorial captions do."
            onChange={(line_gap) => set({ line_gap })}
          />
        </>
      )}
    </>
  );
}

function SpokenBody({ style, onStyleChange: set }: SectionProps) {
  const on = style.highlight_current_word !== false;
  return (
    <>
      <Check label="Highlight each word as it is spoken" checked={on} onChange={(highlight_current_word) => set({ highlight_current_word })} />
      {on && (
        <Field label="Highlight effect" hint={'Its colour is "Spoken word" in the Colours section.'}>
          <select className="field" aria-label="Highlight effect" value={style.highlight_style} onChange={(e) => set({ highlight_style: e.target.value })}>
            <EffectOptions />
          </select>
        </Field>
      )}
      <Divider />
      <Check label="Make attention words pop" checked={style.emphasize_viral_words === true} onChange={(emphasize_viral_words) => set({ emphasize_viral_words })} />
      <Hint>Words like "insane", "free" and "secret" pulse in gold.</Hint>
    </>
  );
}

function AnimationBody({ style, onStyleChange: set }: SectionProps) {
  return (
    <Field label="How each caption appears" hint={'Plays once when a caption comes on screen. Word-by-word motion is in "Spoken word".'}>
      <select className="field" aria-label="How each caption appears" value={style.caption_animation} onChange={(e) => set({ caption_animation: e.target.value })}>
        {ENTRY_ANIMATIONS.map((a) => (
          <option key={a.value} value={a.value}>
            {a.label}
          </option>
        ))}
      </select>
    </Field>
  );
}

function GlowBody({ style, onStyleChange: set }: SectionProps) {
  const layout = layout_info(style.caption_layout);
  const wordGlowFallback = style.glow_color || primary_accent_color(style);
  return (
    <>
      <Check label="Glow around the text" checked={!!style.glow_color} onChange={(on) => set(glow_toggle_patch(style, on))} />
      {style.glow_color && (
        <>
          <ColourRow id="insp-glow-colour" label="Glow colour" value={style.glow_color} onChange={(glow_color) => set({ glow_color })} />
          <PercentSlider label="Glow size" value={style.glow_size ?? 0.4} max={1.5} onChange={(glow_size) => set({ glow_size })} />
          <PercentSlider label="Glow strength" value={style.glow_opacity ?? 0.6} max={1} onChange={(glow_opacity) => set({ glow_opacity })} />
        </>
      )}
      {layout.hero && (
        <ColourRow id="insp-hero-glow" label="Hero word glow" value={style.hero_glow_color || wordGlowFallback} onChange={(hero_glow_color) => set({ hero_glow_color })} />
      )}
      {layout.accent && (
        <ColourRow id="insp-accent-glow" label="Accent word glow" value={style.accent_glow_color || wordGlowFallback} onChange={(accent_glow_color) => set({ accent_glow_color })} />
      )}
      {(style.hero_glow_color || style.accent_glow_color) && (
        <button type="button" className="btn sm ghost" onClick={() => set(remove_word_glow_patch())}>
          Remove word glow
        </button>
      )}
      <Divider />
      <Check label="Shadow under the text" checked={!!style.shadow_color} onChange={(on) => set(shadow_toggle_patch(on))} />
      {style.shadow_color && (
        <>
          <ColourRow id="insp-shadow-colour" label="Shadow colour" value={style.shadow_color} onChange={(shadow_color) => set({ shadow_color })} />
          <PercentSlider label="Shadow strength" value={style.shadow_opacity ?? 0.5} max={1} onChange={(shadow_opacity) => set({ shadow_opacity })} />
          <PercentSlider label="Softness" value={style.shadow_blur ?? 0.15} max={1.5} onChange={(shadow_blur) => set({ shadow_blur })} />
          <PercentSlider label="Move left / right" value={style.shadow_x ?? 0} min={-0.5} max={0.5} onChange={(shadow_x) => set({ shadow_x })} />
          <PercentSlider label="Move up / down" value={style.shadow_y ?? 0.08} min={-0.5} max={0.5} onChange={(shadow_y) => set({ shadow_y })} />
        </>
      )}
    </>
  );
}

function GradientBody({ style, onStyleChange: set }: SectionProps) {
  const g: Gradient | undefined = style.text_gradient;
  return (
    <>
      <Check
        label="Fill the text with a gradient"
        checked={!!g}
        onChange={(on) => set({ text_gradient: on ? two_stop_gradient(style.font_color, "#888888") : undefined })}
      />
      {g && (
        <>
          <ColourRow
            id="insp-gradient-start"
            label="Start colour"
            value={g.stops[0]?.color ?? style.font_color}
            onChange={(c) => set({ text_gradient: set_gradient_stop(g, "first", c) })}
          />
          <ColourRow
            id="insp-gradient-end"
            label="End colour"
            value={g.stops[g.stops.length - 1]?.color ?? style.font_color}
            onChange={(c) => set({ text_gradient: set_gradient_stop(g, "last", c) })}
          />
          <Slider label="Direction" value={g.angle} min={0} max={360} step={5} display={`${g.angle}°`} onChange={(angle) => set({ text_gradient: { ...g, angle } })} />
          <Hint>{gradient_hint(g)}</Hint>
        </>
      )}
    </>
  );
}

export const SECTION_BODIES: Record<SectionId, (p: SectionProps) => JSX.Element> = {
  font: FontBody,
  colours: ColoursBody,
  background: BackgroundBody,
  layout: LayoutBody,
  spoken: SpokenBody,
  animation: AnimationBody,
  glow: GlowBody,
  gradient: GradientBody,
};
