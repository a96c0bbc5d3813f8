// The context menu of one caption word, shared by the captions panel and the timeline's track.
import { forwardRef, useEffect, useRef, type ReactNode, type SyntheticEvent } from "react";
import "../panels.css";

/** How close to the window's right and bottom edges the menu may open. */
export const WORD_MENU_ROOM = 230;

/** The menu's corner: at the pointer, but at least 230 px from the right and bottom edges. */
export function word_menu_position(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return {
    left: Math.max(0, Math.min(x, width - WORD_MENU_ROOM)),
    top: Math.max(0, Math.min(y, height - WORD_MENU_ROOM)),
  };
}

export interface WordMenuProps {
  x: number;
  y: number;
  hero: boolean;
  captionHasHero: boolean;
  rowBreak: boolean;
  /** The word opens its caption. */
  first: boolean;
  onMakeHero: () => void;
  onAddHero: () => void;
  onClearHero: () => void;
  onToggleRowBreak: () => void;
  onEdit: () => void;
  editLabel?: string;
  children?: ReactNode;
  foot?: ReactNode;
  onClose: () => void;
}

const stop = (e: SyntheticEvent) => e.stopPropagation();

/** Escape closes an open menu before any other key handler sees it. */
export function useMenuEscape(onClose: () => void): void {
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        onClose();
      }
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [onClose]);
}

export function WordMenu(props: WordMenuProps) {
  const { hero, captionHasHero, rowBreak, first, onClose } = props;
  const firstItem = useRef<HTMLButtonElement>(null);
  const { left, top } = word_menu_position(props.x, props.y, window.innerWidth, window.innerHeight);

  useEffect(() => firstItem.current?.focus(), []);
  useMenuEscape(onClose);

  const run = (action: () => void) => () => {
    action();
    onClose();
  };
  const closeLayer = (e: SyntheticEvent) => {
    e.preventDefault();
    onClose();
  };

  return (
    <>
      <div className="menu-layer" data-testid="word-menu-layer" onClick={closeLayer} onContextMenu={closeLayer} />
      <div
        className="menu word-menu"
        role="menu"
        style={{ position: "fixed", left, top }}
        onClick={stop}
        onDoubleClick={stop}
        onMouseDown={stop}
        onPointerDown={stop}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
        }}
      >
        {hero ? (
          <MenuItem ref={firstItem} label="Clear hero" hint="H" onClick={run(props.onClearHero)} />
        ) : (
          <MenuItem ref={firstItem} label="Make hero word" hint="H" onClick={run(props.onMakeHero)} />
        )}
        {!hero && captionHasHero && (
          <MenuItem
            label="Add to hero"
            hint="⇧H"
            title="Joins this word to the hero, with any words between, so they render big together"
            onClick={run(props.onAddHero)}
          />
        )}
        {!first && (
          <MenuItem label={rowBreak ? "Remove line break" : "Break line before this word"} hint="B" onClick={run(props.onToggleRowBreak)} />
        )}
        <MenuItem label={props.editLabel ?? "Edit word"} onClick={run(props.onEdit)} />
        {props.children && (
          <>
            <div className="menu-sep" role="separator" />
            {props.children}
          </>
        )}
        {props.foot && <div className="menu-foot">{props.foot}</div>}
      </div>
    </>
  );
}

interface MenuItemProps {
  label: string;
  hint?: string;
  title?: string;
  onClick: () => void;
}

const MenuItem = forwardRef<HTMLButtonElement, MenuItemProps>(function MenuItem({ label, hint, title, onClick }, ref) {
  return (
    <button ref={ref} type="button" role="menuitem" className="menu-item" title={title} onClick={onClick}>
      <span className="menu-item-label">{label}</span>
      {hint && <kbd className="menu-key">{hint}</kbd>}
    </button>
  );
});
