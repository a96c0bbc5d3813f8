// What an export takes from the style besides the frames: the frosted backdrop the native side
// builds under the captions, and the font files the export renderer must load.
import { convertFileSrc, invoke } from "../bridge";
import { merge_line_style, type CaptionStyle, type Word } from "../captions";

export interface Glass {
  sigma: number;
  opacity: number;
}

export interface FontInfo {
  name: string;
  path: string;
  family_name: string;
  custom: boolean;
}

export interface ExportFont {
  family: string;
  url: string;
}

function styles_of(style: CaptionStyle, words: readonly Word[]): CaptionStyle[] {
  const out = [style];
  for (const w of words) if (w.line_style) out.push(merge_line_style(style, w.line_style));
  return out;
}

/** The frosted backdrop of the export, or null when no style asks for a visible one. */
export function glass_for_export(style: CaptionStyle, words: readonly Word[], scale: number): Glass | null {
  let sigma = 0;
  let opacity = 1;
  for (const s of styles_of(style, words)) {
    const blur = s.caption_bg_blur;
    if (blur === undefined || !(s.caption_bg_opacity > 0.01)) continue;
    sigma = Math.max(sigma, blur * s.font_size * scale);
    opacity = Math.min(opacity, s.caption_bg_opacity);
  }
  return sigma > 0.5 ? { sigma, opacity } : null;
}

/** The font families the style and the words' line styles name. */
export function export_families(style: CaptionStyle, words: readonly Word[]): Set<string> {
  const out = new Set<string>();
  const add = (s: Partial<CaptionStyle>) => {
    for (const f of [s.font_name, s.hero_font, s.accent_font]) if (f) out.add(f);
  };
  add(style);
  for (const w of words) if (w.line_style) add(w.line_style);
  return out;
}

/** The installed font files of the families the export draws; an empty list on any failure. */
export async function export_fonts(style: CaptionStyle, words: readonly Word[]): Promise<ExportFont[]> {
  try {
    const families = export_families(style, words);
    const fonts = await invoke<FontInfo[]>("get_fonts");
    return fonts.filter((f) => families.has(f.family_name)).map((f) => ({ family: f.family_name, url: convertFileSrc(f.path) }));
  } catch {
    return [];
  }
}
