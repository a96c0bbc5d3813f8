import { describe, expect, it } from "vitest";
import { words_of } from "../../captions/test_words";
import { group_captions } from "../../captions";
import {
  apply_lines,
  begin_edit,
  break_at_playhead,
  caption_drag,
  caption_nav,
  commit_edit,
  clear_line_style,
  cut_fillers,
  cut_silences,
  delay_commit,
  delay_preview,
  delay_scope_key,
  delete_caption_at,
  delete_selected,
  frame_step,
  hero_at_playhead,
  hero_word,
  line_style,
  merge_caption,
  merge_target,
  move_line,
  remove_cuts,
  reset_captions,
  replace_all,
  reset_line_position,
  row_break,
  sentence_edit,
  split_at_playhead,
  style_change,
  word_at_playhead,
  word_edit,
  words_change,
  type EditOutcome,
} from "./edits";
import { edit_state, marked, video_info } from "./edit_fixture";
import { NO_DELAY, displayed_words, restore_snapshot, snapshot_of, type EditState, type EditorSnapshot } from "./state";
import { new_undo_stacks, push_state, undo_step } from "./undo_history";

const DELAY_HELD = { base: words_of("a b c d e f g h i"), recorded: true, value: 200 };

interface Row {
  name: string;
  run: (s: EditState) => EditOutcome<EditState>;
  start?: Partial<EditState>;
  step: string | null;
  /** The displayed words afterwards in the compact form of `marked`; omitted: unchanged. */
  words?: string;
  cuts?: { start: number; end: number }[];
  toast?: { type: string; message: string } | null;
  selected?: number | null;
}

const PLAIN = "a b c d e f g h i";

const rows: Row[] = [
  { name: "word edit", run: (s) => word_edit(s, 4, "  E2 "), step: "Edit word", words: "a b c d E2 f g h i" },
  { name: "empty word edit cancels", run: (s) => word_edit(s, 4, "   "), step: null },
  { name: "unchanged word edit records nothing", run: (s) => word_edit(s, 4, "e"), step: null },
  { name: "word edit past the end", run: (s) => word_edit(s, 9, "z"), step: null },
  { name: "caption editor lines", run: (s) => apply_lines(s, [null, "d x f", undefined]), step: "Edit captions", words: "a b c |d x f |g h i" },
  { name: "caption editor with the same lines", run: (s) => apply_lines(s, ["a b c", "d e f", "g h i"]), step: null },
  { name: "style one caption", run: (s) => line_style(s, 1, { font_size: 80 }), step: "Style one caption", words: "a b c |d e f |g h i" },
  { name: "style of a missing caption", run: (s) => line_style(s, 3, { font_size: 80 }), step: null },
  { name: "move one caption", run: (s) => move_line(s, 2, { x: 10, y: 20 }), step: "Move one caption", words: "a b c d e f |g@ h i" },
  { name: "hero word", run: (s) => hero_word(s, 1, 4), step: "Make hero word", words: "a b c d e* f g h i" },
  { name: "add to hero", run: (s) => hero_word(s, 1, 5, true), start: { words: words_of(PLAIN, [{}, {}, {}, { hero: true }]) }, step: "Add to hero", words: "a b c d* e* f* g h i" },
  { name: "clear hero", run: (s) => hero_word(s, 1, null), start: { words: words_of(PLAIN, [{}, {}, {}, { hero: true }]) }, step: "Clear hero word", words: PLAIN },
  { name: "clear hero with none set", run: (s) => hero_word(s, 1, null), step: null },
  { name: "line break", run: (s) => row_break(s, 0, 1), step: "Break line", words: "a b^ c d e f g h i" },
  { name: "line break removed", run: (s) => row_break(s, 0, 1), start: { words: words_of(PLAIN, [{}, { row_break: true }]) }, step: "Remove line break", words: PLAIN },
  { name: "line break on a caption's first word", run: (s) => row_break(s, 1, 3), step: null },
  { name: "split between words", run: (s) => split_at_playhead(s), start: { currentTime: 4.2 }, step: "Split caption", words: "a b c |d |e f |g h i", selected: 2 },
  {
    name: "split on the first word's first half",
    run: (s) => split_at_playhead(s),
    start: { currentTime: 0.1 },
    step: null,
    toast: { type: "info", message: "Move the playhead between two words to split there" },
  },
  { name: "split with no caption under the playhead", run: (s) => split_at_playhead(s), start: { currentTime: 9 }, step: null, toast: null },
  {
    name: "merge of full captions",
    run: (s) => merge_caption(s, 0),
    step: null,
    toast: { type: "info", message: 'A caption holds up to 3 words. Raise "Words per line" for longer captions.' },
  },
  {
    name: "merge after a manual caption start",
    run: (s) => merge_caption(s, 0),
    start: { words: words_of(PLAIN, [{}, {}, { line_start: true }]) },
    step: "Merge captions",
    words: "|a b c d e |f g h i",
    selected: 0,
  },
  { name: "merge of the last caption", run: (s) => merge_caption(s, 2), step: null, toast: null },
  { name: "delete caption", run: (s) => delete_caption_at(s, 1), start: { selectedCaption: 1 }, step: "Delete caption", words: "a b c |g h i", selected: null },
  { name: "delete without a selection", run: (s) => delete_selected(s), step: null },
  { name: "delete the selection", run: (s) => delete_selected(s), start: { selectedCaption: 2 }, step: "Delete caption", words: "a b c d e f", selected: null },
  {
    name: "cut pauses",
    run: (s) => cut_silences(s, [{ start: 3.5, end: 4 }, { start: 0.5, end: 1 }], 2),
    start: { cuts: [{ start: 3.8, end: 4.5 }] },
    step: "Cut pauses",
    cuts: [{ start: 0.5, end: 1 }, { start: 3.5, end: 4.5 }],
    toast: { type: "success", message: "Cut 2 pauses" },
  },
  { name: "one pause", run: (s) => cut_silences(s, [{ start: 0.5, end: 1 }], 1), step: "Cut pauses", cuts: [{ start: 0.5, end: 1 }], toast: { type: "success", message: "Cut 1 pause" } },
  { name: "no pauses", run: (s) => cut_silences(s, [], 0), step: null },
  { name: "pauses without media", run: (s) => cut_silences(s, [{ start: 0.5, end: 1 }], 1), start: { videoInfo: null }, step: null },
  {
    name: "cut filler words",
    run: (s) => cut_fillers(s, new Set(["um", "uh"])),
    start: { words: words_of("a um c d uh f g h i"), selectedCaption: 1 },
    step: "Cut filler words",
    words: "|a c |d f |g h i",
    cuts: [{ start: 1, end: 1.5 }, { start: 4, end: 4.5 }],
    toast: { type: "success", message: "Cut 2 filler words" },
    selected: null,
  },
  { name: "no filler words", run: (s) => cut_fillers(s, ["um"]), step: null },
  {
    name: "remove cuts",
    run: (s) => remove_cuts(s),
    start: { cuts: [{ start: 1, end: 2 }] },
    step: "Remove cuts",
    cuts: [],
    toast: { type: "info", message: "Cuts removed. Filler words cut earlier come back with Ctrl+Z." },
  },
  { name: "remove cuts without any", run: (s) => remove_cuts(s), step: null },
  {
    name: "reset captions",
    run: (s) => reset_captions(s),
    start: { words: words_of("x y"), romanizedWords: words_of("r"), selectedCaption: 0 },
    step: "Reset captions",
    words: PLAIN,
    toast: { type: "info", message: "Captions restored to the original transcript" },
    selected: null,
  },
  {
    name: "replace all",
    run: (s) => replace_all(s, "e", "E", { matchCase: true, wholeWord: false }),
    step: "Replace all",
    words: "a b c d E f g h i",
    toast: { type: "success", message: "Replaced 1 match" },
  },
  {
    name: "replace all with a word count change keeps the grouping",
    run: (s) => replace_all(s, "b", "b1 b2", { matchCase: false, wholeWord: true }),
    start: { words: words_of("a b c d e f g h i b") },
    step: "Replace all",
    words: "|a b1 b2 c |d e f g h i |b1 b2",
    toast: { type: "success", message: "Replaced 2 matches" },
  },
  { name: "replace all without a match", run: (s) => replace_all(s, "zz", "y", { matchCase: false, wholeWord: false }), step: null },
  { name: "reset without an original", run: (s) => reset_captions(s), start: { pristineWords: null }, step: null },
];

describe("caption and cut edits", () => {
  it.each(rows)("$name", (row) => {
    const before = edit_state({ delay: DELAY_HELD, ...row.start });
    const out = row.run(before);
    expect(out.step).toBe(row.step);
    expect(marked(displayed_words(out.state))).toBe(row.words ?? marked(displayed_words(before)));
    expect(out.state.cuts).toEqual(row.cuts ?? before.cuts);
    if (row.toast !== undefined) expect(out.toast).toEqual(row.toast);
    else expect(out.toast).toBeNull();
    if (row.selected !== undefined) expect(out.state.selectedCaption).toBe(row.selected);
    // every step that changes words clears the delay adjustment; no step leaves the state alone
    if (out.step === null) expect(out.state).toBe(before);
    else if (row.words !== undefined) expect(out.state.delay).toEqual(NO_DELAY);
  });

  it("replace all reports its count to the find bar, 0 when nothing matched", () => {
    const options = { matchCase: false, wholeWord: false };
    expect(replace_all(edit_state(), "A", "x", options).count).toBe(1);
    expect(replace_all(edit_state(), "", "x", options).count).toBe(0);
  });

  it("writes the list of the current script mode and leaves the others", () => {
    const before = edit_state({ scriptMode: "translated", translatedWords: words_of("x y z") });
    const out = word_edit(before, 1, "Y");
    expect(marked(out.state.translatedWords)).toBe("x Y z");
    expect(out.state.words).toBe(before.words);
    // a mode whose list is empty shows the original words; the edit goes to the mode's own list
    const roman = word_edit(edit_state({ scriptMode: "roman" }), 0, "A");
    expect(marked(displayed_words(roman.state))).toBe("A b c d e f g h i");
    expect(marked(roman.state.romanizedWords)).toBe("A b c d e f g h i");
    expect(marked(roman.state.words)).toBe("a b c d e f g h i");
  });

  it("resetting keeps the translation but leaves the romanised lists empty and the mode native", () => {
    const before = edit_state({
      scriptMode: "translated-roman",
      translatedWords: words_of("t"),
      translatedSentences: words_of("t"),
      romanizedTranslatedWords: words_of("rt"),
    });
    const out = reset_captions(before);
    expect(out.state.scriptMode).toBe("native");
    expect(out.state.romanizedTranslatedWords).toEqual([]);
    expect(out.state.translatedWords).toBe(before.translatedWords);
    expect(out.state.words).not.toBe(before.pristineWords);
  });

  it("a style patch is one step; an empty one, or one of the values already set, nothing", () => {
    const s = edit_state();
    const out = style_change(s, { font_size: 99 });
    expect(out.step).toBe("Style change");
    expect(out.state.style.font_size).toBe(99);
    expect(out.state.style.words_per_caption).toBe(3);
    expect(style_change(s, {}).state).toBe(s);
    const same = style_change(out.state, { font_size: 99, font_color: out.state.style.font_color });
    expect(same.step).toBeNull();
    expect(same.state).toBe(out.state);
    // One changed value among unchanged ones is a step.
    expect(style_change(out.state, { font_size: 99, font_color: "#123456" }).step).toBe("Style change");
  });

  it("the timeline records its step when the gesture begins and streams lists without steps", () => {
    const s = edit_state({ delay: DELAY_HELD });
    const begun = begin_edit(s, "Move caption");
    expect(begun.step).toBe("Move caption");
    expect(begun.state.delay).toEqual(NO_DELAY);
    const moved = words_change(begun.state, words_of("q r"));
    expect(moved.step).toBeNull();
    expect(marked(moved.state.words)).toBe("q r");
  });

  it("clearing a caption's style and position removes the marks", () => {
    const marks = [{}, {}, {}, { line_start: true as const, line_pos: { x: 1, y: 2 }, line_style: { font_size: 40 } }];
    const s = edit_state({}, marks);
    const pos = reset_line_position(s, 1);
    expect(pos.step).toBe("Reset caption position");
    expect(pos.state.words[3].line_pos).toBeUndefined();
    const style = clear_line_style(s, 1);
    expect(style.step).toBe("Clear caption style");
    expect(style.state.words[3].line_style).toBeUndefined();
  });
});

describe("edits at the playhead", () => {
  it.each([
    { time: 0.2, word: 0 },
    { time: 1.2, word: 1 },
    { time: 1.7, word: 1 },
    { time: 4.0, word: 4 },
  ])("the word at $time s is $word", ({ time, word }) => {
    expect(word_at_playhead(group_captions(edit_state().words, 3), time)?.word).toBe(word);
  });

  it("there is no word where no caption is", () => {
    expect(word_at_playhead(group_captions(edit_state().words, 3), 2.7)).toBeNull();
  });

  it("H twice makes the word the hero then clears it; Shift+H widens the run; Shift+H on a hero does nothing", () => {
    const s = edit_state({ currentTime: 4.1 });
    const once = hero_at_playhead(s, false);
    expect(once.step).toBe("Make hero word");
    expect(marked(once.state.words)).toBe("a b c d e* f g h i");
    const twice = hero_at_playhead(once.state, false);
    expect(twice.step).toBe("Clear hero word");
    expect(marked(twice.state.words)).toBe(PLAIN);
    const wider = hero_at_playhead({ ...once.state, currentTime: 5.1 }, true);
    expect(wider.step).toBe("Add to hero");
    expect(marked(wider.state.words)).toBe("a b c d e* f* g h i");
    const again = hero_at_playhead(wider.state, true);
    expect(again.step).toBeNull();
    expect(again.state).toBe(wider.state);
  });

  it.each([
    { time: 8.6, step: null, toast: "Move the playhead onto a caption word first" },
    { time: 3.1, step: null, toast: "Move the playhead to the word that should start the new line" },
    { time: 4.1, step: "Break line", toast: null },
  ])("B at $time s", ({ time, step, toast }) => {
    const out = break_at_playhead(edit_state({ currentTime: time }));
    expect(out.step).toBe(step);
    expect(out.toast?.message ?? null).toBe(toast);
  });

  it("H with no caption under the playhead explains", () => {
    expect(hero_at_playhead(edit_state({ currentTime: 2.7 }), false).toast?.message).toBe(
      "Move the playhead onto a caption word first",
    );
  });

  it("M merges the selected caption, else the one under the playhead", () => {
    const words = words_of(PLAIN, [{}, {}, {}, {}, {}, {}, { line_start: true }]);
    expect(merge_target(edit_state({ words, selectedCaption: 1 })).step).toBe("Merge captions");
    expect(merge_target(edit_state({ words, currentTime: 4 })).step).toBe("Merge captions");
    expect(merge_target(edit_state({ words, currentTime: 0.2 })).toast?.type).toBe("info");
    expect(merge_target(edit_state({ words, currentTime: 9.5 })).toast).toBeNull();
  });
});

describe("caption delay", () => {
  it("previews are absolute from the base, one step per adjustment, a commit opens the next", () => {
    const s = edit_state();
    const p1 = delay_preview(s, 300, "all");
    expect(p1.step).toBe("Caption delay");
    const p2 = delay_preview(p1.state, 500, "all");
    expect(p2.step).toBeNull();
    expect(p2.state.words.map((w) => w.start)).toEqual(s.words.map((w) => w.start + 0.5));
    expect(p2.state.delay.value).toBe(500);
    const committed = delay_commit(p2.state).state;
    expect(committed.delay.recorded).toBe(false);
    const p3 = delay_preview(committed, 100, "all");
    expect(p3.step).toBe("Caption delay");
    expect(p3.state.words[1].start).toBeCloseTo(1.1, 9);
  });

  it("a negative delay clamps starts to 0 and keeps each word 10 ms long", () => {
    const out = delay_preview(edit_state(), -800, "all").state.words;
    expect(out[0]).toMatchObject({ start: 0, end: 0.01 });
    expect(out[1].start).toBeCloseTo(0.2, 9);
  });

  it("the selected scope moves only the selected caption's words", () => {
    const out = delay_preview(edit_state({ selectedCaption: 1 }), 250, "selected").state.words;
    expect(out.map((w) => w.start)).toEqual([0, 1, 2, 3.25, 4.25, 5.25, 6, 7, 8]);
    const all = delay_preview(edit_state({ selectedCaption: null }), 250, "selected").state.words;
    expect(all[0].start).toBe(0.25);
  });

  it.each([
    { scope: "all", selected: 2, key: "all" },
    { scope: "selected", selected: 2, key: "caption:2" },
    { scope: "selected", selected: null, key: "all" },
  ] as const)("scope key $scope/$selected is $key", ({ scope, selected, key }) => {
    expect(delay_scope_key(scope, selected)).toBe(key);
  });
});

describe("dragging a caption on the stage", () => {
  const own = [{}, {}, {}, { line_start: true as const, line_pos: { x: 5, y: 5 } }];
  it.each([
    { name: "line target moves the caption alone and selects it", marks: [], target: "line", selected: null, step: "Move one caption", styleY: null, ownPos: { x: 30, y: 40 }, sel: 1 },
    { name: "the selected caption with its own place moves the project", marks: own, target: "all", selected: 1, step: "Style change", styleY: 40, ownPos: undefined, sel: 1 },
    { name: "an unselected caption with its own place moves alone", marks: own, target: "all", selected: null, step: "Move one caption", styleY: null, ownPos: { x: 30, y: 40 }, sel: null },
    { name: "otherwise all captions move", marks: [], target: "all", selected: null, step: "Style change", styleY: 40, ownPos: undefined, sel: null },
  ] as const)("$name", ({ marks, target, selected, step, styleY, ownPos, sel }) => {
    const s = edit_state({ selectedCaption: selected, delay: DELAY_HELD }, [...marks]);
    const out = caption_drag(s, 1, 30, 40, target);
    expect(out.step).toBe(step);
    expect(out.state.style.y).toBe(styleY ?? s.style.y);
    expect(out.state.words[3].line_pos).toEqual(ownPos);
    expect(out.state.selectedCaption).toBe(sel);
  });
});

describe("moving between captions and frames", () => {
  it.each([
    { selected: 1, time: 0, dir: 1, to: 2 },
    { selected: 0, time: 0, dir: -1, to: null },
    { selected: 2, time: 0, dir: 1, to: null },
    { selected: null, time: 0, dir: 1, to: 1 },
    { selected: null, time: 3.5, dir: 1, to: 2 },
    { selected: null, time: 3.5, dir: -1, to: 1 },
    { selected: null, time: 3.1, dir: -1, to: 1 },
    { selected: null, time: 3.0, dir: -1, to: 0 },
    { selected: null, time: 0.1, dir: -1, to: 0 },
    { selected: null, time: 0, dir: -1, to: null },
    { selected: null, time: 9, dir: 1, to: null },
  ] as const)("from selection $selected at $time s, $dir goes to $to", ({ selected, time, dir, to }) => {
    const out = caption_nav(edit_state({ selectedCaption: selected, currentTime: time }), dir);
    if (to === null) expect(out).toBeNull();
    else expect(out).toEqual({ selectedCaption: to, currentTime: to * 3 });
  });

  it.each([
    { fps: 25, time: 1, n: 1, to: 1.04 },
    { fps: 25, time: 1, n: -10, to: 0.6 },
    { fps: 0, time: 1, n: 3, to: 1.1 },
    { fps: 25, time: 0.02, n: -1, to: 0 },
    { fps: 25, time: 9.99, n: 10, to: 10 },
  ])("$n frames from $time s at $fps fps is $to s", ({ fps, time, n, to }) => {
    expect(frame_step(edit_state({ currentTime: time, videoInfo: video_info({ fps }) }), n)).toBeCloseTo(to, 9);
  });
});

describe("editing a sentence", () => {
  const sentences = [
    { text: "one two", start: 0, end: 1.5, confidence: 1 },
    { text: "three", start: 3, end: 4.5, confidence: 1 },
  ];
  const translated = [
    { text: "uno", start: 0, end: 0.5, confidence: 1 },
    { text: "dos", start: 1, end: 1.5, confidence: 1 },
    { text: "tres", start: 3, end: 4.5, confidence: 1 },
  ];

  it("a translated sentence gets its new words evenly over its span; neighbours stay", () => {
    const s = edit_state({ translatedSentences: sentences, translatedWords: translated });
    const out = sentence_edit(s, 1, "x  y z", true);
    expect(out.step).toBe("Sentence edit");
    expect(out.state.translatedSentences[1].text).toBe("x  y z");
    expect(out.state.translatedWords.map((w) => [w.text, w.start, w.end])).toEqual([
      ["uno", 0, 0.5],
      ["dos", 1, 1.5],
      ["x", 3, 3.5],
      ["y", 3.5, 4],
      ["z", 4, 4.5],
    ]);
    expect(out.state.translatedWords[2].confidence).toBe(0.85);
  });

  it("a translated sentence edited during a delay adjustment survives the next delay preview", () => {
    // The translated list is the one on screen, so the delay's base is a copy of it.
    const inside = [translated[0], translated[1], { ...translated[2], end: 4 }];
    const s = edit_state({ scriptMode: "translated", translatedSentences: sentences, translatedWords: inside });
    const delayed = delay_preview(s, 300, "all").state;
    const edited = sentence_edit(delayed, 1, "cuatro", true).state;
    expect(edited.delay).toEqual(NO_DELAY);
    const again = delay_preview(edited, 500, "all");
    expect(again.step).toBe("Caption delay");
    expect(again.state.translatedWords.map((w) => w.text)).toEqual(["uno", "dos", "cuatro"]);
  });

  it("an original sentence replaces the words of its row", () => {
    const s = edit_state();
    const out = sentence_edit(s, 1, "D E", false, [{ start: 0, end: 2.5 }, { start: 3, end: 5.5 }]);
    expect(out.step).toBe("Sentence edit");
    expect(marked(out.state.words)).toBe("a b c D E g h i");
    expect(out.state.words[3]).toMatchObject({ start: 3, end: 4.25 });
  });

  // The two-column editor: the original column shows `words` and its span comes from the
  // translated sentence. A translated list does not run parallel to `words`, so the new words go
  // to `words` there; the lists that do run parallel receive them in their own place.
  const romanized = words_of("A B C X Y Z G H I");
  it.each([
    { mode: "native", words: "a b c D E g h i", roman: "A B C X Y Z G H I", translated: "uno dos tres" },
    { mode: "roman", words: "a b c d e f g h i", roman: "A B C D E G H I", translated: "uno dos tres" },
    { mode: "translated", words: "a b c D E g h i", roman: "A B C X Y Z G H I", translated: "uno dos tres" },
    { mode: "translated-roman", words: "a b c D E g h i", roman: "A B C X Y Z G H I", translated: "uno dos tres" },
  ] as const)("an original sentence edited beside its translation in mode $mode", ({ mode, words, roman, translated: kept }) => {
    const twoSentences = [
      { text: "uno dos", start: 0, end: 2.5, confidence: 1 },
      { text: "tres", start: 3, end: 5.5, confidence: 1 },
    ];
    const s = edit_state({
      scriptMode: mode,
      translatedSentences: twoSentences,
      translatedWords: translated,
      romanizedWords: romanized,
      romanizedTranslatedWords: words_of("oono dohs trays"),
    });
    const out = sentence_edit(s, 1, "D E", false, []);
    expect(out.step).toBe("Sentence edit");
    expect(marked(out.state.words).replace(/\|/g, "")).toBe(words);
    expect(marked(out.state.romanizedWords).replace(/\|/g, "")).toBe(roman);
    expect(out.state.translatedWords.map((w) => w.text).join(" ")).toBe(kept);
    expect(out.state.romanizedTranslatedWords.map((w) => w.text).join(" ")).toBe("oono dohs trays");
  });

  it("without a span the step is still recorded and nothing changes", () => {
    const s = edit_state();
    const out = sentence_edit(s, 4, "zzz", false, []);
    expect(out.step).toBe("Sentence edit");
    expect(out.state).toBe(s);
  });
});

describe("edits through the undo history", () => {
  it("each step is taken back with its label and the delay adjustment cleared; a transcription is no step", () => {
    const h = new_undo_stacks<EditorSnapshot>(50);
    const toasts: string[] = [];
    const record = (snap: EditorSnapshot, label: string) => push_state(h, snap, label);
    const toast = (t: { message: string }) => toasts.push(t.message);
    let s = edit_state();
    s = commit_edit(s, split_at_playhead({ ...s, currentTime: 4.2 }), record, toast);
    const afterSplit = s.words;
    s = commit_edit(s, word_edit(s, 0, "A"), record, toast);
    s = commit_edit(s, word_edit(s, 0, ""), record, toast);
    expect(h.undo.map((e) => e.label)).toEqual(["Split caption", "Edit word"]);
    // a transcription replaces the words without a step
    s = { ...s, words: words_of("fresh words") };
    s = commit_edit(s, delay_preview(s, 200, "all"), record, toast);
    expect(s.delay.recorded).toBe(true);
    const undone = restore_snapshot(s, undo_step(h, snapshot_of(s))!.state, "Caption delay", "undo");
    expect(marked(undone.state.words)).toBe("fresh words");
    expect(undone.state.delay).toEqual(NO_DELAY);
    const twice = restore_snapshot(undone.state, undo_step(h, snapshot_of(undone.state))!.state, "Edit word", "undo");
    expect(twice.state.words).toEqual(afterSplit);
    expect(twice.toast?.message).toBe("Undo: Edit word");
    expect(toasts).toEqual([]);
  });
});
