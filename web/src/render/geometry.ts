// Affine matrices and rectangles of the painter, in stage units.

/** (a, b, c, d, e, f) maps (x, y) to (a x + c y + e, b x + d y + f). */
export type Matrix = [number, number, number, number, number, number];

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function unit_matrix(x: number, y: number, r: number, sx: number, sy: number): Matrix {
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  return [cos * sx, sin * sx, -sin * sy, cos * sy, x, y];
}

/** A · B: B is applied first. */
export function mat_multiply(A: Matrix, B: Matrix): Matrix {
  return [
    A[0] * B[0] + A[2] * B[1],
    A[1] * B[0] + A[3] * B[1],
    A[0] * B[2] + A[2] * B[3],
    A[1] * B[2] + A[3] * B[3],
    A[0] * B[4] + A[2] * B[5] + A[4],
    A[1] * B[4] + A[3] * B[5] + A[5],
  ];
}

/** Axis-aligned box of a w × h rectangle centred on the matrix origin. */
export function transformed_bounds(M: Matrix, w: number, h: number): Rect {
  const hx = (Math.abs(M[0]) * w) / 2 + (Math.abs(M[2]) * h) / 2;
  const hy = (Math.abs(M[1]) * w) / 2 + (Math.abs(M[3]) * h) / 2;
  return { x: M[4] - hx, y: M[5] - hy, w: 2 * hx, h: 2 * hy };
}

export function union_rect(a: Rect | null | undefined, b: Rect | null | undefined): Rect | null {
  if (!a) return b ? { ...b } : null;
  if (!b) return { ...a };
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}

export function inflate_rect(r: Rect, m: number): Rect {
  return { x: r.x - m, y: r.y - m, w: r.w + 2 * m, h: r.h + 2 * m };
}

export function apply_linear(M: Matrix, x: number, y: number): [number, number] {
  return [M[0] * x + M[2] * y, M[1] * x + M[3] * y];
}

export function scale_matrix(s: number): Matrix {
  return [s, 0, 0, s, 0, 0];
}

/** Unites many boxes without building one rectangle per step. */
export class BoundsAccumulator {
  private x0 = Infinity;
  private y0 = Infinity;
  private x1 = -Infinity;
  private y1 = -Infinity;

  /** Adds the box of a w × h rectangle centred on the matrix origin. */
  addCentred(M: Matrix, w: number, h: number): void {
    const hx = (Math.abs(M[0]) * w) / 2 + (Math.abs(M[2]) * h) / 2;
    const hy = (Math.abs(M[1]) * w) / 2 + (Math.abs(M[3]) * h) / 2;
    if (M[4] - hx < this.x0) this.x0 = M[4] - hx;
    if (M[4] + hx > this.x1) this.x1 = M[4] + hx;
    if (M[5] - hy < this.y0) this.y0 = M[5] - hy;
    if (M[5] + hy > this.y1) this.y1 = M[5] + hy;
  }

  rect(): Rect | null {
    return this.x0 === Infinity ? null : { x: this.x0, y: this.y0, w: this.x1 - this.x0, h: this.y1 - this.y0 };
  }
}
