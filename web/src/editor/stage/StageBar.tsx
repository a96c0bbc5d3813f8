// The preview's pill bar: captions or raw footage, the thirds grid, the safe-zone overlay with its
// platform menu, and the zoom steps.
import { useEffect, useRef, useState } from "react";
import { Icon } from "../../shell/Icon";
import type { SafeZoneProfile } from "./safe_zones";
import { zoom_step } from "./stage_math";

export interface StageBarProps {
  showCaptions: boolean;
  onShowCaptionsChange?: (show: boolean) => void;
  grid: boolean;
  onGridChange: (on: boolean) => void;
  zone: SafeZoneProfile;
  zoneShown: boolean;
  onZoneShownChange: (shown: boolean) => void;
  /** The profiles the platform menu lists. */
  choices: readonly SafeZoneProfile[];
  onChooseZone: (id: string) => void;
  onMoveIntoSafeArea: () => void;
  hasMedia: boolean;
  /** Percent. */
  zoom: number;
  onZoomChange: (zoom: number) => void;
}

export function StageBar(props: StageBarProps) {
  const { showCaptions, onShowCaptionsChange, grid, onGridChange, zone, zoneShown, onZoneShownChange, choices, onChooseZone } = props;
  const { onMoveIntoSafeArea, hasMedia, zoom, onZoomChange } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  // A press outside the platform menu closes it.
  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(e.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [menuOpen]);

  return (
    <div className="stage__bar">
      <div className="stage__pills">
        <button
          type="button"
          className={`stage__pill${!showCaptions ? " is-on" : ""}`}
          title="Hide captions and show the raw footage"
          aria-pressed={!showCaptions}
          onClick={() => onShowCaptionsChange?.(false)}
        >
          Original
        </button>
        <button
          type="button"
          className={`stage__pill${showCaptions ? " is-on" : ""}`}
          title="Show captions over the footage"
          aria-pressed={showCaptions}
          onClick={() => onShowCaptionsChange?.(true)}
        >
          Captions
        </button>
      </div>
      <button
        type="button"
        className={`stage__pill${grid ? " is-on" : ""}`}
        title="Rule-of-thirds grid"
        aria-pressed={grid}
        onClick={() => onGridChange(!grid)}
      >
        <Icon name="grid" size={14} /> Grid
      </button>
      <div className="stage__zone" ref={menuRef}>
        <button
          type="button"
          className={`stage__pill${zoneShown ? " is-on" : ""}`}
          title="Show where TikTok, Reels, Shorts and Facebook cover your video"
          aria-pressed={zoneShown}
          onClick={() => onZoneShownChange(!zoneShown)}
        >
          <Icon name="frame" size={14} /> {zone.label}
        </button>
        <button
          type="button"
          className="stage__pill stage__caret"
          title="Choose platform"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((o) => !o)}
        >
          <Icon name="chevron-down" size={14} />
        </button>
        {menuOpen && (
          <div className="stage__menu" role="menu">
            <div className="stage__menu-title">Caption safe area</div>
            {choices.map((p) => (
              <button
                key={p.id}
                type="button"
                role="menuitemradio"
                aria-checked={p.id === zone.id}
                className={`stage__menu-item${p.id === zone.id ? " is-chosen" : ""}`}
                onClick={() => {
                  onChooseZone(p.id);
                  setMenuOpen(false);
                }}
              >
                <span className="stage__menu-label">{p.label}</span>
                <span className="stage__menu-note">{p.note}</span>
                {p.id === zone.id && <Icon name="check" size={14} className="stage__menu-check" />}
              </button>
            ))}
            <div className="stage__menu-foot">
              <button
                type="button"
                className="btn soft sm"
                disabled={!hasMedia}
                onClick={() => {
                  onMoveIntoSafeArea();
                  setMenuOpen(false);
                }}
              >
                Move captions into safe area
              </button>
              <p className="stage__menu-hint">Platform overlays shift between app releases — treat this as a guide, not a guarantee.</p>
            </div>
          </div>
        )}
      </div>
      <div className="stage__zoom">
        <button type="button" className="icon-btn sm" title="Zoom out" disabled={!hasMedia} onClick={() => onZoomChange(zoom_step(zoom, -1))}>
          <Icon name="zoom-out" size={15} />
        </button>
        <button type="button" className="stage__zoom-value" title="Reset to fit" disabled={!hasMedia} onClick={() => onZoomChange(100)}>
          {zoom}%
        </button>
        <button type="button" className="icon-btn sm" title="Zoom in" disabled={!hasMedia} onClick={() => onZoomChange(zoom_step(zoom, 1))}>
          <Icon name="zoom-in" size={15} />
        </button>
      </div>
    </div>
  );
}
