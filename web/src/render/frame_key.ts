// A text key that is equal for two composed frames exactly when they draw the same.
import type { ComposedFrame } from "./painter_types";

// Every value in full: a scale still easing by less than a thousandth moves the edges of a
// large word by a fraction of a pixel, which changes its anti-aliased pixels, so rounding
// would let a repeat carry a stale picture. Settled values are exact, so still frames match.
const A = (v: number) => String(v + 0);
const B = A;

export function frame_key(frame: ComposedFrame | null): string {
  if (!frame) return "";
  const b = frame.block;
  const out: string[] = [String(frame.group), A(b.x), A(b.y), B(b.scaleX), B(b.scaleY), B(b.rotation), B(b.alpha), A(b.blur)];
  for (const s of frame.shapes) {
    out.push(A(s.x), A(s.y), A(s.w), A(s.h), A(s.radius), s.color, B(s.alpha));
    if (s.rotation) out.push(B(s.rotation), A(s.pivotX ?? 0), A(s.pivotY ?? 0));
  }
  for (const u of frame.units) {
    const st = u.state;
    out.push(A(u.x), A(u.y), A(u.w), A(u.h), B(st.scaleX), B(st.scaleY), B(st.rotation), B(st.alpha), st.fill, st.stroke.color, A(st.stroke.width), A(u.blur));
    if (st.shadow) out.push(st.shadow.color, B(st.shadow.alpha), A(st.shadow.blur), B(st.shadow.angle), A(st.shadow.distance));
    for (const g of st.ghosts ?? []) out.push(g.color, A(g.dx), A(g.dy), B(g.alpha));
  }
  return out.join(",");
}
