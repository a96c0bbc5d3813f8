// The "Customize" tab: the quick strip, then eight collapsible sections, each marked when it
// differs from the template applied last and able to put its fields back.
import { useState } from "react";
import type { CaptionStyle } from "../../captions";
import type { FontInfo } from "../../export";
import { Icon } from "../../shell/Icon";
import { INSPECTOR_SECTIONS, read_open_sections, reset_tooltip, section_changed, section_reset, toggle_section, type SectionId } from "./inspector";
import { QuickPanel, SECTION_BODIES } from "./inspector_sections";
import type { StylePatchFn } from "./style_controls";
import "./style_inspector.css";

export interface StyleInspectorProps {
  style: CaptionStyle;
  onStyleChange: StylePatchFn;
  fonts: readonly FontInfo[];
  /** The completed style of the template applied last, or null. */
  baseline: CaptionStyle | null;
}

export function StyleInspector({ style, onStyleChange, fonts, baseline }: StyleInspectorProps) {
  const [open, setOpen] = useState<SectionId[]>(read_open_sections);
  return (
    <div className="insp">
      <QuickPanel style={style} onStyleChange={onStyleChange} fonts={fonts} />
      {INSPECTOR_SECTIONS.map((section) => {
        const isOpen = open.includes(section.id);
        const changed = section_changed(style, baseline, section.id);
        const Body = SECTION_BODIES[section.id];
        return (
          <section key={section.id} className={isOpen ? "insp-section open" : "insp-section"}>
            <div className="insp-bar">
              <button
                type="button"
                className="insp-toggle"
                aria-expanded={isOpen}
                onClick={() => setOpen((o) => toggle_section(o, section.id))}
              >
                <Icon name={section.glyph} size={15} />
                <span className="insp-titles">
                  <span className="insp-title">
                    {section.title}
                    {changed && <span className="insp-dot" title="Changed from the template" />}
                  </span>
                  <span className="insp-section-hint">{section.hint}</span>
                </span>
                <Icon name={isOpen ? "chevron-up" : "chevron-down"} size={14} />
              </button>
              {changed && baseline && (
                <button
                  type="button"
                  className="btn sm ghost"
                  title={reset_tooltip(section.title)}
                  onClick={() => onStyleChange(section_reset(baseline, section.id))}
                >
                  Reset
                </button>
              )}
            </div>
            {isOpen && (
              <div className="insp-body">
                <Body style={style} onStyleChange={onStyleChange} fonts={fonts} />
              </div>
            )}
          </section>
        );
      })}
    </div>
  );
}
