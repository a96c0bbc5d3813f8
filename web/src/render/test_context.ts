// A measuring context for tests: text is 0.5 em per character, ascent 0.7 em and
// descent 0.2 em; colours are normalised the way a canvas normalises them.
import type { MeasureContext } from "./painter_types";

function normalise(color: string): string | null {
  const c = color.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(c)) return c;
  if (/^#[0-9a-f]{3}$/.test(c)) return "#" + c[1] + c[1] + c[2] + c[2] + c[3] + c[3];
  const fn = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(c);
  if (fn) return fn[4] === undefined || fn[4] === "1" ? `#${[fn[1], fn[2], fn[3]].map((v) => Number(v).toString(16).padStart(2, "0")).join("")}` : `rgba(${fn[1]}, ${fn[2]}, ${fn[3]}, ${fn[4]})`;
  if (c === "white") return "#ffffff";
  if (/^hsl/.test(c)) return c;
  return null;
}

export class FakeMeasureContext implements MeasureContext {
  font = "10px sans-serif";
  letterSpacing = "0px";
  measured = 0;
  private fill = "#000000";

  get fillStyle(): string {
    return this.fill;
  }

  set fillStyle(v: string | CanvasGradient | CanvasPattern) {
    const n = typeof v === "string" ? normalise(v) : null;
    if (n !== null) this.fill = n;
  }

  measureText(text: string): TextMetrics {
    this.measured++;
    const size = Number(/(\d+(?:\.\d+)?)px/.exec(this.font)?.[1] ?? 10);
    const spacing = Number(/(-?\d+(?:\.\d+)?)px/.exec(this.letterSpacing)?.[1] ?? 0);
    const n = Array.from(text).length;
    const width = n * size * 0.5 + n * spacing;
    return {
      width,
      actualBoundingBoxLeft: 0,
      actualBoundingBoxRight: n * size * 0.5,
      actualBoundingBoxAscent: 0.7 * size,
      actualBoundingBoxDescent: 0.2 * size,
    } as TextMetrics;
  }
}

export type Call = { op: string; args: unknown[]; alpha: number; fill: unknown; shadow: string; offX: number; blur: number };

/** Records what is drawn and with which state. */
export class RecordingContext {
  calls: Call[] = [];
  globalAlpha = 1;
  fillStyle: unknown = "#000000";
  strokeStyle: unknown = "#000000";
  shadowColor = "rgba(0,0,0,0)";
  shadowBlur = 0;
  shadowOffsetX = 0;
  shadowOffsetY = 0;
  font = "";
  textAlign = "";
  textBaseline = "";
  direction = "";
  lineJoin = "";
  miterLimit = 10;
  lineCap = "";
  lineWidth = 1;
  imageSmoothingEnabled = true;
  canvas = { width: 1080, height: 1920 };
  private rec(op: string, args: unknown[]) {
    this.calls.push({ op, args, alpha: this.globalAlpha, fill: this.fillStyle, shadow: this.shadowColor, offX: this.shadowOffsetX, blur: this.shadowBlur });
  }
  save() {}
  restore() {}
  setTransform() {}
  translate() {}
  rotate() {}
  beginPath() {}
  rect(_x?: number, _y?: number, _w?: number, _h?: number) {}
  moveTo() {}
  arcTo() {}
  closePath() {}
  clip() {}
  clearRect(_x?: number, _y?: number, _w?: number, _h?: number) {}
  fill() { this.rec("fill", []); }
  fillText(...a: unknown[]) { this.rec("fillText", a); }
  strokeText(...a: unknown[]) { this.rec("strokeText", a); }
  drawImage(...a: unknown[]) { this.rec("drawImage", a); }
  createLinearGradient(...a: unknown[]) {
    const stops: unknown[] = [];
    return { coords: a, stops, addColorStop: (at: number, c: string) => { if (c === "bad") throw new Error("bad"); stops.push([at, c]); } };
  }
}

