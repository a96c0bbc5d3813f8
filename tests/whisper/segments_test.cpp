/*
 * Unit tests for turning engine segments and tokens into cleaned, word-timed segments, and for the
 * gap-recovery, repeat-collapsing and parameter helpers around that step. The builders tok, seg
 * and options make engine tokens timed in centiseconds and the collection options. clean_segments
 * runs them through word joining, timing, repeat removal and hallucination filtering, and the
 * tests check the results in seconds. The gap tests drive find_gaps, gaps_with_speech,
 * clamp_to_gap and merge_gap_segments on ready-made Segment values. The last tests check the
 * engine parameters from build_full_params and the error texts for result codes.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/log.h"
#include "whisper/engine.h"
#include "whisper/gaps.h"
#include "whisper/segments.h"

namespace lirvane::whisper {
namespace {

// End-of-text id passed as CollectOptions::eot; tokens that must be skipped as special get ids at
// or above it, while ordinary tokens keep the default id 100.
constexpr int kEot = 50257;

// Builds a text-bearing token timed in centiseconds; the default id 100 lies below kEot, so the
// token counts as ordinary text.
EngineToken tok(std::string text, std::int64_t t0, std::int64_t t1, float p = 0.8f, int id = 100) {
  return EngineToken{id, p, t0, t1, std::move(text), true};
}

EngineSegment seg(std::int64_t t0, std::int64_t t1, std::string text, std::vector<EngineToken> tokens) {
  return EngineSegment{t0, t1, std::move(text), true, std::move(tokens)};
}

std::vector<std::string> texts(const std::vector<records::Word>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.text);
  return out;
}

// Defaults keep filters on, use token times, no time map and no offset; most tests pass
// filters_off true so hallucination filtering cannot drop their segments.
CollectOptions options(bool filters_off = false, WordTimingMode mode = WordTimingMode::TokenTimes,
                       const vad::VadMap* map = nullptr, double offset = 0) {
  CollectOptions o;
  o.offset = offset;
  o.filters_off = filters_off;
  o.eot = kEot;
  o.mode = mode;
  o.map = map;
  return o;
}

TEST(WhisperSegments, TokensJoinIntoWords) {
  const std::string e_acute = "\xc3\xa9";
  struct Case {
    const char* name;
    std::vector<EngineToken> tokens;
    std::vector<std::string> words;
  } cases[] = {
      {"pieces without a blank extend the word",
       {tok(" Hel", 100, 120), tok("lo", 120, 150), tok(" world", 150, 300)},
       {"Hello", "world"}},
      {"a first token without a blank starts a word", {tok("Hi", 100, 150), tok(" there", 150, 300)}, {"Hi", "there"}},
      {"special and timestamp tokens are skipped",
       {tok("[_BEG_]", 100, 100, 1, kEot + 10), tok(" a", 100, 200), tok(" b", 200, 300), tok("<|eot|>", 300, 300, 1, kEot)},
       {"a", "b"}},
      {"a character split across tokens comes out whole",
       {tok(" caf", 100, 200), tok(e_acute.substr(0, 1), 200, 250), tok(e_acute.substr(1), 250, 300)},
       {"caf" + e_acute}},
      {"half a character at a word's end becomes U+FFFD",
       {tok(" caf", 100, 200), tok(e_acute.substr(0, 1), 200, 250), tok(" ok", 250, 300)},
       {"caf\xef\xbf\xbd", "ok"}},
      {"a word of blanks disappears", {tok(" yes", 100, 200), tok("  ", 200, 250), tok(" no", 250, 300)}, {"yes", "no"}},
  };
  for (const auto& c : cases) {
    // Each case is one segment from 1.00 s to 3.00 s with filters off, so only word joining
    // decides the output: a leading blank starts a new word, and a piece without one extends the
    // previous word.
    auto out = clean_segments({seg(100, 300, "text", c.tokens)}, options(true));
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(texts(out[0].words), c.words) << c.name;
  }
  // A token the engine gives no text for is skipped.
  EngineToken silent = tok(" ghost", 100, 200);
  // has_text false hides the token from joining even though its text and times are set.
  silent.has_text = false;
  auto out = clean_segments({seg(100, 300, "", {silent, tok(" real", 100, 300)})}, options(true));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(texts(out[0].words), std::vector<std::string>{"real"});
}

TEST(WhisperSegments, WordTimesAndConfidence) {
  // Bounds: never before the previous word's start, never past the segment end.
  auto out = clean_segments({seg(100, 300, "",
                                 {tok(" a", 110, 150, 0.5f), tok("b", 150, 160, 1.0f), tok(" c", 90, 320, 0.25f)})},
                            options(true));
  ASSERT_EQ(out.size(), 1u);
  const auto& w = out[0].words;
  ASSERT_EQ(w.size(), 2u);
  // Times are centiseconds over 100: " a" starts at 110 cs = 1.10 s and, joined with "b", ends at
  // 160 cs = 1.60 s; its confidence 0.75 is the mean of 0.5 and 1.0.
  EXPECT_DOUBLE_EQ(w[0].start, 1.10);
  EXPECT_DOUBLE_EQ(w[0].end, 1.60);
  EXPECT_DOUBLE_EQ(w[0].confidence, 0.75);
  EXPECT_DOUBLE_EQ(w[1].start, 1.10) << "raised to the previous word's start";
  EXPECT_DOUBLE_EQ(w[1].end, 3.00) << "lowered to the segment end";
  EXPECT_DOUBLE_EQ(w[1].confidence, 0.25);
  // The segment text is rebuilt from the words, so the joined "ab" replaces its separate pieces.
  EXPECT_EQ(out[0].text, "ab c");
  EXPECT_DOUBLE_EQ(out[0].start, 1.0);
  EXPECT_DOUBLE_EQ(out[0].end, 3.0);
}

TEST(WhisperSegments, TokenTimesFarFromTheSegmentAreSpacedEvenly) {
  struct Case {
    const char* name;
    std::int64_t first_start, last_end;
    bool even;
  } cases[] = {
      {"start 0.50 s late", 150, 300, true},
      {"end 0.50 s early", 100, 250, true},
      {"within 0.3 s", 120, 290, false},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<log::Level, std::string>> logged;
    // The sink records every log line, so the test can require exactly one warning when spacing
    // falls back and none otherwise.
    log::set_sink([&](log::Level l, std::string_view, std::string_view m) { logged.emplace_back(l, std::string(m)); });
    auto out = clean_segments({seg(100, 300, " one two three four", {tok(" one", c.first_start, 200), tok(" two", 200, 220),
                                                                     tok(" three", 220, 240), tok(" four", 240, c.last_end)})},
                              options(true));
    log::set_sink(nullptr);
    ASSERT_EQ(out.size(), 1u);
    const auto& w = out[0].words;
    ASSERT_EQ(w.size(), 4u) << c.name;
    // A 2 s segment with four words gives 0.5 s per word, so word i starts at 1.0 + 0.5 i; a first
    // start 50 cs late or a last end 50 cs early triggers this, while 20 and 10 cs off keep the
    // token times.
    if (c.even) {
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(w[i].start, 1.0 + 0.5 * static_cast<double>(i)) << c.name;
        EXPECT_DOUBLE_EQ(w[i].confidence, 0.9);
      }
      ASSERT_EQ(logged.size(), 1u) << c.name;
      EXPECT_EQ(logged[0].first, log::Level::warn);
      EXPECT_EQ(logged[0].second, "Token times disagree with segment 1.00s-3.00s, spacing its words evenly");
    } else {
      EXPECT_DOUBLE_EQ(w[0].start, 1.2) << c.name;
      EXPECT_TRUE(logged.empty());
    }
  }
}

TEST(WhisperSegments, EvenSpacing) {
  // Start 3.0 and 0.5 s per word: word i spans 3.0 + 0.5 i to 3.5 + 0.5 i, each with the fixed
  // confidence 0.9.
  auto words = spread_words_evenly(3.0, 0.5, {"a", "b", "c"});
  ASSERT_EQ(words.size(), 3u);
  const double bounds[][2] = {{3.0, 3.5}, {3.5, 4.0}, {4.0, 4.5}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(words[i].start, bounds[i][0]);
    EXPECT_DOUBLE_EQ(words[i].end, bounds[i][1]);
    EXPECT_DOUBLE_EQ(words[i].confidence, 0.9);
  }
  // In even-spacing mode the segment text is split at Unicode white space.
  auto out = clean_segments({seg(300, 450, "  a\xe3\x80\x80" "b \t c ", {tok(" ignored", 0, 1)})},
                            options(true, WordTimingMode::EvenSpacing));
  // In even-spacing mode the tokens are ignored and the 1.5 s segment is shared among the three
  // words of its text, so the last word ends at 4.5 s.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(texts(out[0].words), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_DOUBLE_EQ(out[0].words[2].end, 4.5);
  // A segment ending before it starts gives zero-length words at its start.
  auto backwards = clean_segments({seg(500, 400, "x y", {})}, options(true, WordTimingMode::EvenSpacing));
  ASSERT_EQ(backwards.size(), 1u);
  for (const auto& w : backwards[0].words) {
    EXPECT_DOUBLE_EQ(w.start, 5.0);
    EXPECT_DOUBLE_EQ(w.end, 5.0);
  }
  // No token word at all falls back to the text without a warning.
  auto fallback = clean_segments({seg(100, 200, "from text", {tok("  ", 100, 200)})}, options(true));
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].text, "from text");
}

// A word or phrase repeated four or more times in a row is cut to one copy, while three copies
// stay; in the last case the run of "so" and the run of "and" each collapse on their own.
TEST(WhisperSegments, RepeatedRunsOfWords) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"go go go go now", "go now"},
      {"go go go now", "go go go now"},
      {"a b a b a b a b c", "a b c"},
      {"a b a b a b c", "a b a b a b c"},
      {"x y z x y z x y z x y z", "x y z"},
      {"one two three four five six", "one two three four five six"},
      {"so so so so so so and and and and", "so and"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> parts;
    for (size_t pos = 0; pos < c.in.size();) {
      size_t sp = c.in.find(' ', pos);
      if (sp == std::string::npos) sp = c.in.size();
      parts.push_back(c.in.substr(pos, sp - pos));
      pos = sp + 1;
    }
    // With even spacing and no tokens, the segment text is the only source of words, and filters
    // off keep any result.
    auto out = clean_segments({seg(0, 100, c.in, {})}, options(true, WordTimingMode::EvenSpacing));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, c.out) << c.in;
  }
}

// Matching trims and ignores case but keeps punctuation: "Thank you." stays while "Thank you" and
// " THANK YOU " go, and "see you next time" goes only when it is the whole text.
TEST(WhisperSegments, HallucinationFilters) {
  struct Case {
    std::string text;
    bool dropped;
  } cases[] = {
      {"Thank you.", false},
      {"Thank you", true},
      {" THANK YOU ", true},
      {"Untertitel", true},
      {"Sous-titres", true},
      {"\xe5\xad\x97\xe5\xb9\x95", true},
      {"I", true},
      {"I think I think I think so", true},
      {"I think I think so yes", false},
      {"see you next time", true},
      {"we will see you next time", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_hallucination(c.text), c.dropped) << c.text;
    // With filters on, a flagged segment disappears entirely; with filters off, every case keeps
    // its single segment.
    auto on = clean_segments({seg(0, 100, c.text, {})}, options(false, WordTimingMode::EvenSpacing));
    EXPECT_EQ(on.empty(), c.dropped) << c.text;
    auto off = clean_segments({seg(0, 100, c.text, {})}, options(true, WordTimingMode::EvenSpacing));
    EXPECT_EQ(off.size(), 1u) << "filters off keep: " << c.text;
  }
  // Blank text yields no segment even with filters off, since it has no words.
  EXPECT_TRUE(clean_segments({seg(0, 100, "   ", {})}, options(true, WordTimingMode::EvenSpacing)).empty());
}

TEST(WhisperSegments, VadMappedTimesAndOffset) {
  // Same map as the worked VAD example: speech-only centiseconds 0 to 110 cover file 100 to 200,
  // and 120 to 220 cover 500 to 600.
  const vad::VadMap map{{0, 100}, {20, 118}, {40, 136}, {60, 154}, {80, 172}, {110, 200}, {120, 500}, {220, 600}};
  auto out = clean_segments({seg(0, 110, "", {tok(" a", 0, 50), tok(" b", 50, 110)}),
                             seg(120, 220, "", {tok(" c", 120, 170), tok(" d", 170, 220)})},
                            options(true, WordTimingMode::VadMapped, &map, 0.0));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0].start, 1.0);
  EXPECT_DOUBLE_EQ(out[0].end, 2.0);
  // Word " a" ends at speech 50 cs, halfway between the points 40→136 and 60→154, so it maps to
  // 145 cs = 1.45 s; the segment end 110 maps exactly to 200.
  EXPECT_DOUBLE_EQ(out[0].words[0].end, 1.45);
  EXPECT_DOUBLE_EQ(out[1].start, 5.0);
  // Speech 170 lies halfway between 120→500 and 220→600, giving 550 cs = 5.5 s.
  EXPECT_DOUBLE_EQ(out[1].words[0].end, 5.5);
  EXPECT_DOUBLE_EQ(out[1].end, 6.0);

  // Without a map, token times are only shifted by the offset: 0 and 100 cs become 12.5 and 13.5
  // s.
  auto shifted = clean_segments({seg(0, 100, "", {tok(" a", 0, 100)})}, options(true, WordTimingMode::TokenTimes, nullptr, 12.5));
  ASSERT_EQ(shifted.size(), 1u);
  EXPECT_DOUBLE_EQ(shifted[0].start, 12.5);
  EXPECT_DOUBLE_EQ(shifted[0].words[0].end, 13.5);
}

TEST(WhisperSegments, FlatteningSkipsBracketedSegments) {
  std::vector<Segment> segments{
      {"[Music]", {{"[Music]", 0, 1, 0.9}}, 0, 1},
      {"Hello [laughs]", {{"Hello", 1, 2, 0.9}, {"[laughs]", 2, 3, 0.9}}, 1, 3},
      {"", {{"stray", 3, 4, 0.9}}, 3, 4},
  };
  // A segment whose whole text is one bracketed tag is left out, a bracketed word inside other
  // text is kept, and a segment with empty text still gives its words.
  EXPECT_EQ(texts(segments_to_words(segments)), (std::vector<std::string>{"Hello", "[laughs]", "stray"}));
}

// Builds a one-word segment spanning start to end, with text "x" unless another is given.
Segment plain(double start, double end, std::string text = "x") {
  return Segment{std::move(text), {{"x", start, end, 0.9}}, start, end};
}

TEST(WhisperGaps, FindingGaps) {
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    double total;
    std::vector<Gap> gaps;
  } cases[] = {
      {"between and after", {plain(0.5, 3.0), plain(9.0, 12.0)}, 20.0, {{3.0, 9.0}, {12.0, 20.0}}},
      {"4.9 s lead-in is no gap", {plain(4.9, 6.0)}, 6.0, {}},
      {"5.0 s lead-in is a gap", {plain(5.0, 6.0)}, 6.0, {{0.0, 5.0}}},
      {"overlap does not pull the cursor back", {plain(0.0, 10.0), plain(2.0, 8.0), plain(16.0, 17.0)}, 17.0, {{10.0, 16.0}}},
      {"an end that is not a number leaves the cursor", {plain(0.0, 1.0), plain(1.0, std::nan("")), plain(7.0, 8.0)}, 8.0,
       {{1.0, 7.0}}},
      {"no segments", {}, 12.0, {{0.0, 12.0}}},
  };
  // A lead-in counts as a gap from 5.0 s on. The cursor holds the furthest end seen so far, so a
  // contained segment ending at 8.0 leaves it at 10.0, and a NaN end is ignored rather than moving
  // it.
  for (const auto& c : cases) EXPECT_EQ(find_gaps(c.segments, c.total), c.gaps) << c.name;
}

TEST(WhisperGaps, SpeechNeededInsideAGap) {
  const Gap gap{3.0, 9.0};
  struct Case {
    const char* name;
    std::vector<vad::SpeechSpan> spans;
    bool kept;
  } cases[] = {
      {"1.9 s of speech", {{4 * 16000, 4 * 16000 + 30400}}, false},
      {"2.0 s of speech", {{4 * 16000, 6 * 16000}}, true},
      {"speech split in two pieces", {{3 * 16000, 4 * 16000}, {8 * 16000, 9 * 16000}}, true},
      {"only the part inside counts", {{0, 4 * 16000}, {8 * 16000 + 8000, 20 * 16000}}, false},
      {"no speech at all", {}, false},
  };
  // Speech spans are sample indices at 16000 per second. Only the parts inside 3-9 s count,
  // summed, against a 2.0 s need: 30400 samples is 1.9 s, two 1 s pieces make 2.0 s, and clipped
  // parts of 1.0 and 0.5 s make only 1.5 s.
  for (const auto& c : cases) EXPECT_EQ(gaps_with_speech({gap}, c.spans).size(), c.kept ? 1u : 0u) << c.name;
  // Seconds become a sample index: negatives give 0, 1.99999 s truncates 31999.84 to 31999, and
  // values beyond the range saturate at the largest uint64.
  EXPECT_EQ(gap_sample(-1.0), 0u);
  EXPECT_EQ(gap_sample(1.99999), 31999u);
  EXPECT_EQ(gap_sample(1e300), std::numeric_limits<std::uint64_t>::max());
}

TEST(WhisperGaps, ClampingToTheGap) {
  std::vector<Segment> in{plain(3.0, 4.0), plain(8.5, 9.5), plain(9.0, 10.0), plain(std::nan(""), 1.0)};
  // Segments starting at or after 9.0, or with a NaN start, are dropped; 8.5-9.5 is cut to end at
  // 9.0, and its word's end is cut with it while its start stays.
  auto out = clamp_to_gap(in, 9.0);
  ASSERT_EQ(out.size(), 2u) << "a segment starting at the gap end (or not a number) is dropped";
  EXPECT_DOUBLE_EQ(out[1].start, 8.5);
  EXPECT_DOUBLE_EQ(out[1].end, 9.0);
  EXPECT_DOUBLE_EQ(out[1].words[0].end, 9.0);
  EXPECT_DOUBLE_EQ(out[1].words[0].start, 8.5);
}

TEST(WhisperGaps, MergingKeepsMainSegmentsFirstOnEqualStarts) {
  // Merged segments are ordered by start, and on the tie at 10 the main segment precedes the gap
  // segment.
  auto merged = merge_gap_segments({plain(0, 1, "main0"), plain(10, 11, "main10")},
                                   {plain(10, 10.5, "gap10"), plain(4, 5, "gap4")});
  std::vector<std::string> order;
  for (const auto& s : merged) order.push_back(s.text);
  EXPECT_EQ(order, (std::vector<std::string>{"main0", "gap4", "main10", "gap10"}));
}

// Three or more consecutive segments with the same normalized, punctuation-free text merge into
// the first, which keeps its text and takes the last one's end; runs of two, or runs broken by
// other text, stay.
TEST(WhisperCollapse, RepeatedSegments) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> out;
    double last_end;
  } cases[] = {
      {"three spellings of one phrase", {"Thank you.", "thank you", "THANK YOU!"}, {"Thank you."}, 3.0},
      {"two stay two", {"Thank you.", "thank you"}, {"Thank you.", "thank you"}, 2.0},
      {"interrupted run stays", {"Okay", "Okay", "other", "Okay"}, {"Okay", "Okay", "other", "Okay"}, 4.0},
      {"punctuation only has the empty key", {"...", "?!", "-"}, {"..."}, 3.0},
      {"non-ASCII punctuation stays in the key", {"Oui\xc2\xbb", "oui", "OUI"}, {"Oui\xc2\xbb", "oui", "OUI"}, 3.0},
  };
  for (const auto& c : cases) {
    std::vector<Segment> in;
    // Segment i spans i to i + 1 s, so a collapsed run of three ends at 3.0.
    for (size_t i = 0; i < c.texts.size(); ++i) in.push_back(plain(static_cast<double>(i), static_cast<double>(i + 1), c.texts[i]));
    auto out = collapse_repeated_segments(in);
    std::vector<std::string> got;
    for (const auto& s : out) got.push_back(s.text);
    EXPECT_EQ(got, c.out) << c.name;
    EXPECT_DOUBLE_EQ(out.back().end, c.last_end) << c.name;
    EXPECT_DOUBLE_EQ(out.front().start, 0.0);
  }
  // normalize_text trims, collapses inner white space runs into single spaces, lowercases and
  // drops ASCII punctuation.
  EXPECT_EQ(normalize_text("  Hello,\tWORLD!  \xc3\x89t\xc3\xa9 "), "hello world \xc3\xa9t\xc3\xa9");
  // Every ASCII punctuation character is removed, while letters and the trailing non-ASCII bytes
  // survive.
  EXPECT_EQ(strip_ascii_punctuation("a!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~b\xc2\xbf"), "ab\xc2\xbf");
}

TEST(WhisperParams, PromptBudgetLanguageThreads) {
  struct Case {
    const char* name;
    std::string language;
    std::optional<std::string> prompt;
    int threads;
    const char* language_out;  // nullptr: detect
    int text_ctx;
    std::string initial_prompt;
    int threads_out;
  } cases[] = {
      {"no prompt, detect", "", std::nullopt, 6, nullptr, 0, "", 6},
      {"auto detects", "auto", std::string("   "), 0, nullptr, 0, "", 1},
      {"Auto is a code", "Auto", std::nullopt, 3, "Auto", 0, "", 3},
      {"30 characters", "en", std::string(30, 'a'), 4, "en", 64, std::string(30, 'a'), 4},
      {"300 characters", "de", std::string(300, 'b'), 4, "de", 108, std::string(300, 'b'), 4},
      {"900 characters", "fr", std::string(900, 'c'), 4, "fr", 224, std::string(900, 'c'), 4},
      {"leading blanks are kept and counted", "en", "  " + std::string(178, 'd'), 4, "en", 68, "  " + std::string(178, 'd'), 4},
      {"characters, not bytes", "ja", std::string(60 * 3, '\0'), 4, "ja", 64, "", 4},
  };
  // 60 three-byte characters: 180 bytes but 60 characters.
  std::string kana;
  // Case 7 is filled in here; its expected budget of 64 equals the 30-character case rather than
  // the 68 of the 180-character case, so the count is in characters.
  for (int i = 0; i < 60; ++i) kana += "\xe3\x81\x82";
  cases[7].prompt = kana;
  cases[7].initial_prompt = kana;
  for (const auto& c : cases) {
    FullParams p;
    // An empty language or "auto" leaves language null for detection, "Auto" passes through
    // unchanged, a blank-only prompt gives budget 0 and an empty initial prompt, and 0 threads
    // becomes 1; 30, 180, 300 and 900 characters give 64, 68, 108 and 224.
    build_full_params(p, c.language, true, c.prompt, c.threads);
    const whisper_full_params n = p.native();
    if (c.language_out) {
      ASSERT_NE(n.language, nullptr) << c.name;
      EXPECT_STREQ(n.language, c.language_out) << c.name;
    } else {
      EXPECT_EQ(n.language, nullptr) << c.name;
    }
    EXPECT_EQ(n.n_max_text_ctx, c.text_ctx) << c.name;
    EXPECT_EQ(std::string(n.initial_prompt), c.initial_prompt) << c.name;
    EXPECT_EQ(n.n_threads, c.threads_out) << c.name;
    // The remaining fields are fixed whatever the inputs: beam search of width 5, no context
    // carried, token timestamps on, the engine's own VAD off and all printing off.
    EXPECT_TRUE(n.translate);
    EXPECT_EQ(n.strategy, WHISPER_SAMPLING_BEAM_SEARCH);
    EXPECT_EQ(n.beam_search.beam_size, 5);
    EXPECT_FLOAT_EQ(n.beam_search.patience, -1.0f);
    EXPECT_TRUE(n.no_context);
    EXPECT_TRUE(n.token_timestamps);
    EXPECT_FALSE(n.single_segment);
    EXPECT_FALSE(n.carry_initial_prompt);
    EXPECT_FALSE(n.vad);
    EXPECT_TRUE(n.suppress_blank);
    EXPECT_TRUE(n.suppress_nst);
    EXPECT_FLOAT_EQ(n.temperature, 0.0f);
    EXPECT_FLOAT_EQ(n.temperature_inc, 0.2f);
    EXPECT_FLOAT_EQ(n.max_initial_ts, 1.0f);
    EXPECT_FLOAT_EQ(n.length_penalty, -1.0f);
    EXPECT_FLOAT_EQ(n.entropy_thold, 2.4f);
    EXPECT_FLOAT_EQ(n.logprob_thold, -1.0f);
    EXPECT_FLOAT_EQ(n.no_speech_thold, 0.6f);
    EXPECT_FALSE(n.print_progress || n.print_realtime || n.print_special || n.print_timestamps);
  }
  const std::pair<unsigned, int> threads[] = {{0, 4}, {1, 1}, {2, 1}, {3, 1}, {8, 6}, {16, 14}};
  // The pairs fit two fewer threads than CPUs with a floor of one, and 4 when the count is 0.
  for (auto [cpus, n] : threads) EXPECT_EQ(thread_count_for(cpus), n) << cpus;
  // Context parameters keep flash attention and DTW token timestamps off.
  const whisper_context_params cp = engine_context_params();
  EXPECT_FALSE(cp.flash_attn);
  EXPECT_FALSE(cp.dtw_token_timestamps);
  EXPECT_EQ(cp.dtw_n_top, -1);
  EXPECT_EQ(cp.dtw_mem_size, 134217728u);
}

TEST(WhisperParams, ResultCodeTexts) {
  const std::pair<int, std::string> cases[] = {
      {-2, "Failed to calculate the spectrogram for some reason."},
      {-6, "Failed to run the encoder."},
      {-8, "Failed to run the decoder."},
      {-9, "Failed to run the decoder."},
      {-7, "Generic whisper error. Varies depending on the function. Error code: -7"},
      {-3, "Generic whisper error. Varies depending on the function. Error code: -3"},
  };
  // Codes -2, -6, -8 and -9 have their own texts, with -8 and -9 sharing one; other codes get the
  // generic text with the code appended.
  for (const auto& [code, text] : cases) EXPECT_EQ(full_error_text(code), text) << code;
}

}  // namespace
}  // namespace lirvane::whisper
