// Per-unit drawing state written by the word effects and read by the painter.

export interface UnitShadow {
  alpha: number;
  angle: number;
  blur: number;
  color: string;
  distance: number;
}

export interface UnitCard {
  color: string;
  scaleX?: number;
  scaleY?: number;
  originX?: number;
  alpha?: number;
  radius?: number;
  pad?: number;
  rotate?: boolean;
}

export interface UnitGhost {
  color: string;
  dx: number;
  dy: number;
  alpha: number;
}

export interface UnitState {
  scaleX: number;
  scaleY: number;
  rotation: number;
  alpha: number;
  xOffset: number;
  yOffset: number;
  fill: string;
  stroke: { color: string; width: number };
  shadow?: UnitShadow;
  card?: UnitCard;
  underline?: { color: string; progress: number };
  blur: number;
  ghosts?: UnitGhost[];
  burst?: { color: string; progress: number };
}

/** The style fields the word effects read (a role style). */
export interface EffectStyle {
  font_color?: string;
  highlight_color?: string;
  outline_color?: string;
  outline_size?: number;
  font_size?: number;
}

export interface EffectContext {
  index: number;
  total: number;
  unitIndex: number;
  unitTotal: number;
  charIndex: number;
  charCount: number;
  groupStart: number;
  groupEnd: number;
  wordStart: number;
  wordEnd: number;
}

export function fresh_unit_state(style: EffectStyle): UnitState {
  return {
    scaleX: 1,
    scaleY: 1,
    rotation: 0,
    alpha: 1,
    xOffset: 0,
    yOffset: 0,
    fill: style.font_color ?? "#FFFFFF",
    stroke: { color: style.outline_color ?? "#000000", width: style.outline_size ?? 0 },
    blur: 0,
  };
}

export type WordEffectFn = (
  state: UnitState,
  p: number,
  style: EffectStyle,
  active: boolean,
  T: number,
  past: boolean,
  ctx: EffectContext,
) => void;
