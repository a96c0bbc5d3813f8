// The caption model's public surface: import from "../captions" rather than from its files.
export * from "./types";
export * from "./style";
export * from "./layouts";
export * from "./text_filters";
