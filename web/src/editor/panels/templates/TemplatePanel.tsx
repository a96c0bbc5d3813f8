// The editor's right column: the template grid with its filters, the apply-to area and the
// user's own saved templates, and the "Customize" tab with the style inspector.
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { template_style, type Caption, type CaptionStyle } from "../../../captions";
import type { CaptionTemplate } from "../../../render";
import { SearchField, SegmentedControl } from "../../../shell/controls";
import { Icon } from "../../../shell/Icon";
import { useShownChanges } from "../../../shell/useShownChanges";
import type { StyleTarget } from "../../core/edits";
import { useFonts } from "../../../fonts/fonts";
import {
  NO_APPLIED,
  PRESET_NAME_MAX,
  USER_CATEGORY,
  applied_follow,
  applied_name,
  applied_push,
  category_count,
  check_preset_name,
  delete_user_preset,
  drop_favorite,
  empty_state,
  panel_templates,
  push_recent,
  read_favorites,
  read_recents,
  read_user_presets,
  save_user_preset,
  template_apply_patch,
  template_categories,
  toggle_favorite,
  visible_templates,
  type AppliedTemplates,
  type TemplateCategory,
  type UserPreset,
} from "./presets";
import { StyleInspector } from "../../inspector/StyleInspector";
import { TemplateCard } from "./TemplateCard";
import "./template_panel.css";

export interface TemplatePanelProps {
  style: CaptionStyle;
  onStyleChange: (patch: Partial<CaptionStyle>) => void;
  selectedCaption: number | null;
  selectedLine: Caption | null;
  target: StyleTarget;
  onTargetChange: (target: StyleTarget) => void;
  onLineStyle: (index: number, style: Partial<CaptionStyle>) => void;
  onClearLineStyle: (index: number) => void;
  onResetLinePosition: (index: number) => void;
  onDeselect: () => void;
  /** Whether the editor is on show; when it comes back, the stored lists are read again. */
  active?: boolean;
}

type Tab = "templates" | "text";

/** Cards drawn with the panel's first paint; the rest follow a moment later, so opening stays quick. */
const FIRST_CARDS = 24;

interface CardHandlers {
  apply: () => void;
  favorite: () => void;
  remove?: () => void;
}

function ApplyTo({
  selectedCaption,
  selectedLine,
  target,
  onTargetChange,
  onClearLineStyle,
  onResetLinePosition,
  onDeselect,
}: Pick<TemplatePanelProps, "selectedCaption" | "selectedLine" | "target" | "onTargetChange" | "onClearLineStyle" | "onResetLinePosition" | "onDeselect">) {
  if (selectedCaption === null || selectedLine === null) {
    return (
      <div className="tpanel-target">
        <span>
          Applies to <strong>all captions</strong>. Click a line on the timeline to style just that line.
        </span>
        {target === "line" && (
          <div className="tpanel-target-row">
            <span>Dragging moves one line at a time</span>
            <button type="button" className="btn sm soft" onClick={() => onTargetChange("all")}>
              Move all
            </button>
          </div>
        )}
      </div>
    );
  }
  const first = selectedLine.words[0];
  return (
    <div className="tpanel-target">
      <div className="tpanel-target-line">
        <strong>Line {selectedCaption + 1}</strong>
        <span className="quote" title={selectedLine.text}>
          “{selectedLine.text}”
        </span>
        <button type="button" className="icon-btn sm" title="Deselect the line (Esc)" aria-label="Deselect the line" onClick={onDeselect}>
          <Icon name="close" size={12} />
        </button>
      </div>
      <SegmentedControl<StyleTarget>
        value={target}
        stretch
        options={[
          { value: "all", label: "All captions" },
          { value: "line", label: "This line only" },
        ]}
        onChange={onTargetChange}
      />
      {first?.line_style && (
        <div className="tpanel-target-row">
          <span>◆ This line has its own template</span>
          <button type="button" className="btn sm ghost" onClick={() => onClearLineStyle(selectedCaption)}>
            Clear
          </button>
        </div>
      )}
      {first?.line_pos && (
        <div className="tpanel-target-row">
          <span>◆ This line has its own position</span>
          <button type="button" className="btn sm ghost" onClick={() => onResetLinePosition(selectedCaption)}>
            Reset
          </button>
        </div>
      )}
      {target === "line" && !first?.line_pos && <span>Drag it in the preview to move this line only</span>}
    </div>
  );
}

function SaveRow({ presets, onSave, onClose }: { presets: readonly UserPreset[]; onSave: (name: string) => void; onClose: () => void }) {
  const [text, setText] = useState("");
  const check = check_preset_name(text, presets);
  const save = () => {
    if (check.canSave) onSave(check.name);
  };
  const keys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  };
  return (
    <div className="tpanel-save">
      <input
        className="field"
        autoFocus
        placeholder="Name this template…"
        aria-label="Name this template…"
        maxLength={PRESET_NAME_MAX}
        value={text}
        onChange={(e) => setText(e.target.value.slice(0, PRESET_NAME_MAX))}
        onKeyDown={keys}
      />
      <button type="button" className="btn sm accent" disabled={!check.canSave} onClick={save}>
        {check.replaces ? "Replace" : "Save"}
      </button>
      <button type="button" className="icon-btn sm" aria-label="Cancel" title="Cancel" onClick={onClose}>
        <Icon name="close" size={12} />
      </button>
      {check.builtIn && <span className="hint">A built-in template already uses that name.</span>}
    </div>
  );
}

// Memoised: the editor re-renders on every playhead move, the panel only when its props change.
export const TemplatePanel = memo(function TemplatePanel(props: TemplatePanelProps) {
  const { style, onStyleChange, selectedCaption, selectedLine, target, onLineStyle } = props;
  const fonts = useFonts();
  const [tab, setTab] = useState<Tab>("templates");
  const [category, setCategory] = useState<TemplateCategory>("All");
  const [search, setSearch] = useState("");
  const [favoritesOnly, setFavoritesOnly] = useState(false);
  const [favorites, setFavorites] = useState<string[]>(read_favorites);
  const [recents, setRecents] = useState<string[]>(read_recents);
  const [presets, setPresets] = useState<UserPreset[]>(read_user_presets);
  const [history, setHistory] = useState<AppliedTemplates>(NO_APPLIED);
  // An undo or redo of an application moves the mark with the style.
  useEffect(() => setHistory((h) => applied_follow(h, style)), [style]);
  const applied = applied_name(history);
  const [saving, setSaving] = useState(false);
  const [allCards, setAllCards] = useState(false);
  // Another screen (the batch) may change favourites and presets while the editor is hidden.
  useShownChanges(props.active ?? true, {
    onShowAgain: () => {
      setFavorites(read_favorites());
      setRecents(read_recents());
      setPresets(read_user_presets());
    },
  });
  useEffect(() => {
    if (allCards) return;
    const timer = setTimeout(() => setAllCards(true), 0);
    return () => clearTimeout(timer);
  }, [allCards]);

  const templates = useMemo(() => panel_templates(presets), [presets]);
  const visible = useMemo(
    () => visible_templates(templates, { category, favoritesOnly, search, favorites, recents }),
    [templates, category, favoritesOnly, search, favorites, recents],
  );
  const drawn = allCards ? visible : visible.slice(0, FIRST_CARDS);
  const appliedTemplate = applied === null ? undefined : templates.find((t) => t.name === applied);
  const baseline = useMemo(() => (appliedTemplate ? template_style(appliedTemplate.style) : null), [appliedTemplate]);

  const apply = (t: CaptionTemplate) => {
    setRecents((r) => push_recent(r, t.name));
    if (target === "line" && selectedCaption !== null && selectedLine !== null) {
      onLineStyle(selectedCaption, t.style);
      return;
    }
    const patch = template_apply_patch(t.style);
    setHistory((h) => applied_push(h, t.name, style, { ...style, ...patch }));
    onStyleChange(patch);
  };

  const save = (name: string) => {
    setPresets(save_user_preset(presets, name, style));
    setHistory((h) => applied_push(h, name, style, style));
    setSaving(false);
    setCategory(USER_CATEGORY);
  };

  const remove = (name: string) => {
    setPresets(delete_user_preset(presets, name));
    setFavorites(drop_favorite(name));
  };

  // Stable per-card callbacks that run the latest handlers, so typing a search re-renders only
  // the cards whose props changed.
  const latest = useRef({ apply, remove });
  latest.current = { apply, remove };
  const handlers = useRef(new Map<CaptionTemplate, CardHandlers>());
  const handlers_of = (t: CaptionTemplate): CardHandlers => {
    let h = handlers.current.get(t);
    if (!h) {
      h = {
        apply: () => latest.current.apply(t),
        favorite: () => setFavorites(toggle_favorite(t.name)),
        remove: t.category === USER_CATEGORY ? () => latest.current.remove(t.name) : undefined,
      };
      handlers.current.set(t, h);
    }
    return h;
  };

  const empty = empty_state(category, search);

  return (
    <div className="tpanel">
      <div className="tpanel-tabs">
        <SegmentedControl<Tab>
          value={tab}
          stretch
          options={[
            { value: "templates", label: "Templates" },
            { value: "text", label: "Customize" },
          ]}
          onChange={setTab}
        />
      </div>
      {tab === "text" ? (
        <div className="tpanel-body">
          <StyleInspector style={style} onStyleChange={onStyleChange} fonts={fonts} baseline={baseline} />
        </div>
      ) : (
        <>
          <div className="tpanel-body">
            <div className="tpanel-search">
              <SearchField
                value={search}
                onChange={setSearch}
                placeholder={`Search ${templates.length} templates…`}
                label="Search templates"
                width={180}
              />
              <button
                type="button"
                className={favoritesOnly ? "icon-btn active" : "icon-btn"}
                title={favoritesOnly ? "Show all templates" : "Show favourites only"}
                aria-pressed={favoritesOnly}
                onClick={() => setFavoritesOnly((v) => !v)}
              >
                <Icon name="heart" size={15} filled={favoritesOnly} />
              </button>
            </div>
            <div className="tpanel-chips" role="group" aria-label="Categories">
              {template_categories.map((c) => {
                const count = category_count(templates, c);
                return (
                  <button
                    key={c}
                    type="button"
                    className={c === category ? "tpanel-chip active" : "tpanel-chip"}
                    aria-pressed={c === category}
                    onClick={() => setCategory(c)}
                  >
                    {c}
                    {count !== null && <span className="count">{count}</span>}
                  </button>
                );
              })}
            </div>
            <ApplyTo {...props} />
            {visible.length === 0 ? (
              <div className="tpanel-empty">
                <strong>{empty.title}</strong>
                {empty.body}
              </div>
            ) : (
              <div className="tpanel-grid">
                {drawn.map((t) => {
                  const h = handlers_of(t);
                  return (
                    <TemplateCard
                      key={`${t.category}/${t.name}`}
                      preset={t}
                      isFavorite={favorites.includes(t.name)}
                      isApplied={applied === t.name}
                      onApply={h.apply}
                      onToggleFavorite={h.favorite}
                      onDelete={h.remove}
                    />
                  );
                })}
              </div>
            )}
          </div>
          {saving && <SaveRow presets={presets} onSave={save} onClose={() => setSaving(false)} />}
          <div className="tpanel-foot">
            <button
              type="button"
              className="btn sm soft"
              title="Save the current caption style as a template of your own"
              onClick={() => setSaving((v) => !v)}
            >
              Save style
            </button>
            <span>Click a template to apply it</span>
          </div>
        </>
      )}
    </div>
  );
});
