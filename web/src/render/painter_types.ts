// Records of one composed caption frame.
import type { CaptionStyle, Word } from "../captions/types";
import type { WordRole } from "../captions/layouts";
import type { BlockTransform } from "./motion/entry";
import type { Matrix, Rect } from "./geometry";
import type { UnitState } from "./motion/unit_state";

export interface CaptionGroup {
  words: Word[];
  startTime: number;
  endTime: number;
}

export interface RoleMetrics {
  style: CaptionStyle;
  font: string;
  size: number;
  ascent: number;
  glyphHeight: number;
  spacing: number;
}

export type Roles = Record<WordRole, RoleMetrics>;

export interface LayoutUnit {
  text: string;
  wordIndex: number;
  charIndex: number;
  charCount: number;
  gapAfter: number;
  line: number;
  role: WordRole;
  textWidth: number;
}

export interface UnitLayout {
  units: LayoutUnit[];
  rowFontSizes: number[];
}

export interface PlacedUnit {
  unit: LayoutUnit;
  state: UnitState;
  w: number;
  h: number;
  x: number;
  y: number;
  blur: number;
  world: Matrix;
}

export interface Shape {
  x: number;
  y: number;
  w: number;
  h: number;
  radius: number;
  color: string;
  alpha: number;
  rotation?: number;
  pivotX?: number;
  pivotY?: number;
  backdropBlur?: number;
}

export interface ComposedFrame {
  group: number;
  block: BlockTransform;
  units: PlacedUnit[];
  shapes: Shape[];
  bounds: Rect | null;
}

export interface StageSize {
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

/** What the painter needs of a 2D context to measure text and resolve colours. */
export interface MeasureContext {
  font: string;
  fillStyle: string | CanvasGradient | CanvasPattern;
  letterSpacing?: string;
  measureText(text: string): TextMetrics;
}

export type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Where the backdrop picture sits in the source frame, for backdrop blur. */
export interface BackdropView {
  x: number;
  y: number;
  sourceW: number;
  sourceH: number;
}

/** The reused off-screen layer for translucent units. */
export interface Layer {
  canvas: OffscreenCanvas | HTMLCanvasElement;
  ctx: Ctx2D;
}

/** What drawing reads and keeps of the painter: caches, the backdrop and the role metrics. */
export interface PaintSource {
  readonly measureCtx: MeasureContext;
  readonly colorCache: Map<string, string>;
  backdrop: CanvasImageSource | null;
  backdropView: BackdropView | null;
  layer: Layer | null;
  styleOf(group: number): CaptionStyle;
  getRoles(style: CaptionStyle): Roles;
}
