#pragma once
// Voice activity detection with the Silero model through whisper.cpp: the model file and its
// download, detection of speech spans over 16 kHz mono samples, and the time map between the
// speech-only signal (detected speech laid end to end) and the file's own timeline.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lirvane::vad {

inline constexpr std::string_view kModelFileName = "ggml-silero-v6.2.0.bin";
inline constexpr std::int64_t kSampleRate = 16000;
// The largest finite float: no limit on the length of one speech span.
inline constexpr float kNoSpeechLimit = std::numeric_limits<float>::max();
// Extension after every span but the last, and the silence between spans, in samples.
inline constexpr std::int64_t kSpanPad = 1600;

// The one set of detection parameters used everywhere.
struct VadParams {
  float threshold = 0.5f;
  int min_speech_duration_ms = 250;
  int min_silence_duration_ms = 100;
  float max_speech_duration_s = kNoSpeechLimit;
  int speech_pad_ms = 30;
  float samples_overlap = 0.1f;
};

// True when `head` starts with the four bytes of the ggml file magic.
bool is_ggml_magic(std::string_view head);

// Base address of the voice-activity model repository: $LIRVANE_VAD_REPOSITORY_URL when set,
// else the build setting.
std::string repository_url();
// The repository address followed by "/resolve/main/ggml-silero-v6.2.0.bin".
std::string model_url();

// The model file in `models_folder`, downloaded first when absent (a present file that fails
// check_vad_model counts as absent, and so does a download that fails it). None when it cannot
// be had; the reason is logged.
std::optional<std::filesystem::path> ensure_vad_model(const std::filesystem::path& models_folder);

// One detected segment as the detector reports it, in centiseconds.
struct DetectedSegment {
  float t0 = 0;
  float t1 = 0;
};

// Runs the detector over all samples. Errors: "VAD model path contains invalid UTF-8",
// "Failed to load VAD model: ..." (a file that fails check_vad_model is never handed to the
// engine), "VAD failed: ...". No samples: an empty list, without
// loading the model.
Result<std::vector<DetectedSegment>> detect_segments(const std::string& model_path, std::span<const float> samples,
                                                     float max_speech_s = kNoSpeechLimit);

// A speech span in samples: start inclusive, end exclusive, start < end <= sample count.
struct SpeechSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const SpeechSpan&) const = default;
};
std::vector<SpeechSpan> spans_from_segments(std::span<const DetectedSegment> segments, std::uint64_t n_samples);

// detect_segments followed by spans_from_segments.
Result<std::vector<SpeechSpan>> detect_speech_segments(const std::string& model_path, std::span<const float> samples,
                                                       float max_speech_s = kNoSpeechLimit);

// Time map: points (speech-only time, file time) in centiseconds, sorted by speech-only time,
// no two with the same speech-only time.
struct VadPoint {
  std::int64_t speech_cs = 0;
  std::int64_t file_cs = 0;
  bool operator==(const VadPoint&) const = default;
};
using VadMap = std::vector<VadPoint>;

// The map for detected segments over `n_samples` samples; none when nothing was detected.
std::optional<VadMap> build_vad_map(std::span<const DetectedSegment> segments, std::int64_t n_samples);
// A speech-only time in centiseconds to the file's timeline.
std::int64_t map_vad_time(const VadMap& map, std::int64_t t);

// The speech-only signal the map describes: each detected segment's samples (every one but
// the last extended by kSpanPad), with kSpanPad zero samples after every segment but the last.
std::vector<float> speech_only_samples(std::span<const DetectedSegment> segments, std::span<const float> samples);

// Conversions of the time map (double precision, truncated, saturating, NaN gives 0).
std::int64_t centiseconds_to_samples(std::int64_t cs);
std::int64_t samples_to_centiseconds(std::int64_t samples);

// Detection threads: the processors available to the process, at most 4 (4 when unknown).
int detection_threads();

}  // namespace lirvane::vad
