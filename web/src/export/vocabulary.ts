// The transcription vocabulary ("Names and terms"): the terms, the part of them that fits the
// recogniser's prompt, and the prompt sent with a transcription.

export const PROMPT_BUDGET = 500;
export const FILLER_PROMPT =
  "Umm, let me think, like, hmm... Okay, so, uh, here is what I, um, think. Er, you know, ah, right.";

/** Terms split at line breaks, commas and semicolons; repeats (ignoring case) keep the first spelling. */
export function parse_vocabulary(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const piece of text.split(/[\n,;]+/)) {
    const term = piece.trim().replace(/\s+/gu, " ");
    if (term.length === 0) continue;
    const key = term.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(term);
  }
  return out;
}

/** The terms that fit the prompt in order, each costing its length plus a separator. */
export function vocabulary_budget(terms: readonly string[]): { used: string[]; dropped: number } {
  let cost = 0;
  let i = 0;
  for (; i < terms.length; i++) {
    const next = cost + [...terms[i]].length + 2;
    if (next > PROMPT_BUDGET) break;
    cost = next;
  }
  return { used: terms.slice(0, i), dropped: terms.length - i };
}

export function vocabulary_keyterms(text: string): string[] {
  return vocabulary_budget(parse_vocabulary(text)).used;
}

/** The glossary and, when fillers are kept or cut, the filler prompt; null when there is neither. */
export function build_prompt(text: string, keepFillers: boolean): string | null {
  const parts: string[] = [];
  const used = vocabulary_keyterms(text);
  if (used.length > 0) parts.push(`Glossary: ${used.join(", ")}.`);
  if (keepFillers) parts.push(FILLER_PROMPT);
  return parts.length > 0 ? parts.join(" ") : null;
}
