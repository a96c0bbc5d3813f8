#pragma once
// Turning the engine's segments and sub-word tokens into timed, scored words, and the clean-up
// of recogniser artefacts (repeated words, stock phrases over silence, looping segments).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "vad/vad.h"

struct whisper_context;
struct whisper_state;

namespace lirvane::whisper {

struct Segment {
  std::string text;
  std::vector<records::Word> words;
  double start = 0;  // seconds
  double end = 0;
};

// Where word times come from.
enum class WordTimingMode {
  TokenTimes,   // the tokens' own times
  VadMapped,    // token (and segment) times on the speech-only signal, mapped through the VadMap
  EvenSpacing,  // each segment's words spread evenly over it
};

// What the engine reports, read out of a decoding state (times in centiseconds).
struct EngineToken {
  int id = 0;
  float p = 0;
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  std::string text;
  bool has_text = true;
};
struct EngineSegment {
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  std::string text;
  bool has_text = true;
  std::vector<EngineToken> tokens;
};

inline constexpr std::array<std::string_view, 12> kHallucinationPhrases{
    "you",       "字幕",        "bye bye",          "thank you",         "subscribe",           "untertitel",
    "sous-titres", "please subscribe", "see you next time", "like and subscribe", "thanks for watching",
    "ご視聴ありがとうございました"};

struct CollectOptions {
  double offset = 0;          // seconds added to every time
  bool filters_off = false;   // skip the hallucination filters
  int eot = 0;                // end-of-text token id: this id and above are never text
  WordTimingMode mode = WordTimingMode::TokenTimes;
  const vad::VadMap* map = nullptr;  // read in VadMapped mode only
};

std::vector<EngineSegment> read_engine_segments(whisper_context* ctx, whisper_state* state);
// The clean-up rules over what the engine reported, in the engine's order.
std::vector<Segment> clean_segments(const std::vector<EngineSegment>& engine, const CollectOptions& options);
// read_engine_segments followed by clean_segments.
std::vector<Segment> collect_segments(whisper_context* ctx, whisper_state* state, const CollectOptions& options);

// Word i runs from start + i*d to start + (i+1)*d, confidence 0.9.
std::vector<records::Word> spread_words_evenly(double start, double d, const std::vector<std::string>& texts);
std::vector<records::Word> retain_kept_words(const std::vector<records::Word>& words, const std::vector<bool>& keep);
// Clears the keep flag of every copy but the first in runs of 4 or more repeated blocks of
// 1 to 4 words.
std::vector<bool> repeated_run_flags(const std::vector<records::Word>& words);
// True when the filters drop a segment with this text.
bool is_hallucination(std::string_view text);

// Every segment's words in order, leaving out segments whose text begins with "[".
std::vector<records::Word> segments_to_words(const std::vector<Segment>& segments);

}  // namespace lirvane::whisper
