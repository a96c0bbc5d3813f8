// The export's public surface: import from "./" rather than from its files.
// May import render, captions, project, bridge and shell's plain modules; never a screen.
export * from "./options";
export { ExportSession, NOTHING_KEPT, as_error, font_warning, start_arguments, type ExportOptions, type ExportStage, type TimeRange } from "./session";
export { CANCELLED, RENDERER_STOPPED, open_frame_host, type FrameHost, type OpenFrameHost } from "./hosts";
export { glass_for_export, export_fonts, type Glass, type ExportFont, type FontInfo } from "./inputs";
export { FrameSource, type RenderJob, type FrameBatch } from "./frame_source";
export { ExportDialog, type ExportDialogProps } from "./ExportDialog";
export type { ExportRecord } from "./dialog_text";
