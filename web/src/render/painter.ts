// CaptionPainter: composes the captions on screen at time t into placed, animated
// units and shapes (compose), and draws them (paint, extent; see draw.ts).
import type { CaptionStyle, Word } from "../captions/types";
import { caption_line_gap, layout_for, row_centres, type WordRole } from "../captions/layouts";
import { effective_caption_style } from "../captions/style";
import { text_filters_from_style, filter_word_text } from "../captions/text_filters";
import { close_gap_end } from "../captions/cues";
import { group_captions } from "../captions/model";
import { clamp, ease_out_cubic } from "./motion/easing";
import { block_at, entry_duration, entry_for } from "./motion/entry";
import { BoundsAccumulator, mat_multiply, union_rect, unit_matrix, type Rect } from "./geometry";
import type {
  CaptionGroup, ComposedFrame, LayoutUnit, MeasureContext, PaintSource, PlacedUnit, Point, RoleMetrics, Roles, Shape, StageSize, UnitLayout,
} from "./painter_types";
import { lineUnderlines, slidingHighlight, typewriterCursor, wordDecorations } from "./shapes";
import { fresh_unit_state } from "./motion/unit_state";
import {
  effect_for, graphemes, is_viral_word, viral_pulse, PER_LETTER_EFFECTS, SCALED_PLACEMENT_EFFECTS, SOFTENED_EFFECTS,
} from "./motion/word_effects";
import * as draw from "./draw";
import { set_letter_spacing } from "./draw";
import { apply_fit, caption_fit, drawn_rect, frame_fit, type Fit } from "./safe_fit";

interface CaptionExtents {
  still: Rect | null;
  moving: Rect | null;
}

const REFERENCE_TEXT = "|ÉqÅM";

/** Moments per second at which a caption's lifetime extent is measured, and their most per caption. */
const EXTENT_RATE = 60;
const MAX_EXTENT_SAMPLES = 2400;

/** The gap a growing word widens by, as a share of the larger font size, for each unit of growth. */
const WORD_GAP_EM = 0.12;

function font_weight_css(value: string | undefined): string {
  if (value === "normal") return "normal";
  if (value === "black") return "900";
  return "bold";
}

function has_xy(style: Partial<CaptionStyle>): boolean {
  return typeof style.x === "number" && typeof style.y === "number";
}

/** How far a unit's own scale and tilt draw it past its slot on each side right now (0 within it). */
function reach_past_slot(pu: PlacedUnit, slot: number): number {
  const st = pu.state;
  if (!(st.alpha > 0.001)) return 0;
  const half = (Math.abs(Math.cos(st.rotation) * st.scaleX) * pu.w) / 2 + (Math.abs(Math.sin(st.rotation) * st.scaleY) * pu.h) / 2;
  return Math.max(0, half - slot / 2);
}

/**
 * The space after unit a, before unit b of the same row: the layout's gap, and between two words
 * also whatever either one's scale or tilt draws past its slot at this moment, plus a share of the
 * gap that grows with the larger font and with how much the word has grown. Words at their size
 * keep the layout's gap exactly; a growing word never runs into its neighbours.
 */
function word_gap(a: PlacedUnit, b: PlacedUnit, widthOf: (pu: PlacedUnit) => number, roles: Roles): number {
  const plain = a.unit.gapAfter;
  if (plain <= 0 || a.unit.wordIndex === b.unit.wordIndex) return plain;
  const ra = reach_past_slot(a, widthOf(a));
  const rb = reach_past_slot(b, widthOf(b));
  if (ra <= 0 && rb <= 0) return plain;
  const grown = (pu: PlacedUnit) => (pu.state.alpha > 0.001 ? Math.max(1, (Math.abs(pu.state.scaleX) * pu.w) / widthOf(pu)) : 1);
  const visible = Math.max(plain, WORD_GAP_EM * Math.max(roles[a.unit.role].size, roles[b.unit.role].size));
  return plain + ra + rb + (Math.max(grown(a), grown(b)) - 1) * visible;
}

export class CaptionPainter implements PaintSource {
  readonly measureCtx: MeasureContext;
  words: Word[] = [];
  style: CaptionStyle | null = null;
  groups: CaptionGroup[] = [];
  backdrop: CanvasImageSource | null = null;
  backdropView: draw.BackdropView | null = null;
  layer: draw.Layer | null = null;

  private widthCache = new Map<string, number>();
  private metricCache = new Map<string, { ascent: number; descent: number }>();
  readonly colorCache = new Map<string, string>();
  private layoutCache = new Map<number, UnitLayout>();
  private roleCache = new WeakMap<object, Roles>();
  private styleCache = new Map<number, CaptionStyle>();
  private viralCache = new Map<number, boolean[]>();
  private extentCache = new Map<number, CaptionExtents>();

  constructor(measureCtx: MeasureContext) {
    this.measureCtx = measureCtx;
  }

  setWords(words: Word[]): void {
    this.words = words;
    this.rebuild();
  }

  setStyle(style: CaptionStyle): void {
    this.style = style;
    this.rebuild();
  }

  invalidate(): void {
    this.widthCache.clear();
    this.metricCache.clear();
    this.rebuild();
  }

  rebuild(): void {
    this.layoutCache.clear();
    this.roleCache = new WeakMap();
    this.styleCache.clear();
    this.viralCache.clear();
    this.extentCache.clear();
    if (!this.style || this.words.length === 0) {
      this.groups = [];
      return;
    }
    const groups: CaptionGroup[] = group_captions(this.words, this.style.words_per_caption).map((c) => ({
      words: c.words,
      startTime: c.start,
      endTime: c.end,
    }));
    if (this.style.close_gaps) {
      for (let i = 0; i + 1 < groups.length; i++) groups[i].endTime = close_gap_end(groups[i].endTime, groups[i + 1].startTime);
    }
    this.groups = groups;
  }

  styleOf(group: number): CaptionStyle {
    const style = this.style as CaptionStyle;
    const first = this.groups[group]?.words[0];
    if (!first || (first.line_style === undefined && first.line_pos === undefined)) return style;
    let merged = this.styleCache.get(group);
    if (!merged) {
      merged = effective_caption_style(style, first);
      this.styleCache.set(group, merged);
    }
    return merged;
  }

  findActiveGroup(t: number): number {
    for (let i = this.groups.length - 1; i >= 0; i--) {
      const g = this.groups[i];
      if (g.startTime <= t && t <= g.endTime) return i;
    }
    return -1;
  }

  buildRoleStyle(style: CaptionStyle, role: WordRole): CaptionStyle {
    if (role === "normal") return style;
    const hero = role === "hero";
    const own = hero ? style.hero_color : style.accent_color;
    const color = own ? own : style.highlight_color;
    const scale = hero ? (style.hero_scale ?? 1.6) : (style.accent_scale ?? 0.85);
    const glowOwn = hero ? style.hero_glow_color : style.accent_glow_color;
    return {
      ...style,
      font_name: (hero ? style.hero_font : style.accent_font) || style.font_name,
      font_size: Math.round(style.font_size * scale),
      font_color: color,
      highlight_color: color,
      text_gradient: hero ? style.hero_gradient : style.accent_gradient,
      glow_color: glowOwn !== undefined ? glowOwn : style.glow_color,
      letter_spacing: hero ? 0 : (style.accent_letter_spacing ?? 0),
    };
  }

  weightForRole(style: CaptionStyle, role: WordRole): string {
    if (role === "accent") return font_weight_css(style.accent_weight ?? "bold");
    if (role === "hero") return font_weight_css(style.hero_weight ?? style.font_weight ?? "bold");
    return font_weight_css(style.font_weight ?? "bold");
  }

  private italicForRole(style: CaptionStyle, role: WordRole): boolean {
    if (role === "accent") return style.accent_italic ?? true;
    if (role === "hero") return style.hero_italic ?? style.font_italic ?? false;
    return style.font_italic ?? false;
  }

  buildRole(style: CaptionStyle, role: WordRole): RoleMetrics {
    const rs = this.buildRoleStyle(style, role);
    const size = rs.font_size;
    const family = String(rs.font_name ?? "").replace(/["\\]/g, "");
    const font = `${this.italicForRole(style, role) ? "italic" : "normal"} normal ${this.weightForRole(style, role)} ${size}px "${family}", Arial, sans-serif`;
    const m = this.measureFont(font);
    const spacing = (rs.letter_spacing ?? 0) * size;
    if (m.ascent + m.descent > 0) return { style: rs, font, size, ascent: m.ascent, glyphHeight: m.ascent + m.descent, spacing };
    return { style: rs, font, size, ascent: size, glyphHeight: size, spacing };
  }

  getRoles(style: CaptionStyle): Roles {
    let roles = this.roleCache.get(style);
    if (!roles) {
      roles = { normal: this.buildRole(style, "normal"), hero: this.buildRole(style, "hero"), accent: this.buildRole(style, "accent") };
      this.roleCache.set(style, roles);
    }
    return roles;
  }

  measureFont(font: string): { ascent: number; descent: number } {
    let m = this.metricCache.get(font);
    if (!m) {
      const ctx = this.measureCtx;
      ctx.font = font;
      set_letter_spacing(ctx, 0);
      const tm = ctx.measureText(REFERENCE_TEXT);
      m = { ascent: tm.actualBoundingBoxAscent || 0, descent: tm.actualBoundingBoxDescent || 0 };
      this.metricCache.set(font, m);
    }
    return m;
  }

  textWidth(font: string, text: string, spacing = 0): number {
    const key = `${font}\u0000${spacing}\u0000${text}`;
    let w = this.widthCache.get(key);
    if (w === undefined) {
      const ctx = this.measureCtx;
      ctx.font = font;
      const spaced = set_letter_spacing(ctx, spacing);
      const tm = ctx.measureText(text);
      w = Math.max(tm.width - (spaced ? spacing : 0), (tm.actualBoundingBoxLeft || 0) + (tm.actualBoundingBoxRight || 0));
      this.widthCache.set(key, w);
    }
    return w;
  }

  applyCase(style: CaptionStyle, text: string, role: WordRole): string {
    const c = role === "accent" ? (style.accent_case ?? "none") : role === "hero" ? (style.hero_case ?? style.text_case ?? "none") : (style.text_case ?? "none");
    if (c === "upper") return text.toLocaleUpperCase();
    if (c === "lower") return text.toLocaleLowerCase();
    return text;
  }

  layout(group: number): UnitLayout {
    const cached = this.layoutCache.get(group);
    if (cached) return cached;
    const style = this.styleOf(group);
    const roles = this.getRoles(style);
    const words = this.groups[group].words;
    const perLetter = PER_LETTER_EFFECTS.has(style.highlight_style) && style.highlight_current_word !== false && !style.rtl;
    const rows = layout_for(style.caption_layout)(words, style);
    const filters = text_filters_from_style(style);
    const units: LayoutUnit[] = [];
    const rowFontSizes: number[] = [];
    rows.forEach((row, g) => {
      const entries = (style.rtl ? row.slice().reverse() : row)
        .map((slot) => ({ slot, word: words[slot.wordIndex] }))
        .map((e) => ({ ...e, text: e.word ? filter_word_text(e.word.text, filters) : "" }))
        .filter((e) => e.word && e.text !== "");
      let rowSize = 0;
      entries.forEach((e, k) => {
        const role = roles[e.slot.role];
        rowSize = Math.max(rowSize, role.size);
        const text = this.applyCase(role.style, e.text, e.slot.role);
        const pieces = perLetter ? graphemes(text) : [text];
        const gap = k < entries.length - 1 ? 8 + 2 * Math.max(0, role.spacing) : 0;
        pieces.forEach((piece, i) => {
          units.push({
            text: piece,
            wordIndex: e.slot.wordIndex,
            charIndex: perLetter ? i : 0,
            charCount: pieces.length,
            gapAfter: i === pieces.length - 1 ? gap : 0,
            line: g,
            role: e.slot.role,
            textWidth: this.textWidth(role.font, piece, role.spacing),
          });
        });
      });
      rowFontSizes[g] = rowSize;
    });
    const out = { units, rowFontSizes };
    this.layoutCache.set(group, out);
    return out;
  }

  targetPosition(frame: StageSize, group: number): Point {
    const style = this.styleOf(group);
    if (has_xy(style)) return { x: ((style.x as number) / 100) * frame.w, y: ((style.y as number) / 100) * frame.h };
    const u = Math.min(frame.w, frame.h) / 1080;
    if (style.position === "top") return { x: frame.w / 2, y: 50 * u };
    if (style.position === "center") return { x: frame.w / 2, y: frame.h / 2 };
    return { x: frame.w / 2, y: frame.h - 70 * u };
  }

  /**
   * The caption on screen at t, held inside the frame's title-safe area: its fixed fit (Fit in
   * safe_fit.ts), then the frame's own. A given anchor (a drag) replaces the caption's place and
   * switches its entry animation off.
   */
  compose(t: number, frame: StageSize, anchor: Point | null = null): ComposedFrame | null {
    if (!this.style || this.groups.length === 0) return null;
    const c = this.findActiveGroup(t);
    if (c < 0) return null;
    const at = anchor ?? this.targetPosition(frame, c);
    const raw = this.composeAt(t, c, at, !anchor, false);
    const fixed = this.fitOf(c, at, frame, !anchor);
    return apply_fit(raw, frame_fit(fixed, drawn_rect(raw), frame));
  }

  /** The fixed fit that holds a caption at its own place inside the frame's title-safe area. */
  placedFit(frame: StageSize, group: number): Fit {
    return this.fitOf(group, this.targetPosition(frame, group), frame, true);
  }

  /** Where the caption's anchor is drawn once the fixed fit has moved it into the title-safe area. */
  placedAnchor(frame: StageSize, group: number): Point {
    const at = this.targetPosition(frame, group);
    const f = this.placedFit(frame, group);
    return { x: f.s * at.x + f.tx, y: f.s * at.y + f.ty };
  }

  /** The stage rectangle a caption covers over its life once fitted (its entry movement aside), or null. */
  placedExtent(frame: StageSize, group: number): Rect | null {
    const e = this.lifetimeExtent(group);
    if (!e) return null;
    const at = this.targetPosition(frame, group);
    const f = this.fitOf(group, at, frame, true);
    return { x: f.s * (at.x + e.x) + f.tx, y: f.s * (at.y + e.y) + f.ty, w: f.s * e.w, h: f.s * e.h };
  }

  /**
   * What a caption draws over its whole life, relative to its anchor, with its entry animation's
   * scale and tilt but not its movement: the union of its frames sampled 60 times a second and at
   * every word's start and end. Cached per caption.
   */
  lifetimeExtent(group: number): Rect | null {
    return this.extentsOf(group).still;
  }

  /** The fixed fit of a caption around `at`; with `entry` its entry animation's movement is made room for where it can be. */
  private fitOf(group: number, at: Point, frame: StageSize, entry: boolean): Fit {
    const e = this.extentsOf(group);
    return caption_fit(e.still, at, frame, entry ? e.moving : null);
  }

  /** The caption's lifetime extent without its entry movement (`still`) and with it (`moving`). */
  private extentsOf(group: number): CaptionExtents {
    const cached = this.extentCache.get(group);
    if (cached) return cached;
    const g = this.groups[group];
    const d = entry_duration(this.styleOf(group).caption_animation);
    const span = Math.max(0, g.endTime - g.startTime);
    const steps = Math.min(MAX_EXTENT_SAMPLES, Math.max(1, Math.ceil(span * EXTENT_RATE)));
    const times: number[] = [];
    for (let i = 0; i <= steps; i++) times.push(g.startTime + (span * i) / steps);
    for (const w of g.words) times.push(w.start, w.end);
    if (d > 0 && g.startTime + d < g.endTime) times.push(g.startTime + d);
    const origin = { x: 0, y: 0 };
    let still: Rect | null = null;
    let moving: Rect | null = null;
    for (const t of times) {
      if (t < g.startTime || t > g.endTime) continue;
      const r = drawn_rect(this.composeAt(t, group, origin, true, true));
      still = union_rect(still, r);
      // once the entry has ended the caption rests at its anchor, moving or not
      moving = union_rect(moving, t < g.startTime + d ? drawn_rect(this.composeAt(t, group, origin, true, false)) : r);
    }
    const out = { still, moving };
    this.extentCache.set(group, out);
    return out;
  }

  /**
   * Caption `c` at time t around the anchor `at`, before any fit. With `entry` its entry animation
   * runs; with `still` the animation's movement is taken out again (its scale, tilt, fade and blur stay).
   */
  private composeAt(t: number, c: number, at: Point, entry: boolean, still: boolean): ComposedFrame {
    const group = this.groups[c];
    const style = this.styleOf(c);
    const layout = this.layout(c);
    const roles = this.getRoles(style);
    const block = block_at(at.x, at.y);
    if (entry) {
      const d = entry_duration(style.caption_animation);
      if (d > 0) entry_for(style.caption_animation)(block, clamp((t - group.startTime) / d, 0, 1), style, at.x, at.y);
      if (still) {
        block.x = at.x;
        block.y = at.y;
      }
    }
    const effect = effect_for(style.highlight_style);
    const hcw = style.highlight_current_word !== false;
    const soften = SOFTENED_EFFECTS.has(style.highlight_style);
    const viral = style.emphasize_viral_words !== false ? this.viralWords(c) : null;
    const total = group.words.length;
    const n = layout.units.length;

    const units: PlacedUnit[] = layout.units.map((unit, i) => {
      const role = roles[unit.role];
      const word = group.words[unit.wordIndex];
      const state = fresh_unit_state(role.style);
      const active = word.start <= t && t <= word.end;
      const past = t > word.end;
      const progress = active ? clamp((t - word.start) / (word.end - word.start || 0.001), 0, 1) : 0;
      const isViral = viral !== null && viral[unit.wordIndex];
      if (hcw) {
        if (isViral && !active) viral_pulse(state, t);
        else {
          effect(state, progress, role.style, active, t, past, {
            index: unit.wordIndex, total, unitIndex: i, unitTotal: n, charIndex: unit.charIndex, charCount: unit.charCount,
            groupStart: group.startTime, groupEnd: group.endTime, wordStart: word.start, wordEnd: word.end,
          });
        }
      } else {
        state.fill = role.style.font_color;
        if (isViral) viral_pulse(state, t);
      }
      const stroke = Math.max(0, state.stroke.width);
      const drop = state.shadow ? state.shadow.distance : 0;
      const w = unit.textWidth + stroke + drop;
      const h = Math.max(role.size * 1.2, role.glyphHeight + stroke) + drop;
      const blur = Math.max(soften && hcw && !active ? 1.5 : 0, state.blur);
      return { unit, state, w, h, x: 0, y: 0, blur, world: [1, 0, 0, 1, 0, 0] };
    });

    this.placeUnits(units, layout, style);

    const blockMatrix = unit_matrix(block.x, block.y, block.rotation, block.scaleX, block.scaleY);
    const local = new BoundsAccumulator();
    const bounds = new BoundsAccumulator();
    for (const pu of units) {
      const own = unit_matrix(pu.x, pu.y, pu.state.rotation, pu.state.scaleX, pu.state.scaleY);
      pu.world = mat_multiply(blockMatrix, own);
      local.addCentred(own, pu.w, pu.h);
      bounds.addCentred(pu.world, pu.w, pu.h);
    }

    const shapes: Shape[] = [];
    const bar = hcw && style.highlight_style === "slide_up_bar";
    const s = style.font_size;
    const barWidth = 0.09 * s;
    const barRoom = bar ? barWidth + 0.28 * s : 0;
    const rest = (pu: PlacedUnit): Rect => ({ x: pu.x - pu.state.xOffset - pu.w / 2, y: pu.y - pu.state.yOffset - pu.h / 2, w: pu.w, h: pu.h });
    let restAll: Rect | null = null;
    for (const pu of units) restAll = union_rect(restAll, rest(pu));

    if ((style.caption_bg_opacity ?? 0) > 0.01 && units.length > 0) {
      const padX = style.caption_bg_pad_x !== undefined ? style.caption_bg_pad_x * s : Math.max(6, 0.12 * s);
      const padY = style.caption_bg_pad_y !== undefined ? style.caption_bg_pad_y * s : Math.max(6, 0.12 * s);
      const radius = style.caption_bg_radius !== undefined ? style.caption_bg_radius * s : Math.max(10, 0.2 * s);
      const card = (x: number, y: number, w: number, h: number): Shape => {
        const sh: Shape = { x, y, w, h, radius, color: style.caption_bg_color, alpha: style.caption_bg_opacity };
        if (style.caption_bg_blur) sh.backdropBlur = style.caption_bg_blur * s;
        return sh;
      };
      if (style.caption_bg_scope === "line") {
        const rows = new Map<number, Rect>();
        for (const pu of units) rows.set(pu.unit.line, union_rect(rows.get(pu.unit.line), rest(pu)) as Rect);
        for (const r of rows.values()) shapes.push(card(at.x + r.x - padX, at.y + r.y - padY, r.w + 2 * padX, r.h + 2 * padY));
      } else {
        const r = (bar ? restAll : local.rect()) as Rect;
        shapes.push(card(at.x + r.x - padX - barRoom, at.y + r.y - padY, r.w + 2 * padX + barRoom, r.h + 2 * padY));
      }
    }

    if (bar && restAll) {
      const grow = ease_out_cubic(clamp((t - group.startTime) / 0.4, 0, 1));
      const height = restAll.h * grow;
      if (height > 0.5) {
        shapes.push({
          x: at.x + restAll.x - barRoom, y: at.y + restAll.y + restAll.h - height, w: barWidth, h: height,
          radius: barWidth / 2, color: style.highlight_color, alpha: 1,
        });
      }
    }

    wordDecorations(units, style, shapes);
    if (hcw && style.highlight_style === "underline_draw") lineUnderlines(group, units, style, t, shapes);
    if (hcw && style.highlight_style === "sliding_highlight") {
      const sh = slidingHighlight(group, units, style, t);
      if (sh) shapes.push(sh);
    }
    if (hcw && style.highlight_style === "typewriter") {
      const sh = typewriterCursor(group, units, style, roles, t);
      if (sh) shapes.push(sh);
    }

    return { group: c, block, units, shapes, bounds: bounds.rect() };
  }

  /** Which words of a caption are viral, computed once per caption. */
  private viralWords(group: number): boolean[] {
    let flags = this.viralCache.get(group);
    if (!flags) {
      flags = this.groups[group].words.map((w) => is_viral_word(w.text));
      this.viralCache.set(group, flags);
    }
    return flags;
  }

  placeUnits(units: PlacedUnit[], layout: UnitLayout, style: CaptionStyle): void {
    const fixed = !SCALED_PLACEMENT_EFFECTS.has(style.highlight_style);
    const widthOf = (pu: PlacedUnit) => (fixed ? pu.w : pu.w * Math.abs(pu.state.scaleX));
    const sizes = layout.rowFontSizes.map((v) => (v === undefined ? style.font_size : v));
    const { centres } = row_centres(sizes, style.font_size, caption_line_gap(style), style.position, has_xy(style));
    const rows = new Map<number, PlacedUnit[]>();
    for (const pu of units) {
      const row = rows.get(pu.unit.line);
      if (row) row.push(pu);
      else rows.set(pu.unit.line, [pu]);
    }
    const roles = this.getRoles(style);
    for (const [line, row] of rows) {
      const gaps = row.map((pu, i) => (i + 1 < row.length ? word_gap(pu, row[i + 1], widthOf, roles) : 0));
      let total = 0;
      row.forEach((pu, i) => (total += widthOf(pu) + gaps[i]));
      let cursor = -total / 2;
      row.forEach((pu, i) => {
        const width = widthOf(pu);
        pu.x = cursor + width / 2 + pu.state.xOffset;
        pu.y = (centres[line] ?? 0) + pu.state.yOffset;
        cursor += width + gaps[i];
      });
    }
  }

  // Drawing: see draw.ts.
  setBackdrop(source: CanvasImageSource | null, view: draw.BackdropView | null = null): void {
    this.backdrop = source;
    this.backdropView = view;
  }

  paint(ctx: draw.Ctx2D, frame: ComposedFrame, scale: number): void {
    draw.paint(this, ctx, frame, scale);
  }

  extent(frame: ComposedFrame, scale: number): Rect | null {
    return draw.extent(this, frame, scale);
  }

  withAlpha(color: string, alpha: number): string {
    return draw.withAlpha(this, color, alpha);
  }
}
