// The template panel's stored lists (the user's own templates, favourites, recently applied) and
// the pure rules over them: which cards show, what applying a template writes, whether a name saves.
import {
  CAPTION_STYLE_FIELDS,
  clean_partial_style,
  project_level_fields,
  template_style,
  type CaptionStyle,
  type StyleField,
} from "../../../captions";
import { CAPTION_TEMPLATES, type CaptionTemplate } from "../../../render";
import { read_storage_json, write_storage } from "../../../shell/settings/storage";
import { values_equal } from "../../inspector/inspector";

export const USER_PRESETS_KEY = "lirvane_user_presets";
export const FAVORITE_PRESETS_KEY = "lirvane_favorite_presets";
export const RECENT_PRESETS_KEY = "lirvane_recent_presets";

export const MAX_RECENT_PRESETS = 8;
export const PRESET_NAME_MAX = 40;

/** The stored form of a template of the user's own. */
export interface UserPreset {
  name: string;
  style: Partial<CaptionStyle>;
}

export const USER_CATEGORY = "Mine";

export const template_categories = [
  "All", "Recent", "Mine", "Animated", "Trending", "Creator", "Typography", "Kinetic", "Effects", "Professional", "Regional",
] as const;
export type TemplateCategory = (typeof template_categories)[number];

function is_plain_object(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function preset_template(p: UserPreset): CaptionTemplate {
  return { name: p.name, emoji: "⭐", category: USER_CATEGORY, description: "Saved from your own style", style: p.style };
}

/** The stored presets; entries without a text name or an object style are skipped, damaged fields dropped. */
export function read_user_presets(): UserPreset[] {
  const value = read_storage_json(USER_PRESETS_KEY);
  if (!Array.isArray(value)) return [];
  const out: UserPreset[] = [];
  for (const entry of value) {
    if (!is_plain_object(entry) || typeof entry.name !== "string" || !is_plain_object(entry.style)) continue;
    out.push({ name: entry.name, style: clean_partial_style(entry.style) });
  }
  return out;
}

/** The user's own templates as catalogue entries, read from storage at each call. */
export function load_user_presets(): CaptionTemplate[] {
  return read_user_presets().map(preset_template);
}

function write_user_presets(presets: UserPreset[]): void {
  write_storage(USER_PRESETS_KEY, JSON.stringify(presets));
}

/** The look of a style: the project's own fields taken out. */
export function look_of(style: Partial<CaptionStyle>): Partial<CaptionStyle> {
  const out: Record<string, unknown> = { ...style };
  for (const f of project_level_fields) delete out[f];
  return out as Partial<CaptionStyle>;
}

/** The new preset first, then the others whose name differs ignoring case; stored. */
export function save_user_preset(presets: readonly UserPreset[], name: string, style: Partial<CaptionStyle>): UserPreset[] {
  const lower = name.toLowerCase();
  const next = [{ name, style: look_of(style) }, ...presets.filter((p) => p.name.toLowerCase() !== lower)];
  write_user_presets(next);
  return next;
}

/** The list without the preset of exactly that name; stored. */
export function delete_user_preset(presets: readonly UserPreset[], name: string): UserPreset[] {
  const next = presets.filter((p) => p.name !== name);
  write_user_presets(next);
  return next;
}

function read_names(key: string): string[] {
  const value = read_storage_json(key);
  return Array.isArray(value) ? value.filter((n): n is string => typeof n === "string") : [];
}

export function read_favorites(): string[] {
  return read_names(FAVORITE_PRESETS_KEY);
}

export function read_recents(): string[] {
  return read_names(RECENT_PRESETS_KEY).slice(0, MAX_RECENT_PRESETS);
}

/**
 * Adds the name at the end of the favourites or removes it. The list is read again first, so a
 * change another screen made meanwhile is kept.
 */
export function toggle_favorite(name: string): string[] {
  const current = read_favorites();
  const next = current.includes(name) ? current.filter((n) => n !== name) : [...current, name];
  write_storage(FAVORITE_PRESETS_KEY, JSON.stringify(next));
  return next;
}

/** Removes the name from the favourites as stored now (a no-op write is skipped). */
export function drop_favorite(name: string): string[] {
  const current = read_favorites();
  if (!current.includes(name)) return current;
  const next = current.filter((n) => n !== name);
  write_storage(FAVORITE_PRESETS_KEY, JSON.stringify(next));
  return next;
}

/** The name first, an earlier occurrence removed, at most eight; stored. */
export function push_recent(recents: readonly string[], name: string): string[] {
  const next = [name, ...recents.filter((n) => n !== name)].slice(0, MAX_RECENT_PRESETS);
  write_storage(RECENT_PRESETS_KEY, JSON.stringify(next));
  return next;
}

/** The panel's list: the user's templates, newest first, then the built-in catalogue. */
export function panel_templates(presets: readonly UserPreset[]): CaptionTemplate[] {
  return [...presets.map(preset_template), ...CAPTION_TEMPLATES];
}

/** The count shown on a category chip; "Recent" shows none. */
export function category_count(templates: readonly CaptionTemplate[], category: TemplateCategory): number | null {
  if (category === "Recent") return null;
  if (category === "All") return templates.length;
  return templates.filter((t) => t.category === category).length;
}

export interface TemplateFilter {
  category: TemplateCategory;
  favoritesOnly: boolean;
  search: string;
  favorites: readonly string[];
  recents: readonly string[];
}

/** The cards shown, in the order shown. */
export function visible_templates(templates: readonly CaptionTemplate[], f: TemplateFilter): CaptionTemplate[] {
  const favs = new Set(f.favorites);
  const query = f.search.trim().toLowerCase();
  const keep = (t: CaptionTemplate) =>
    (!f.favoritesOnly || favs.has(t.name)) &&
    (query === "" ||
      t.name.toLowerCase().includes(query) ||
      t.description.toLowerCase().includes(query) ||
      t.category.toLowerCase().includes(query));
  if (f.category === "Recent") {
    const out: CaptionTemplate[] = [];
    for (const name of f.recents) {
      const t = templates.find((x) => x.name === name);
      if (t && keep(t) && !out.includes(t)) out.push(t);
    }
    return out;
  }
  const pool = templates.filter((t) => (f.category === "All" || t.category === f.category) && keep(t));
  return [...pool.filter((t) => favs.has(t.name)), ...pool.filter((t) => !favs.has(t.name))];
}

export interface EmptyState {
  title: string;
  body: string;
}

export function empty_state(category: TemplateCategory, search: string): EmptyState {
  const searching = search.trim() !== "";
  if (category === "Mine" && !searching) {
    return { title: "No saved templates yet", body: 'Set up a look you like, then press "Save style" below to keep it here.' };
  }
  if (category === "Recent" && !searching) {
    return { title: "Nothing used yet", body: "Templates you apply show up here, newest first." };
  }
  return { title: "No templates match", body: "Try another category, or clear the search." };
}

const LOOK_FIELDS = (Object.keys(CAPTION_STYLE_FIELDS) as StyleField[]).filter((f) => !project_level_fields.includes(f));

/**
 * The style patch that applies a template to all captions: the defaults completed by the template,
 * and every look field the result leaves unset cleared, so nothing of the previous look survives.
 * The project's own fields are not in the patch and stay.
 */
export function template_apply_patch(partial: Partial<CaptionStyle>): Partial<CaptionStyle> {
  const full = template_style(partial) as unknown as Record<string, unknown>;
  const patch: Record<string, unknown> = {};
  for (const f of LOOK_FIELDS) patch[f] = full[f];
  return patch as Partial<CaptionStyle>;
}

/** Equal field by field; a field left unset equals one set to undefined (an undo's copy drops those). */
export function same_style(a: Partial<CaptionStyle>, b: Partial<CaptionStyle>): boolean {
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  return [...new Set([...Object.keys(x), ...Object.keys(y)])].every((k) => values_equal(x[k], y[k]));
}

/**
 * The templates applied in this panel, oldest first, with the style before and after each, and
 * the one whose result the style now descends from. Undo and redo bring back a style before or
 * after an application, so the mark follows them; other edits keep it.
 */
export interface AppliedTemplates {
  steps: { name: string; before: CaptionStyle | null; after: CaptionStyle }[];
  /** Index into `steps`, or -1 when no applied template is in effect. */
  at: number;
}

export const NO_APPLIED: AppliedTemplates = { steps: [], at: -1 };

/** A template (or a preset saved from the style) applied: later steps of an undone branch go. */
export function applied_push(h: AppliedTemplates, name: string, before: CaptionStyle, after: CaptionStyle): AppliedTemplates {
  const step = { name, before: same_style(before, after) ? null : before, after };
  const steps = [...h.steps.slice(0, h.at + 1), step];
  return { steps, at: steps.length - 1 };
}

/** The mark after the style changed: back to the style before an application, or on to one after. */
export function applied_follow(h: AppliedTemplates, style: CaptionStyle): AppliedTemplates {
  let at = h.at;
  // Each step moves the mark by one, never back where it came from, so steps.length moves suffice.
  for (let moves = 0; moves <= h.steps.length; moves++) {
    const here = h.steps[at];
    const next = h.steps[at + 1];
    if (here?.before && same_style(style, here.before)) at -= 1;
    else if (next && same_style(style, next.after)) at += 1;
    else break;
  }
  return at === h.at ? h : { ...h, at };
}

export const applied_name = (h: AppliedTemplates): string | null => h.steps[h.at]?.name ?? null;

export interface PresetNameCheck {
  /** The trimmed name. */
  name: string;
  canSave: boolean;
  /** A user preset already has the name (case ignored): the button reads "Replace". */
  replaces: boolean;
  /** A built-in template has the name (case ignored). */
  builtIn: boolean;
}

export function check_preset_name(text: string, presets: readonly UserPreset[]): PresetNameCheck {
  const name = text.trim();
  const lower = name.toLowerCase();
  const builtIn = name !== "" && CAPTION_TEMPLATES.some((t) => t.name.toLowerCase() === lower);
  const replaces = name !== "" && presets.some((p) => p.name.toLowerCase() === lower);
  return { name, canSave: name !== "" && !builtIn, replaces, builtIn };
}
