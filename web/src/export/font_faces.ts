// Loading the export's font files as font faces. The worker loads them into its own font set, the
// main thread into the page's; both report the families that did not load the same way, so the
// user is warned before any frame is sent instead of seeing a silent fallback.
import { caption_face } from "../render";
import type { ExportFont } from "./inputs";

// A font file that never arrives must not hold the export at the start.
const FONT_LOAD_LIMIT_MS = 15000;

function within<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("font load timed out")), ms);
    p.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

/** Where loaded faces go: a worker's or the page's font set. */
export interface FaceSet {
  add(face: FontFace): unknown;
  delete(face: FontFace): unknown;
}

export interface LoadedFonts {
  /** The faces added to the set, so their owner can take them out again. */
  faces: FontFace[];
  /** Families none of whose files loaded. */
  failed: string[];
}

/**
 * A face made from the file's bytes. WebKitGTK's workers fail every face whose source is a url(),
 * although the same address fetches fine there, so the file is fetched first on both threads.
 */
async function font_face(f: ExportFont): Promise<FontFace> {
  const response = await fetch(f.url);
  if (!response.ok) throw new Error(`${f.url}: ${response.status}`);
  const face = caption_face(f.family, await response.arrayBuffer());
  await face.load();
  return face;
}

/**
 * Loads every font, then adds the faces that loaded to the set all at once (so an owner that gives
 * up early has nothing half-added to take back). A family with one good file of several still
 * draws in its own face. Never rejects.
 */
export async function load_export_fonts(fonts: readonly ExportFont[], set: FaceSet): Promise<LoadedFonts> {
  const failed = new Set<string>();
  const loaded = new Set<string>();
  const faces: FontFace[] = [];
  const arrived = await Promise.all(
    fonts.map(async (f) => {
      try {
        return await within(font_face(f), FONT_LOAD_LIMIT_MS);
      } catch {
        failed.add(f.family);
        return null;
      }
    }),
  );
  arrived.forEach((face, i) => {
    if (!face) return;
    try {
      set.add(face);
      faces.push(face);
      loaded.add(fonts[i].family);
    } catch {
      failed.add(fonts[i].family); // a set that refuses faces draws nothing in them
    }
  });
  return { faces, failed: [...failed].filter((family) => !loaded.has(family)) };
}
