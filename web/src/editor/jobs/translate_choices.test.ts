import { describe, expect, it } from "vitest";
import {
  INITIAL_TARGET,
  effective_target,
  is_rtl_language,
  needs_romanization,
  progress_suffix,
  romanized_name,
  script_choices,
  target_languages,
} from "./translate_choices";

const shown = (language: string, target: string) => script_choices(language, target).map((c) => [c.mode, c.label, c.sub]);

describe("script choices", () => {
  it.each([
    {
      case: "Hindi without a translation",
      language: "hi",
      target: "",
      want: [
        ["native", "Hindi", "As transcribed"],
        ["roman", "Hinglish", "Latin letters, same words"],
      ],
    },
    {
      case: "English translated into Urdu: no Latin form of English",
      language: "en",
      target: "ur",
      want: [
        ["native", "English", "As transcribed"],
        ["translated", "Urdu", "Translated captions"],
        ["translated-roman", "Roman Urdu", "Translated, Latin letters"],
      ],
    },
    { case: "detected language alone", language: "auto", target: "", want: [["native", "Auto detect", "As transcribed"]] },
    {
      case: "detected language after a translation into Japanese",
      language: "auto",
      target: "ja",
      want: [
        ["native", "Auto detect", "As transcribed"],
        ["translated", "Japanese", "Translated captions"],
        ["translated-roman", "Romaji", "Translated, Latin letters"],
      ],
    },
    {
      case: "a German target after an earlier Hindi one has no Latin-letter translation",
      language: "hi",
      target: "de",
      want: [
        ["native", "Hindi", "As transcribed"],
        ["roman", "Hinglish", "Latin letters, same words"],
        ["translated", "German", "Translated captions"],
      ],
    },
    {
      case: "a non-Latin language without a name of its own is called Roman",
      language: "uk",
      target: "",
      want: [
        ["native", "Ukrainian", "As transcribed"],
        ["roman", "Roman", "Latin letters, same words"],
      ],
    },
    { case: "an unlisted code shows as itself", language: "xx", target: "", want: [["native", "xx", "As transcribed"]] },
  ])("$case", ({ language, target, want }) => {
    expect(shown(language, target)).toEqual(want);
  });
});

describe("language tables", () => {
  it("right-to-left targets are exactly the seven", () => {
    const rtl = ["ar", "ur", "fa", "he", "sd", "ps", "yi"];
    for (const code of rtl) expect(is_rtl_language(code)).toBe(true);
    for (const code of ["de", "en", "hi", "ru", "zh", "auto", ""]) expect(is_rtl_language(code)).toBe(false);
  });

  it.each([
    ["hi", true],
    ["yue", true],
    ["bo", true],
    ["en", false],
    ["tr", false],
    ["vi", false],
    ["auto", false],
  ])("%s needs romanisation: %s", (code, want) => {
    expect(needs_romanization(code)).toBe(want);
  });

  it("names a romanised form only from its table, never from inherited keys", () => {
    expect(romanized_name("el")).toBe("Greeklish");
    expect(romanized_name("toString")).toBe("Roman");
  });
});

describe("target languages", () => {
  it("leave out auto and the spoken language", () => {
    const targets = target_languages("hi").map((o) => o.value);
    expect(targets).not.toContain("auto");
    expect(targets).not.toContain("hi");
    expect(targets).toContain("en");
    expect(targets).toHaveLength(99);
  });

  it.each([
    { spoken: "en", chosen: INITIAL_TARGET, want: "hi", why: "English is not listed: the first listed language" },
    { spoken: "hi", chosen: INITIAL_TARGET, want: "en", why: "the initial choice when listed" },
    { spoken: "hi", chosen: "de", want: "de", why: "a chosen listed language" },
    { spoken: "de", chosen: "de", want: "hi", why: "a choice equal to a new spoken language" },
  ])("$why", ({ spoken, chosen, want }) => {
    expect(effective_target(chosen, target_languages(spoken))).toBe(want);
  });
});

describe("progress suffix", () => {
  it.each([
    [{ current: 2, total: 5 }, " 2/5"],
    [{ current: 1, total: 1 }, ""],
    [{ current: 0, total: 0 }, ""],
    [null, ""],
  ])("%j -> %j", (progress, want) => {
    expect(progress_suffix(progress)).toBe(want);
  });
});
