// Command palette filtering: every query token must appear in a command's text; label-prefix
// matches go first, and the rows of one group stay together.

export interface PaletteEntry {
  id: string;
  group: string;
  label: string;
  hint?: string;
}

/** Groups listed while the query is empty. */
export const PALETTE_HOME_GROUPS = ["Actions", "Panels"];
export const PALETTE_MAX_ROWS = 60;

export function palette_tokens(query: string): string[] {
  return query
    .trim()
    .toLowerCase()
    .split(/\s+/u)
    .filter((t) => t.length > 0);
}

export function palette_matches(command: PaletteEntry, tokens: readonly string[]): boolean {
  const text = `${command.label} ${command.hint ?? ""} ${command.group}`.toLowerCase();
  return tokens.every((t) => text.includes(t));
}

/** The rows the palette shows for `query`, at most 60. */
export function filter_palette<T extends PaletteEntry>(commands: readonly T[], query: string): T[] {
  const tokens = palette_tokens(query);
  if (tokens.length === 0) return commands.filter((c) => PALETTE_HOME_GROUPS.includes(c.group)).slice(0, PALETTE_MAX_ROWS);
  const first = tokens[0];
  const found = commands.filter((c) => palette_matches(c, tokens));
  // Array.prototype.sort is stable, so list order survives within each rank.
  const ranked = found
    .map((c, i) => ({ c, i, prefix: c.label.toLowerCase().startsWith(first) ? 0 : 1 }))
    .sort((a, b) => a.prefix - b.prefix || a.i - b.i)
    .map((r) => r.c);
  const groupRank = new Map<string, number>();
  for (const c of ranked) if (!groupRank.has(c.group)) groupRank.set(c.group, groupRank.size);
  return ranked
    .map((c, i) => ({ c, i }))
    .sort((a, b) => groupRank.get(a.c.group)! - groupRank.get(b.c.group)! || a.i - b.i)
    .map((r) => r.c)
    .slice(0, PALETTE_MAX_ROWS);
}

/** The active row after a key press, kept within the list. */
export function palette_move(active: number, key: "ArrowDown" | "ArrowUp", count: number): number {
  if (count === 0) return 0;
  return key === "ArrowDown" ? Math.min(count - 1, active + 1) : Math.max(0, active - 1);
}

/** The text of an empty result. */
export function palette_empty_text(query: string): string {
  return `Nothing matches “${query}”.`;
}
