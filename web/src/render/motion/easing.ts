// Easing, interpolation and colour helpers shared by the entry animations, the
// word effects and the painter. All pure.

export function clamp(x: number, lo = 0, hi = 1): number {
  return Math.max(lo, Math.min(hi, x));
}

export function lerp(a: number, b: number, t: number): number {
  return a + (b - a) * t;
}

export function piecewise_linear(x: number, knots: readonly number[], values: readonly number[]): number {
  if (x <= knots[0]) return values[0];
  const last = knots.length - 1;
  if (x >= knots[last]) return values[last];
  for (let i = 0; i < last; i++) {
    if (knots[i] <= x && x <= knots[i + 1]) {
      return lerp(values[i], values[i + 1], (x - knots[i]) / (knots[i + 1] - knots[i]));
    }
  }
  return values[last];
}

export function ease_out_cubic(x: number): number {
  return 1 - (1 - x) ** 3;
}

export function ease_out_quint(x: number): number {
  return 1 - (1 - x) ** 5;
}

export function ease_out_back(x: number): number {
  return 1 + 2.70158 * (x - 1) ** 3 + 1.70158 * (x - 1) ** 2;
}

export function ease_out_elastic(x: number): number {
  if (x === 0 || x === 1) return x;
  return 2 ** (-10 * x) * Math.sin((10 * x - 0.75) * ((2 * Math.PI) / 3)) + 1;
}

export function ease_out_bounce(x: number): number {
  const n = 7.5625;
  const d = 2.75;
  if (x < 1 / d) return n * x * x;
  if (x < 2 / d) return n * (x - 1.5 / d) ** 2 + 0.75;
  if (x < 2.5 / d) return n * (x - 2.25 / d) ** 2 + 0.9375;
  return n * (x - 2.625 / d) ** 2 + 0.984375;
}

/** Damped spring over a normalised progress (not seconds); exactly 0 and 1 at the ends. */
export function spring_ease(x: number, damping = 8, stiffness = 200): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const w = Math.sqrt(stiffness);
  const zeta = damping / (2 * w);
  if (zeta < 1) {
    const wd = w * Math.sqrt(1 - zeta * zeta);
    return 1 - Math.exp(-zeta * w * x) * (Math.cos(wd * x) + ((zeta * w) / wd) * Math.sin(wd * x));
  }
  return 1 - (1 + w * x) * Math.exp(-w * x);
}

/** CSS cubic-bezier timing value at x: Newton steps, bisection when they stray. */
export function cubic_bezier(x1: number, y1: number, x2: number, y2: number, x: number): number {
  const cx = 3 * x1;
  const bx = 3 * (x2 - x1) - cx;
  const ax = 1 - cx - bx;
  const cy = 3 * y1;
  const by = 3 * (y2 - y1) - cy;
  const ay = 1 - cy - by;
  const X = (s: number) => ((ax * s + bx) * s + cx) * s;
  const Y = (s: number) => ((ay * s + by) * s + cy) * s;
  let s = x;
  for (let i = 0; i < 8; i++) {
    const e = X(s) - x;
    if (Math.abs(e) < 0.00001) break;
    const d = (3 * ax * s + 2 * bx) * s + cx;
    if (Math.abs(d) < 0.000001) break;
    s -= e / d;
  }
  if (s < 0 || s > 1 || Math.abs(X(s) - x) > 0.001) {
    let lo = 0;
    let hi = 1;
    s = x;
    for (let i = 0; i < 30; i++) {
      if (X(s) < x) lo = s;
      else hi = s;
      s = (lo + hi) / 2;
    }
  }
  return Y(s);
}

export type Rgb = { r: number; g: number; b: number };

export function parse_hex(text: string): Rgb | null {
  let t = String(text ?? "").trim();
  if (t.startsWith("#")) t = t.slice(1);
  let hex: string;
  if (t.length === 3) hex = t[0] + t[0] + t[1] + t[1] + t[2] + t[2];
  else if (t.length >= 6) hex = t.slice(0, 6);
  else return null;
  if (!/^[0-9a-fA-F]{6}$/.test(hex)) return null;
  return {
    r: parseInt(hex.slice(0, 2), 16),
    g: parseInt(hex.slice(2, 4), 16),
    b: parseInt(hex.slice(4, 6), 16),
  };
}

function hex2(v: number): string {
  return Math.round(v).toString(16).padStart(2, "0");
}

export function mix_colors(a: string, b: string, t: number): string {
  const ca = parse_hex(a);
  const cb = parse_hex(b);
  if (!ca || !cb) return b;
  const u = clamp(t, 0, 1);
  return "#" + hex2(lerp(ca.r, cb.r, u)) + hex2(lerp(ca.g, cb.g, u)) + hex2(lerp(ca.b, cb.b, u));
}

export function contrast_color(c: string): string {
  const rgb = parse_hex(c);
  if (rgb && 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b > 150) return "#111111";
  return "#FFFFFF";
}

/** Named ease curves of the keyframe tracks. */
export const EASE_EXPO_OUT = [0.22, 1, 0.36, 1] as const;
export const EASE_SOFT_OUT = [0.16, 0.9, 0.3, 1] as const;
export const EASE_SWING_OUT = [0.2, 0.85, 0.3, 1] as const;
export const EASE_SETTLE = [0.32, 0.68, 0.4, 1] as const;
