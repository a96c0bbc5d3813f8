// The timeline's caption track: one clip per caption, selected, moved and trimmed by dragging,
// edited in place on a double-click, with the word menu and the caption menu on a right-click.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent as ReactMouseEvent, type SyntheticEvent } from "react";
import { caption_text, insert_line_break, type Caption, type Word } from "../../captions";
import { Icon } from "../../shell/Icon";
import { drag_caption, type DragKind } from "./timeline_math";
import { useWindowMouse } from "./useWindowMouse";
import { useMenuEscape, WordMenu } from "../panels/captions/WordMenu";

export interface ClipTrackProps {
  captions: readonly Caption[];
  /** The whole displayed word list (neighbours bound the drags). */
  words: readonly Word[];
  rtl: boolean;
  /** Pixels per second. */
  zoom: number;
  currentTime: number;
  selected: number | null;
  onSelect: (caption: number | null) => void;
  onSeek: (seconds: number) => void;
  /** A press that may drag: the undo step is recorded here, once per press. */
  onDragBegin: () => void;
  /** The caption's words rebuilt by the drag, from `startIndex` in the whole list. */
  onCommit: (startIndex: number, words: Word[]) => void;
  /** The in-place editor saved a changed text. */
  onEditText: (caption: number, text: string) => void;
  onHeroWord: (caption: number, word: number | null, add?: boolean) => void;
  onRowBreak: (caption: number, word: number) => void;
  onMergeCaption: (caption: number) => void;
  onDeleteCaption: (caption: number) => void;
}

export const CLIP_HINT = "Double-click to edit · right-click a word for hero and line breaks";
const MIN_CLIP_PX = 6;
const CAPTION_MENU_W = 260;
const CAPTION_MENU_H = 250;

interface Drag {
  kind: DragKind;
  startIndex: number;
  pressX: number;
  base: Word[];
  neighbours: Word[];
}

type Menu = { kind: "word"; x: number; y: number; caption: number; word: number } | { kind: "caption"; x: number; y: number; caption: number };

export function ClipTrack(props: ClipTrackProps) {
  const { captions, rtl, zoom, currentTime, selected } = props;
  const latest = useRef(props);
  latest.current = props;
  const drag = useRef<Drag | null>(null);
  const [editing, setEditing] = useState<number | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);

  // A drag follows the mouse anywhere on the window until the button is released.
  useWindowMouse(
    (e) => {
      const d = drag.current;
      if (!d) return;
      const dt = (e.clientX - d.pressX) / latest.current.zoom;
      latest.current.onCommit(d.startIndex, drag_caption(d.neighbours, d.startIndex, d.base, d.kind, dt));
    },
    () => {
      drag.current = null;
    },
  );

  const press = (e: ReactMouseEvent, index: number, kind: DragKind) => {
    e.stopPropagation();
    if (e.button !== 0 || editing === index) return;
    const caption = captions[index];
    props.onSelect(index);
    props.onDragBegin();
    drag.current = {
      kind,
      startIndex: caption.startIndex,
      pressX: e.clientX,
      base: caption.words.map((w) => ({ ...w })),
      neighbours: props.words.slice(),
    };
  };

  const openMenu = (e: ReactMouseEvent, next: Menu) => {
    e.preventDefault();
    e.stopPropagation();
    props.onSelect(next.caption);
    setMenu(next);
  };

  const startEditing = (index: number) => {
    setMenu(null);
    setEditing(index);
  };

  if (captions.length === 0) {
    return (
      <div className="cliptrack cliptrack--empty" onMouseDown={() => props.onSelect(null)}>
        <span className="cliptrack__empty">No captions on this track yet</span>
      </div>
    );
  }

  const menuCaption = menu ? captions[menu.caption] : undefined;
  return (
    <div className="cliptrack" onMouseDown={() => props.onSelect(null)}>
      {captions.map((c, i) => {
        const active = c.start <= currentTime && currentTime <= c.end;
        const classes = ["clip", i === selected && "is-selected", active && "is-active", editing === i && "is-editing"].filter(Boolean).join(" ");
        return (
          <div
            key={`${c.startIndex}:${c.words.length}`}
            className={classes}
            data-caption={i}
            style={{ left: c.start * zoom, width: Math.max(MIN_CLIP_PX, (c.end - c.start) * zoom) }}
            title={`${c.text}\n\n${CLIP_HINT}`}
            onMouseDown={(e) => press(e, i, "move")}
            onClick={(e) => {
              e.stopPropagation();
              props.onSelect(i);
              props.onSeek(c.start);
            }}
            onDoubleClick={(e) => {
              e.stopPropagation();
              startEditing(i);
            }}
            onContextMenu={(e) => openMenu(e, { kind: "caption", x: e.clientX, y: e.clientY, caption: i })}
          >
            <span className="clip__grip clip__grip--start" data-grip="start" onMouseDown={(e) => press(e, i, "trim-start")} />
            {editing === i ? (
              <ClipEditor caption={c} rtl={rtl} onDone={(text) => {
                setEditing(null);
                if (text !== null) latest.current.onEditText(i, text);
              }} />
            ) : (
              <span className="clip__words" dir={rtl ? "rtl" : undefined}>
                {c.words.map((w, wi) => (
                  <span key={wi}>
                    {wi > 0 && w.row_break && <span className="clip__break"> ↵ </span>}
                    <span
                      className={w.hero ? "clip__word is-hero" : "clip__word"}
                      onClick={(e) => {
                        e.stopPropagation();
                        props.onSelect(i);
                        props.onSeek(w.start);
                      }}
                      onContextMenu={(e) => openMenu(e, { kind: "word", x: e.clientX, y: e.clientY, caption: i, word: wi })}
                    >
                      {w.text}
                    </span>{" "}
                  </span>
                ))}
              </span>
            )}
            <span className="clip__grip clip__grip--end" data-grip="end" onMouseDown={(e) => press(e, i, "trim-end")} />
          </div>
        );
      })}
      {/* The menus sit inside the track; their presses must not reach the track or the clips. */}
      <div onMouseDown={stopEvent} onClick={stopEvent} onDoubleClick={stopEvent} onContextMenu={stopEvent}>
      {menu?.kind === "word" && menuCaption && (
        <WordMenu
          x={menu.x}
          y={menu.y}
          hero={menuCaption.words[menu.word]?.hero === true}
          captionHasHero={menuCaption.words.some((w) => w.hero)}
          rowBreak={menuCaption.words[menu.word]?.row_break === true}
          first={menu.word === 0}
          onMakeHero={() => props.onHeroWord(menu.caption, menu.word)}
          onAddHero={() => props.onHeroWord(menu.caption, menu.word, true)}
          onClearHero={() => props.onHeroWord(menu.caption, null)}
          onToggleRowBreak={() => props.onRowBreak(menu.caption, menu.word)}
          onEdit={() => startEditing(menu.caption)}
          editLabel="Edit caption text"
          onClose={() => setMenu(null)}
        />
      )}
      {menu?.kind === "caption" && menuCaption && (
        <CaptionMenu
          x={menu.x}
          y={menu.y}
          caption={menuCaption}
          last={menu.caption === captions.length - 1}
          onEdit={() => startEditing(menu.caption)}
          onMerge={() => props.onMergeCaption(menu.caption)}
          onDelete={() => props.onDeleteCaption(menu.caption)}
          onHeroChip={(wi) => {
            const w = menuCaption.words[wi];
            if (w.hero) props.onHeroWord(menu.caption, null);
            else props.onHeroWord(menu.caption, wi, menuCaption.words.some((x) => x.hero));
          }}
          onChipMenu={(x, y, wi) => setMenu({ kind: "word", x, y, caption: menu.caption, word: wi })}
          onClose={() => setMenu(null)}
        />
      )}
      </div>
    </div>
  );
}

const stopEvent = (e: SyntheticEvent) => e.stopPropagation();

/** The in-place editor of one clip: Enter or leaving saves, Escape cancels, Alt+Enter breaks the row. */
function ClipEditor({ caption, rtl, onDone }: { caption: Caption; rtl: boolean; onDone: (text: string | null) => void }) {
  const [text, setText] = useState(() => caption_text(caption));
  const field = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const save = () => {
    const trimmed = text.trim();
    finish(trimmed === "" || trimmed === caption_text(caption).trim() ? null : trimmed);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === "Enter" && e.altKey) {
      e.preventDefault();
      const el = e.currentTarget;
      const next = insert_line_break(text, el.selectionStart ?? text.length, el.selectionEnd ?? text.length);
      setText(next.text);
      requestAnimationFrame(() => field.current?.setSelectionRange(next.caret, next.caret));
    } else if (e.key === "Enter") {
      e.preventDefault();
      save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      finish(null);
    }
  };
  return (
    <input
      ref={field}
      className="clip__edit"
      dir={rtl ? "rtl" : undefined}
      value={text}
      title="Enter saves · Alt+Enter breaks the line · Esc cancels"
      aria-label="Caption text"
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKey}
      onBlur={save}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    />
  );
}

interface CaptionMenuProps {
  x: number;
  y: number;
  caption: Caption;
  last: boolean;
  onEdit: () => void;
  onMerge: () => void;
  onDelete: () => void;
  onHeroChip: (word: number) => void;
  onChipMenu: (x: number, y: number, word: number) => void;
  onClose: () => void;
}

/** The menu of a clip: edit, merge with the next, hero chips and delete, over a full-window scrim. */
function CaptionMenu({ x, y, caption, last, onEdit, onMerge, onDelete, onHeroChip, onChipMenu, onClose }: CaptionMenuProps) {
  useMenuEscape(onClose);
  const run = (action: () => void) => () => {
    action();
    onClose();
  };
  const hasHero = caption.words.some((w) => w.hero);
  const left = Math.max(0, Math.min(x, window.innerWidth - CAPTION_MENU_W));
  const top = Math.max(0, Math.min(y, window.innerHeight - CAPTION_MENU_H));
  const closeOnScrim = (e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    onClose();
  };
  return (
    <>
      <div className="menu-layer" data-testid="caption-menu-layer" onMouseDown={closeOnScrim} onContextMenu={closeOnScrim} />
      <div
        className="menu caption-menu"
        role="menu"
        style={{ position: "fixed", left, top }}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
        }}
      >
        <button type="button" role="menuitem" className="menu-item" onClick={run(onEdit)}>
          <Icon name="pencil" size={14} /> Edit caption text
        </button>
        <button type="button" role="menuitem" className="menu-item" disabled={last} onClick={run(onMerge)}>
          <Icon name="merge" size={14} /> Merge with next
          <kbd className="menu-key">M</kbd>
        </button>
        <div className="menu-sep" role="separator" />
        <div className="caption-menu__heading">Hero · click words to star them</div>
        <div className="caption-menu__chips">
          {caption.words.map((w, wi) => (
            <button
              key={wi}
              type="button"
              className={w.hero ? "caption-menu__chip is-hero" : "caption-menu__chip"}
              title={
                w.hero
                  ? "Click to clear the hero"
                  : hasHero
                    ? "Click to add to the hero · right-click for more"
                    : "Click to make the hero · right-click for more"
              }
              onClick={run(() => onHeroChip(wi))}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                onChipMenu(e.clientX, e.clientY, wi);
              }}
            >
              {wi > 0 && w.row_break && <Icon name="line-break" size={12} />}
              {w.text}
            </button>
          ))}
        </div>
        <div className="menu-sep" role="separator" />
        <button type="button" role="menuitem" className="menu-item danger" onClick={run(onDelete)}>
          <Icon name="trash" size={14} /> Delete caption
          <kbd className="menu-key">Del</kbd>
        </button>
      </div>
    </>
  );
}
