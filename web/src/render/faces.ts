// How a caption font face is made, on the page (the font registry, for the preview and the font
// menus) and in the export renderers alike, so both resolve a family and weight to the same file
// and the same synthetic bold.
//
// Every caption face is one face of its family at the default weight and style: the font library
// lists one file per family, with any weight in the family's name ("Inter ExtraBold"). A bold or
// black weight asked of a family is then the web view's synthetic bold of that file on both sides.
const CAPTION_FACE_DESCRIPTORS: FontFaceDescriptors = Object.freeze({ style: "normal", weight: "normal" });

/** A caption font face of a family, from a url() source or the file's bytes. */
export function caption_face(family: string, source: string | ArrayBuffer): FontFace {
  return new FontFace(family, source, CAPTION_FACE_DESCRIPTORS);
}
