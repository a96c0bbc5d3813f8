// The narrow tab bar on the left of the workspace: it chooses the panel of the left column.
import { Icon } from "../shell/Icon";
import type { RailTab } from "./core/workspace";

export const RAIL_ITEMS: readonly { id: RailTab; label: string; glyph: string }[] = [
  { id: "media", label: "Media", glyph: "media" },
  { id: "text", label: "Captions", glyph: "text" },
  { id: "audio", label: "Audio", glyph: "music" },
  { id: "translate", label: "Translate", glyph: "translate" },
];

export interface RailProps {
  active: RailTab;
  onChange: (tab: RailTab) => void;
  lockedTabs?: readonly RailTab[];
}

export function Rail({ active, onChange, lockedTabs = [] }: RailProps) {
  return (
    <nav className="rail" aria-label="Editor sections">
      {RAIL_ITEMS.map((tab) => {
        const locked = lockedTabs.includes(tab.id);
        return (
          <button
            key={tab.id}
            type="button"
            className={`rail__tab${tab.id === active ? " rail__tab--active" : ""}${locked ? " rail__tab--locked" : ""}`}
            aria-current={tab.id === active ? "page" : undefined}
            title={locked ? `${tab.label} — transcribe first` : tab.label}
            // A locked tab still opens: its panel explains what it needs.
            onClick={() => onChange(tab.id)}
          >
            <span className="rail__glyph">
              <Icon name={tab.glyph} size={20} />
              {locked && (
                <span className="rail__lock" data-testid={`lock-${tab.id}`}>
                  <Icon name="lock" size={10} />
                </span>
              )}
            </span>
            <span className="rail__label">{tab.label}</span>
          </button>
        );
      })}
    </nav>
  );
}
