// The interface's one font registry: the fonts the native side lists, each file registered as a
// web font face under its family so the preview and the font menus can draw with it. The faces
// are made as the export renderers make theirs, and the interface's own fonts go by names no
// caption family has (shell/ui_fonts.css), so the preview draws each family as the export does.
import { useEffect, useState } from "react";
import { convertFileSrc, invoke } from "../bridge";
import type { FontInfo } from "../export";
import { caption_face } from "../render";

type Subscriber = (fonts: FontInfo[]) => void;

const faces = new Map<string, FontFace>();
const subscribers = new Set<Subscriber>();
let latest: FontInfo[] = [];

function font_set(): FontFaceSet | null {
  return typeof document !== "undefined" && document.fonts ? document.fonts : null;
}

/**
 * Tells the page its fonts changed. The caption canvases re-measure their text on "loadingdone", but
 * WebKitGTK fires no font-loading events at all (neither for faces added from script nor for CSS
 * ones), so text measured before a face arrived would keep the fallback font's widths.
 */
function announce(set: FontFaceSet | null): void {
  set?.dispatchEvent?.(new Event("loadingdone"));
}

/** Brings the registered faces in line with the list: unlisted files go, new files load one by one. */
async function register_faces(fonts: readonly FontInfo[]): Promise<void> {
  const set = font_set();
  const listed = new Set(fonts.map((f) => f.path));
  let removed = false;
  for (const [path, face] of [...faces]) {
    if (listed.has(path)) continue;
    faces.delete(path);
    set?.delete(face);
    removed = true;
  }
  if (removed) announce(set);
  if (typeof FontFace === "undefined") return;
  for (const font of fonts) {
    if (faces.has(font.path)) continue;
    let face: FontFace;
    try {
      face = caption_face(font.family_name, `url("${convertFileSrc(font.path)}")`);
    } catch (error) {
      console.error(`Failed to load font ${font.name}:`, error);
      continue;
    }
    // In the map before the load is awaited, so an overlapping refresh never registers the file twice.
    faces.set(font.path, face);
    try {
      await face.load();
      // A later refresh may have dropped the file while it loaded.
      if (faces.get(font.path) === face) {
        set?.add(face);
        announce(set);
      }
    } catch (error) {
      if (faces.get(font.path) === face) faces.delete(font.path);
      console.error(`Failed to load font ${font.name}:`, error);
    }
  }
}

/** Asks the native side for the fonts, hands the list to every subscriber, then registers the faces. */
export async function refresh_fonts(): Promise<FontInfo[]> {
  const fonts = await invoke<FontInfo[]>("get_fonts");
  latest = Array.isArray(fonts) ? fonts : [];
  for (const s of [...subscribers]) s(latest);
  await register_faces(latest);
  return latest;
}

export function subscribe_fonts(s: Subscriber): () => void {
  subscribers.add(s);
  return () => {
    subscribers.delete(s);
  };
}

/** The registered file paths, for checks. */
export function registered_font_paths(): string[] {
  return [...faces.keys()];
}

/** Forgets every face and subscriber (tests start from a clean registry). */
export function reset_font_registry(): void {
  const set = font_set();
  for (const face of faces.values()) set?.delete(face);
  faces.clear();
  subscribers.clear();
  latest = [];
}

/** The current font list; asks the native side again whenever a component using it mounts. */
export function useFonts(): FontInfo[] {
  const [fonts, setFonts] = useState<FontInfo[]>(latest);
  useEffect(() => {
    const off = subscribe_fonts(setFonts);
    refresh_fonts().catch((error) => console.error("Could not list fonts:", error));
    return off;
  }, []);
  return fonts;
}
