// Style record types the engine reads.
export type TemplateStyle = Record<string, unknown>;
