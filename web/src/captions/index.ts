// The caption model's public surface: import from "./" rather than from its files.
// May import nothing but its own files: the caption model sits under render, export and the screens.
export * from "./types";
export * from "./style";
export * from "./layouts";
export * from "./model";
export * from "./cuts";
export * from "./text_filters";
export * from "./profanity";
export * from "./cues";
export * from "./subtitles";
export * from "./ass";
export * from "./repair";
