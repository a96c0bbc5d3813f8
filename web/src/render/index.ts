// The caption rendering engine: one module for the page and the export worker.
// May import captions and its own sub-folders (motion, templates); no React, no screen.
export * from "./motion/easing";
export * from "./motion/keyframes";
export * from "./motion/entry";
export * from "./motion/unit_state";
export { stagger_progress, word_clock, burst_at, hash_noise } from "./motion/effects";
export * from "./motion/word_effects";
export * from "./geometry";
export * from "./painter_types";
export { CaptionPainter } from "./painter";
export { set_letter_spacing } from "./draw";
export { frame_key } from "./frame_key";
export { TITLE_SAFE_MARGIN, title_safe_box } from "./safe_fit";
export { export_caption_fits, page_caption_fits } from "./caption_fits";
export { CaptionCanvas, type DragCallback } from "./canvas";
export { CAPTION_CONTEXT_OPTIONS, caption_context } from "./context";
export { caption_face } from "./faces";
export { has_backdrop_blur, shape_bounds, arc_rect_path, shadow_pass, text_gradient_fill, backdrop_size, type BackdropView, type Ctx2D } from "./draw";
export * from "./templates/templates";
export * from "./templates/recolor";
