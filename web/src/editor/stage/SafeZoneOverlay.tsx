// The platform interface bands drawn over the preview frame, and the area left safe for captions.
import { safe_zone_bands, type SafeZoneProfile } from "./safe_zones";

export interface SafeZoneOverlayProps {
  zone: SafeZoneProfile;
  /** A small frame on screen: the bands carry no tags. */
  compact: boolean;
}

export function SafeZoneOverlay({ zone, compact }: SafeZoneOverlayProps) {
  return (
    <div className="safezone" aria-hidden="true" data-zone={zone.id}>
      {safe_zone_bands(zone, compact).map((b) => (
        <div
          key={b.kind}
          className={`safezone__band safezone__band--${b.kind}`}
          style={{ left: `${b.left}%`, top: `${b.top}%`, width: `${b.width}%`, height: `${b.height}%` }}
        >
          {b.tag !== null && <span className={b.verticalTag ? "safezone__tag safezone__tag--vertical" : "safezone__tag"}>{b.tag}</span>}
        </div>
      ))}
    </div>
  );
}
