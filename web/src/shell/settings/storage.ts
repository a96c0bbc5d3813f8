// Local storage that never throws: reads fall back to null, failed writes are ignored.

export function read_storage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function write_storage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // The value stays in memory for the rest of the run.
  }
}

export function remove_storage(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Ignored like every other storage failure.
  }
}

/** The deepest nesting of a stored document, as on the native side: far above any real one. */
export const JSON_MAX_DEPTH = 256;

/** Whether arrays and objects in JSON text nest deeper than JSON_MAX_DEPTH (brackets inside strings are text). */
export function nests_too_deeply(text: string): boolean {
  let depth = 0;
  let in_string = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (in_string) {
      if (c === 0x5c) i++; // a backslash escapes the next character
      else if (c === 0x22) in_string = false;
    } else if (c === 0x22) {
      in_string = true;
    } else if (c === 0x5b || c === 0x7b) {
      if (++depth > JSON_MAX_DEPTH) return true;
    } else if ((c === 0x5d || c === 0x7d) && depth > 0) {
      depth--;
    }
  }
  return false;
}

/**
 * A stored JSON document as a value; null for text that is not JSON or nests deeper than
 * JSON_MAX_DEPTH. The engine reads any depth, but copying or writing such a value again
 * recurses and fails, so it would break every later save of what holds it.
 */
export function parse_stored_json(text: string): unknown {
  if (nests_too_deeply(text)) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** Reads a JSON value; a missing, unreadable, unparsable or too deeply nested entry gives null. */
export function read_storage_json(key: string): unknown {
  const text = read_storage(key);
  return text === null ? null : parse_stored_json(text);
}
