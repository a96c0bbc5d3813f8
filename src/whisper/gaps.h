#pragma once
// Repairs over a whole transcript: re-transcribing long stretches without segments that hold
// detected speech (gap recovery), and merging runs of segments that say the same thing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vad/vad.h"
#include "whisper/segments.h"

struct whisper_context;

namespace lirvane::whisper {

struct Gap {
  double start = 0;  // seconds
  double end = 0;
  bool operator==(const Gap&) const = default;
};

inline constexpr double kMinGapSeconds = 5.0;
inline constexpr double kMinGapSpeechSeconds = 2.0;

// Stretches of at least 5 s without a segment, over `total_seconds` of audio.
std::vector<Gap> find_gaps(const std::vector<Segment>& segments, double total_seconds);
// A time in seconds as a sample index: truncated, negative gives 0, saturating.
std::uint64_t gap_sample(double seconds);
// Samples of detected speech inside the gap.
std::uint64_t speech_in_gap(const Gap& gap, std::span<const vad::SpeechSpan> spans);
// The gaps holding at least 2 s of detected speech.
std::vector<Gap> gaps_with_speech(const std::vector<Gap>& gaps, std::span<const vad::SpeechSpan> spans);
// Segments starting before the gap end, each cut at it (words included).
std::vector<Segment> clamp_to_gap(std::vector<Segment> segments, double gap_end);
// Main segments plus gap segments, sorted stably by start (total order of doubles).
std::vector<Segment> merge_gap_segments(std::vector<Segment> main, std::vector<Segment> gap_segments);

// The inputs of one decoding pass that every gap pass repeats.
struct DecodeSettings {
  std::string language;
  bool translate = false;
  std::optional<std::string> prompt;
  int threads = 1;
};

// Re-transcribes the gaps with enough speech, using speech spans already detected over
// `samples`. Never fails: problems are logged and the segments found so far are kept.
std::vector<Segment> recover_gaps(whisper_context* ctx, std::span<const float> samples, std::vector<Segment> segments,
                                  std::span<const vad::SpeechSpan> spans, const DecodeSettings& settings);

std::string strip_ascii_punctuation(std::string_view text);
// Without ASCII punctuation, white space runs as one blank, lower-cased.
std::string normalize_text(std::string_view text);
std::vector<std::string> segment_keys(const std::vector<Segment>& segments);
// Runs of 3 or more consecutive segments with the same key become their first segment,
// ending where the run ends.
std::vector<Segment> collapse_repeated_segments(std::vector<Segment> segments);

}  // namespace lirvane::whisper
