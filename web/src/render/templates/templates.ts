// The ordered template catalogue.
import type { CaptionTemplate } from "./template_kit";
import { TEMPLATES_A } from "./templates_data_a";
import { TEMPLATES_B } from "./templates_data_b";

export type { CaptionTemplate, TemplateStyle } from "./template_kit";
export { make_gradient } from "./template_kit";

export const CAPTION_TEMPLATES: readonly CaptionTemplate[] = [...TEMPLATES_A, ...TEMPLATES_B];

/** Families the templates name; each is shipped as an application font. */
export const TEMPLATE_FONT_FAMILIES: readonly string[] = [
  "Abril Fatface", "Alfa Slab One", "Anton", "Archivo Black", "Bangers", "Bebas Neue", "Black Ops One",
  "Bowlby One", "Bungee Inline", "Caveat", "Chakra Petch Bold", "Concert One", "Courier Prime",
  "DM Serif Display", "Fjalla One", "Francois One", "Fugaz One", "Great Vibes", "Instrument Sans SemiBold",
  "Instrument Serif Italic", "Inter", "Inter ExtraBold", "Inter Medium", "Inter SemiBold", "Jost Black",
  "Kanit Black", "Kaushan Script", "Lilita One", "Lobster", "Luckiest Guy", "Michroma", "Mona Sans",
  "Mona Sans SemiBold", "Montserrat", "Montserrat Black", "Montserrat ExtraBold", "Montserrat Light",
  "Montserrat SemiBold", "Noto Sans", "Onest Bold", "Oswald", "Parisienne", "Permanent Marker",
  "Playfair Display", "Poppins", "Poppins ExtraBold", "Poppins Italic", "Poppins Medium", "Poppins SemiBold",
  "Raleway", "Roboto Light", "Roboto Medium", "Rubik Black", "Satisfy", "Shrikhand", "Sigmar One",
  "Silkscreen", "Squada One", "Staatliches", "Titan One", "Ultra", "Unbounded Black", "Vina Sans",
  "Yeseva One", "Noto Nastaliq Urdu",
];
