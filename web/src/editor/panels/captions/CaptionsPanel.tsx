// The captions panel: caption cards of word chips over a windowed list, in-place word editing,
// the word menu, find and replace, and the project's caption options.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { group_captions, type Caption, type CaptionStyle, type Word } from "../../../captions";
import type { ScriptMode } from "../../../project/document";
import { SegmentedControl, Toggle } from "../../../shell/controls";
import { Icon } from "../../../shell/Icon";
import { active_caption, captions_meta, CAPTION_OVERSCAN, CAPTION_ROW, delay_text, hero_note } from "./captions_panel";
import type { DelayScope } from "../../core/edits";
import { count_matches, step_match, type FindOptions, type FindResult } from "../../core/find";
import { FindBar } from "./FindBar";
import { Field, Stepper } from "../form";
import { centred_offset, list_window, row_out_of_view, type ListWindow } from "./list_window";
import { card_time } from "../../core/time_texts";
import { WordMenu } from "./WordMenu";
import "../panels.css";

export interface CaptionsPanelProps {
  /** The displayed words. */
  words: Word[];
  style: CaptionStyle;
  currentTime: number;
  language: string;
  scriptMode: ScriptMode;
  captionsEnabled: boolean;
  onCaptionsEnabledChange: (enabled: boolean) => void;
  onStyleChange: (patch: Partial<CaptionStyle>) => void;
  onSeek: (seconds: number) => void;
  onWordEdit: (index: number, text: string) => void;
  onHeroWord: (caption: number, word: number | null, add: boolean) => void;
  onRowBreak: (caption: number, word: number) => void;
  selectedCaption: number | null;
  onSelectCaption: (index: number | null) => void;
  delay: number;
  delayScope: DelayScope;
  onDelayScopeChange: (scope: DelayScope) => void;
  onDelayPreview: (ms: number) => void;
  onDelayCommit: () => void;
  canReset: boolean;
  onReset: () => void;
  onRegenerate: () => void;
  canRegenerate: boolean;
  isTranscribing: boolean;
  onOpenEditor: () => void;
  onOpenCaptionEditor: () => void;
  onClearLineStyle: (caption: number) => void;
  findOpen: boolean;
  onFindOpenChange: (open: boolean) => void;
  /** Replaces every match; returns how many were replaced. */
  onReplaceAll: (findText: string, replacement: string, options: FindOptions) => number;
}

interface OpenMenu {
  x: number;
  y: number;
  caption: number;
  word: number;
}

const NO_FIND: FindResult = { count: 0, captions: [], words: new Set() };

const CLEAN_UPS = [
  { field: "hide_punctuation", label: "Hide punctuation", hint: "Drops . , ! ? and quotes from the captions", name: "Leave punctuation out of the captions" },
  { field: "hide_emojis", label: "Hide emojis", hint: "Shows the words without any emojis", name: "Leave emojis out of the captions" },
  { field: "mask_profanity", label: "Mask swear words", hint: "Shows f**k in the captions and subtitle files (English)", name: "Mask swear words in the captions" },
  { field: "add_emojis", label: "Add emojis", hint: "After keywords: money 💰, fire 🔥, love ❤️ (English)", name: "Add a matching emoji after keywords" },
] as const;

function scroll_list(list: HTMLElement, top: number) {
  if (typeof list.scrollTo === "function") list.scrollTo({ top, behavior: "smooth" });
  else list.scrollTop = top;
}

export function CaptionsPanel(props: CaptionsPanelProps) {
  const { words, style, currentTime, selectedCaption, onSelectCaption, onSeek } = props;
  const captions = useMemo(() => group_captions(words, style.words_per_caption), [words, style.words_per_caption]);
  const active = active_caption(captions, currentTime);

  const [expanded, setExpanded] = useState(true);
  const [editing, setEditing] = useState<{ index: number; text: string } | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [findText, setFindText] = useState("");
  const [replaceText, setReplaceText] = useState("");
  const [options, setOptions] = useState<FindOptions>({ matchCase: false, wholeWord: false });
  const [view, setView] = useState<ListWindow>({ first: 0, end: 30 });
  const list = useRef<HTMLDivElement>(null);

  const showFind = props.findOpen && captions.length > 0;
  const found = useMemo(
    () => (showFind ? count_matches(words, style.words_per_caption, findText, options) : NO_FIND),
    [showFind, words, style.words_per_caption, findText, options],
  );

  const measure = useCallback(() => {
    const el = list.current;
    if (el) setView(list_window(el.scrollTop, el.clientHeight, CAPTION_ROW, CAPTION_OVERSCAN, captions.length));
  }, [captions.length]);
  useLayoutEffect(measure, [measure]);
  useEffect(() => {
    const el = list.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => measure());
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  // Follows the playhead unless a word is being edited.
  const editingWord = editing !== null;
  useEffect(() => {
    const el = list.current;
    if (!el || active < 0 || editingWord) return;
    if (row_out_of_view(active, CAPTION_ROW, el.scrollTop, el.clientHeight)) {
      scroll_list(el, centred_offset(active, CAPTION_ROW, el.clientHeight));
    }
    // Only a change of the active caption scrolls; edits and scrolling by hand do not.
  }, [active]);

  const stepFind = (forward: boolean) => {
    const from = selectedCaption ?? (active >= 0 ? active : null);
    const to = step_match(found.captions, from, forward);
    if (to === null || !captions[to]) return;
    onSelectCaption(to);
    onSeek(captions[to].start);
    if (list.current) scroll_list(list.current, centred_offset(to, CAPTION_ROW, list.current.clientHeight));
  };

  const selectAndSeek = (index: number, time: number) => {
    onSelectCaption(index);
    onSeek(time);
  };

  const commitEdit = () => {
    if (!editing) return;
    const text = editing.text.trim();
    const word = words[editing.index];
    setEditing(null);
    if (word && text !== "" && text !== word.text) props.onWordEdit(editing.index, text);
  };

  const openMenu = (e: ReactMouseEvent, caption: number, word: number) => {
    e.preventDefault();
    e.stopPropagation();
    onSelectCaption(caption);
    setMenu({ x: e.clientX, y: e.clientY, caption, word });
  };

  const menuCaption = menu ? captions[menu.caption] : undefined;
  const menuWord = menu ? words[menu.word] : undefined;

  return (
    <div className="panel captions-panel">
      <div className="panel-head">
        <h2 className="panel-title">Captions</h2>
        {captions.length > 0 && (
          <>
            <button
              type="button"
              className={props.findOpen ? "icon-btn active" : "icon-btn"}
              title="Find and replace (Ctrl+H)"
              aria-label="Find and replace"
              aria-pressed={props.findOpen}
              onClick={() => props.onFindOpenChange(!props.findOpen)}
            >
              <Icon name="search" size={15} />
            </button>
            <button type="button" className="btn sm" onClick={props.onOpenEditor}>
              Sentences
            </button>
          </>
        )}
      </div>

      {showFind && (
        <FindBar
          findText={findText}
          onFindTextChange={setFindText}
          replaceText={replaceText}
          onReplaceTextChange={setReplaceText}
          options={options}
          onOptionsChange={setOptions}
          result={found}
          onStep={stepFind}
          onReplaceAll={() => props.onReplaceAll(findText, replaceText, options)}
          onClose={() => props.onFindOpenChange(false)}
        />
      )}

      <TextTimingCard {...props} captionCount={captions.length} expanded={expanded} onExpandedChange={setExpanded} />

      {captions.length === 0 ? (
        <div className="empty-state">
          <strong>No captions yet</strong>
          <span>Load a video and transcribe it from the Media tab — your captions will appear here.</span>
        </div>
      ) : (
        <div className="caption-list" ref={list} onScroll={measure} data-testid="caption-list">
          <div style={{ height: view.first * CAPTION_ROW }} />
          {captions.slice(view.first, view.end).map((caption, k) => {
            const index = view.first + k;
            return (
              <CaptionCard
                key={index}
                index={index}
                caption={caption}
                active={index === active}
                selected={index === selectedCaption}
                rtl={style.rtl}
                currentTime={currentTime}
                found={found.words}
                editing={editing}
                onEditingChange={setEditing}
                onCommitEdit={commitEdit}
                onSelectAndSeek={selectAndSeek}
                onOpenMenu={openMenu}
                onRowBreak={props.onRowBreak}
                onClearLineStyle={props.onClearLineStyle}
              />
            );
          })}
          <div style={{ height: Math.max(0, captions.length - view.end) * CAPTION_ROW }} />
        </div>
      )}

      {menu && menuCaption && menuWord && (
        <WordMenu
          x={menu.x}
          y={menu.y}
          hero={menuWord.hero === true}
          captionHasHero={menuCaption.words.some((w) => w.hero === true)}
          rowBreak={menuWord.row_break === true}
          first={menu.word === menuCaption.startIndex}
          onMakeHero={() => props.onHeroWord(menu.caption, menu.word, false)}
          onAddHero={() => props.onHeroWord(menu.caption, menu.word, true)}
          onClearHero={() => props.onHeroWord(menu.caption, null, false)}
          onToggleRowBreak={() => props.onRowBreak(menu.caption, menu.word)}
          onEdit={() => setEditing({ index: menu.word, text: menuWord.text })}
          foot={hero_note(style.caption_layout)}
          onClose={() => setMenu(null)}
        />
      )}
    </div>
  );
}

interface CaptionCardProps {
  index: number;
  caption: Caption;
  active: boolean;
  selected: boolean;
  rtl: boolean;
  currentTime: number;
  found: ReadonlySet<number>;
  editing: { index: number; text: string } | null;
  onEditingChange: (editing: { index: number; text: string } | null) => void;
  onCommitEdit: () => void;
  onSelectAndSeek: (caption: number, time: number) => void;
  onOpenMenu: (e: ReactMouseEvent, caption: number, word: number) => void;
  onRowBreak: (caption: number, word: number) => void;
  onClearLineStyle: (caption: number) => void;
}

function CaptionCard(p: CaptionCardProps) {
  const { index, caption } = p;
  const classes = ["caption-card", p.active ? "active" : "", p.selected ? "selected" : ""].filter(Boolean).join(" ");
  return (
    <div className={classes} data-caption={index} onClick={() => p.onSelectAndSeek(index, caption.start)}>
      <div className="caption-card-head">
        <span>{index + 1}</span>
        <span>
          {card_time(caption.start)} → {card_time(caption.end)}
        </span>
        {caption.words[0]?.line_style && (
          <button
            type="button"
            className="own-style"
            title="This line has its own template — click to remove it"
            onClick={(e) => {
              e.stopPropagation();
              p.onClearLineStyle(index);
            }}
          >
            Own style
          </button>
        )}
      </div>
      <div className={p.rtl ? "caption-words rtl" : "caption-words"}>
        {caption.words.map((word, k) => {
          const at = caption.startIndex + k;
          return (
            <span key={at} className="word-slot">
              {k > 0 && <BreakButton word={word} onClick={() => p.onRowBreak(index, at)} />}
              {p.editing?.index === at ? (
                <WordInput
                  text={p.editing.text}
                  onChange={(text) => p.onEditingChange({ index: at, text })}
                  onCommit={p.onCommitEdit}
                  onCancel={() => p.onEditingChange(null)}
                />
              ) : (
                <WordChip
                  word={word}
                  active={word.start <= p.currentTime && p.currentTime <= word.end}
                  found={p.found.has(at)}
                  onClick={() => p.onSelectAndSeek(index, word.start)}
                  onDoubleClick={() => p.onEditingChange({ index: at, text: word.text })}
                  onContextMenu={(e) => p.onOpenMenu(e, index, at)}
                />
              )}
            </span>
          );
        })}
      </div>
    </div>
  );
}

function BreakButton({ word, onClick }: { word: Word; onClick: () => void }) {
  const click = (e: ReactMouseEvent) => {
    e.stopPropagation();
    onClick();
  };
  if (word.row_break === true) {
    return (
      <button type="button" className="break-chip" title="Line break · click to remove" aria-label={`Remove the line break before ${word.text}`} onClick={click}>
        ↵
      </button>
    );
  }
  return (
    <button type="button" className="word-gap" tabIndex={-1} title="Break the line here" aria-label={`Break the line before ${word.text}`} onClick={click} />
  );
}

interface WordChipProps {
  word: Word;
  active: boolean;
  found: boolean;
  onClick: () => void;
  onDoubleClick: () => void;
  onContextMenu: (e: ReactMouseEvent) => void;
}

function WordChip({ word, active, found, onClick, onDoubleClick, onContextMenu }: WordChipProps) {
  const hero = word.hero === true;
  const classes = ["word-chip", active ? "active" : "", hero ? "hero" : "", found ? "found" : ""].filter(Boolean).join(" ");
  return (
    <button
      type="button"
      className={classes}
      title={`${hero ? "Hero word · " : ""}${hero ? "click" : "Click"} to seek · double-click to edit · right-click for more`}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      onDoubleClick={(e) => {
        e.stopPropagation();
        onDoubleClick();
      }}
      onContextMenu={onContextMenu}
    >
      {hero && <Icon name="star" size={10} filled />}
      {word.text}
    </button>
  );
}

function WordInput({ text, onChange, onCommit, onCancel }: { text: string; onChange: (t: string) => void; onCommit: () => void; onCancel: () => void }) {
  // Enter or Escape ends the edit; the blur that follows the input's removal must not commit again.
  const done = useRef(false);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit();
    else onCancel();
  };
  return (
    <input
      className="field word-input"
      aria-label="Edit word"
      autoFocus
      value={text}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          finish(true);
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
    />
  );
}

type CardProps = CaptionsPanelProps & { captionCount: number; expanded: boolean; onExpandedChange: (v: boolean) => void };

/** Whether the box scrolls on below what it shows, kept current on scrolling and resizing. */
function useMoreBelow(): [(box: HTMLDivElement | null) => void, boolean] {
  const [more, setMore] = useState(false);
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!box) return;
    const check = () => setMore(box.scrollTop + box.clientHeight < box.scrollHeight - 1);
    check();
    box.addEventListener("scroll", check, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(check);
    observer?.observe(box);
    for (const child of box.children) observer?.observe(child);
    return () => {
      box.removeEventListener("scroll", check);
      observer?.disconnect();
    };
  }, [box]);
  return [setBox, more];
}

function TextTimingCard(p: CardProps) {
  const { style, onStyleChange, delay } = p;
  const flag = (field: keyof CaptionStyle) => style[field] === true;
  const commitDelay = () => p.onDelayCommit();
  const [scrollBox, moreBelow] = useMoreBelow();
  return (
    <section className="pcard">
      <div className="pcard-head">
        <h3 className="pcard-title">Text &amp; timing</h3>
        <button
          type="button"
          className="icon-btn sm"
          aria-label={p.expanded ? "Collapse caption settings" : "Expand caption settings"}
          aria-expanded={p.expanded}
          onClick={() => p.onExpandedChange(!p.expanded)}
        >
          <Icon name={p.expanded ? "chevron-up" : "chevron-down"} size={14} />
        </button>
      </div>
      <div className="pcard-meta">{captions_meta(p.captionCount, p.language, p.scriptMode)}</div>
      {p.expanded && (
        <div ref={scrollBox} className={moreBelow ? "pcard-scroll more-below" : "pcard-scroll"} data-testid="caption-settings">
          <Field label="Show captions in preview" inline>
            <Toggle checked={p.captionsEnabled} onChange={p.onCaptionsEnabledChange} label="Show captions in preview" />
          </Field>

          <h4 className="psub">Layout</h4>
          <Field label="Words per line" inline>
            <Stepper value={style.words_per_caption} min={1} max={10} onChange={(v) => onStyleChange({ words_per_caption: v })} />
          </Field>
          <Field label="Right to left" hint="Urdu, Arabic, Hebrew, Persian" inline>
            <Toggle checked={flag("rtl")} onChange={(v) => onStyleChange({ rtl: v })} label="Lay captions out right to left" />
          </Field>
          <Field label="Close gaps" hint="Holds a caption until the next, across pauses up to 2 s" inline>
            <Toggle checked={flag("close_gaps")} onChange={(v) => onStyleChange({ close_gaps: v })} label="Hold each caption until the next one" />
          </Field>

          <h4 className="psub">Clean up text</h4>
          {CLEAN_UPS.map((row) => (
            <Field key={row.field} label={row.label} hint={row.hint} inline>
              <Toggle checked={flag(row.field)} onChange={(v) => onStyleChange({ [row.field]: v })} label={row.name} />
            </Field>
          ))}

          <Field label="Caption delay">
            <SegmentedControl
              value={p.delayScope}
              onChange={p.onDelayScopeChange}
              options={[
                { value: "all", label: "All" },
                { value: "selected", label: p.selectedCaption !== null ? "Selected (1)" : "Selected", disabled: p.selectedCaption === null },
              ]}
            />
          </Field>
          <div className="delay-row">
            <div className="slider-row">
              <input
                type="range"
                min={-1000}
                max={1000}
                step={10}
                value={delay}
                disabled={p.words.length === 0}
                aria-label="Caption delay"
                onChange={(e) => p.onDelayPreview(Number(e.target.value))}
                onMouseUp={commitDelay}
                onKeyUp={commitDelay}
                onTouchEnd={commitDelay}
              />
              <span className="slider-value">{delay_text(delay)}</span>
            </div>
            <button
              type="button"
              className="icon-btn sm"
              title="Reset the delay to 0 ms"
              aria-label="Reset caption delay"
              disabled={delay === 0}
              onClick={() => {
                p.onDelayPreview(0);
                p.onDelayCommit();
              }}
            >
              <Icon name="reset" size={14} />
            </button>
          </div>

          <div className="actions-col">
            <button type="button" className="btn outline" disabled={!p.canReset} onClick={p.onReset}>
              Reset to original
            </button>
            <button type="button" className="btn outline" disabled={!p.canRegenerate || p.isTranscribing} onClick={p.onRegenerate}>
              {p.isTranscribing ? "Regenerating…" : "Regenerate captions"}
            </button>
            <button
              type="button"
              className="btn outline"
              title="Rewrite every caption line in one window"
              disabled={p.captionCount === 0}
              onClick={p.onOpenCaptionEditor}
            >
              Edit all captions
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
