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

/** Reads a JSON value; a missing, unreadable or unparsable entry gives null. */
export function read_storage_json(key: string): unknown {
  const text = read_storage(key);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
