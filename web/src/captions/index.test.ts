import { describe, expect, it } from "vitest";
import * as captions from ".";
import * as exportOptions from "../export/options";
import * as projectDocument from "../project/document";
import * as projectFormat from "../project/format";

describe("names later screens use", () => {
  it.each([
    [captions, "caption_at", "find_caption_at"],
    [captions, "caption_text", "caption_edit_text"],
    [captions, "apply_caption_lines", "edit_all_captions"],
    [captions, "insert_line_break", "insert_row_break_mark"],
    [captions, "make_hero", "make_hero_word"],
    [captions, "add_to_hero", "extend_hero_words"],
    [captions, "set_line_style", "set_caption_style"],
    [captions, "set_line_position", "set_caption_position"],
    [captions, "filler_words", "filler_counts"],
    [captions, "cut_filler_words", "cut_fillers"],
    [captions, "is_swear_word", "is_profane"],
    [captions, "range_at", "find_bleep_at"],
    [captions, "project_level_fields", "project_style_fields"],
    [exportOptions, "source_quality_label", "resolution_label"],
    [projectDocument, "meta_from_data", "meta_from_project"],
    [projectFormat, "format_bytes", "format_size"],
  ])("%# %s is %s itself", (module, alias, name) => {
    const m = module as Record<string, unknown>;
    expect(m[alias]).toBeDefined();
    expect(m[alias]).toBe(m[name]);
  });
});
