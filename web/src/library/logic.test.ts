import { describe, expect, it } from "vitest";
import { chart_max, drop_plan, format_amount, greeting, scale_labels, active_days_note } from "./home_logic";
import { visible_projects, delete_message, projects_summary } from "./projects_logic";
import { filter_sections, mask_key, model_note, offline_description, vocabulary_note_text } from "./settings_logic";
import { engine_ready, primary_label } from "./onboarding_logic";
import type { ProjectLibraryEntry } from "../project/ProjectsProvider";
import { local_model_options } from "../shell/settings/settings_tables";

describe("home figures", () => {
  it.each([
    [NaN, "0"],
    [-3, "0"],
    [0, "0"],
    [0.04, "0.0"],
    [7.25, "7.3"],
    [9.96, "10.0"],
    [10.4, "10"],
    [12345.6, "12,346"],
  ])("format_amount(%s) = %s", (value, text) => {
    expect(format_amount(value, "en-US")).toBe(text);
  });

  it.each([
    [0, 1],
    [-1, 1],
    [7.3, 10],
    [2, 2],
    [4, 5],
    [2.2, 2.5],
    [1, 1],
    [11, 20],
    [0.3, 0.5],
    [1000, 1000],
  ])("chart_max(%s) = %s", (peak, top) => {
    expect(chart_max(peak)).toBeCloseTo(top, 10);
  });

  it("labels the scale without fractional counts", () => {
    expect(scale_labels(chart_max(4), "videos")).toEqual(["5", "", "0"]);
    expect(scale_labels(chart_max(2), "videos")).toEqual(["2", "1", "0"]);
    expect(scale_labels(chart_max(7.3), "minutes")).toEqual(["10", "5.0", "0"]);
  });

  it.each([
    [0, "Working late"],
    [4, "Working late"],
    [5, "Good morning"],
    [12, "Good afternoon"],
    [17, "Good afternoon"],
    [18, "Good evening"],
  ])("at %s o'clock the greeting is %s", (hour, text) => {
    expect(greeting(hour)).toBe(text);
  });

  it("writes active days in the singular only for one", () => {
    expect(active_days_note(0, 0)).toBe("0 min all time · 0 active days");
    expect(active_days_note(12, 1)).toBe("12 min all time · 1 active day");
  });

  it.each([
    [["/a/notes.txt", "/a/pic.png"], null, "Drop a video or audio file (MP4, MOV, MKV, WebM, MP3, WAV, M4A…)", null],
    [["/a/one.mp4", "/a/notes.txt", "/a/two.MOV"], "/a/one.mp4", null, "Opened the first of 2 files. To caption them all at once, use Batch."],
    [["/a/one.wav"], "/a/one.wav", null, null],
  ])("dropping %j", (paths, first, warning, info) => {
    expect(drop_plan(paths, (p) => /\.(mp4|mov|wav)$/i.test(p))).toEqual({ first, warning, info });
  });
});

function entry(id: string, name: string, updatedAt: string, createdAt = updatedAt, videoFilename = ""): ProjectLibraryEntry {
  return {
    id,
    meta: { id, name, updatedAt, createdAt, videoFilename } as unknown as ProjectLibraryEntry["meta"],
    thumbnail_path: null,
    video_exists: true,
    size_bytes: 0,
    summary_rebuilt: false,
  };
}

describe("projects list", () => {
  const library = [
    entry("a", "beta talk", "2026-01-03T00:00:00.000Z", "2026-01-01T00:00:00.000Z", "CLIP.MP4"),
    entry("b", "Alpha Interview", "not a date", "2026-01-05T00:00:00.000Z"),
    entry("c", "Beta Review", "2026-01-04T00:00:00.000Z", "2026-01-02T00:00:00.000Z"),
  ];
  const ids = (list: ProjectLibraryEntry[]) => list.map((p) => p.id);

  it.each([
    ["", "updated", ["c", "a", "b"]],
    ["   ", "updated", ["c", "a", "b"]],
    ["", "created", ["b", "c", "a"]],
    ["", "name", ["b", "c", "a"]],
    ["beta", "name", ["c", "a"]],
    ["clip", "updated", ["a"]],
    ["interview", "updated", ["b"]],
    ["nothing", "updated", []],
  ] as const)("search %j sorted by %s", (search, sort, expected) => {
    expect(ids(visible_projects(library, search, sort, (x, y) => x.localeCompare(y, "en")))).toEqual(expected);
  });

  it("keeps the library order for equal keys", () => {
    const same = [entry("x", "S", "2026-01-01T00:00:00Z"), entry("y", "S", "2026-01-01T00:00:00Z")];
    expect(ids(visible_projects(same, "", "updated"))).toEqual(["x", "y"]);
    expect(ids(visible_projects(same, "", "name"))).toEqual(["x", "y"]);
  });

  it("writes the header and delete texts", () => {
    expect(projects_summary(0, 0, true)).toBe("Reading your library…");
    expect(projects_summary(0, 0, false)).toBe("Nothing saved yet — your first project is one video away.");
    expect(projects_summary(1, 1234, false)).toBe("1 project · 1,234 words transcribed");
    expect(delete_message(1234)).toBe(
      "This permanently deletes the project and its 1234 transcribed words. Your video file is not touched.",
    );
    expect(delete_message(0)).toBe("This permanently deletes the project. Your video file is not touched.");
  });
});

describe("settings rules", () => {
  it.each([
    ["", ""],
    ["123456789", "•••••••••"],
    ["abcdefghij", "••••••••••"],
    ["gsk_abcdefgh", "gsk_••••••••efgh"],
    ["-abcdefghijk", "-ab••••••••hijk"],
    ["abcdefg-hijkl", "abc••••••••ijkl"],
    ["sk-proj-1234567890", "sk-••••••••7890"],
  ])("mask_key(%j) = %j", (key, masked) => {
    expect(mask_key(key)).toBe(masked);
  });

  it("names a custom model id", () => {
    expect(model_note(local_model_options, "base")).toBe("The default — quick and decent on clear speech");
    expect(model_note(local_model_options, "my-id")).toBe("Custom model ID — sent to the provider as typed.");
  });

  it("describes the offline models", () => {
    expect(offline_description(0, 6)).toBe("No local models yet — download one to transcribe without internet.");
    expect(offline_description(2, 6)).toBe("2 of 6 Whisper models installed.");
  });

  it.each([
    [0, 0, 0, "Used on the next transcription. Leave empty to transcribe as usual."],
    [1, 1, 0, "1 term, used on the next transcription."],
    [
      5,
      4,
      1,
      "4 terms, used on the next transcription. The last 1 does not fit: Whisper reads about 500 characters of names, so put the important ones first.",
    ],
    [5, 3, 2, "3 terms, used on the next transcription. The last 2 do not fit: Whisper reads about 500 characters of names, so put the important ones first."],
  ])("vocabulary note for %s terms", (count, used, dropped, text) => {
    expect(vocabulary_note_text(count, used, dropped)).toBe(text);
  });

  it("filters sections and rows", () => {
    const sections = [
      { header: "Transcription Turns speech", rows: ["Engine Where", "Model uses your key"] },
      { header: "API keys Stored on this machine", rows: ["Groq", "OpenAI"] },
      { header: "Appearance", rows: ["Dark theme"] },
    ];
    expect(filter_sections(sections, "key")).toEqual([[1], [0, 1], null]);
    expect(filter_sections(sections, "  ")).toEqual([[0, 1], [0, 1], [0]]);
    expect(filter_sections(sections, "zzz")).toEqual([null, null, null]);
    // A query that only the header of a section holds keeps all its rows.
    expect(filter_sections(sections, "turns")).toEqual([[0, 1], null, null]);
  });
});

describe("first-run guide", () => {
  const keys = (has: string[]) => (p: string) => has.includes(p);
  it.each([
    [1, false, false, "Take the tour"],
    [2, false, false, "Continue"],
    [3, false, false, "Set up Lirvane"],
    [4, false, false, "Continue without it"],
    [4, true, false, "Continue"],
    [5, true, false, "Skip for now"],
    [5, true, true, "Continue"],
    [6, false, false, "Start captioning"],
  ])("step %s, engine ready %s, AI ready %s: %s", (step, engine, ai, label) => {
    expect(primary_label(step, engine, ai)).toBe(label);
  });

  it("knows when the engine is ready", () => {
    expect(engine_ready("whisper", "base", null, keys([]))).toBe(false);
    expect(engine_ready("whisper", "base", new Set(["base"]), keys([]))).toBe(true);
    expect(engine_ready("groq", "base", new Set(["base"]), keys([]))).toBe(false);
    expect(engine_ready("groq", "base", null, keys(["groq"]))).toBe(true);
  });
});
