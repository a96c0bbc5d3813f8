#pragma once
// The polish job: FFmpeg's audio filters against mains hum, a voice-boost chain and loudness
// normalisation to -14 LUFS with a peak limiter. With loudness on, a measuring pass reads the
// integrated loudness first and the writing pass applies the gain that reaches the target.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "enhance/enhancer.h"
#include "enhance/progress.h"
#include "records/records.h"

namespace lirvane::enhance {

// The "-af" chain for the options; `gain_db` is given for the writing pass with loudness on.
std::string build_polish_filters(const records::Cleanup& options, std::optional<double> gain_db);

// The gain in dB that brings a measured integrated loudness to -14 LUFS, clamped to
// [-30, +24]; 0 for a non-finite value or one below -70.
double loudness_gain(double integrated_lufs);

// The integrated loudness ("input_i") from the last JSON object of loudnorm's output; minus
// infinity when FFmpeg reports an infinite value; none when it cannot be read.
std::optional<double> parse_loudnorm(std::string_view ffmpeg_log);

// The last `count` lines of `text` joined with one space (a final line break does not make
// an empty line).
std::string last_lines(std::string_view text, std::size_t count);

// The percent (0 to 99) that a progress line "out_time_us=N" reports for a source of
// `duration` seconds; none for any other line, an unreadable value or a duration of 0.
std::optional<double> progress_percent(std::string_view line, double duration);

// FFmpeg's arguments of the two passes (after the program name).
std::vector<std::string> measure_pass_args(const std::string& input, const std::string& chain, int channels);
std::vector<std::string> write_pass_args(const std::string& input, const std::string& chain, int channels,
                                         const std::string& output);

struct PolishJob {
  std::string input;                  // the source, or the denoised intermediate
  std::filesystem::path output;       // the final cache path
  records::Cleanup options;
  double duration = 0;                // seconds, from the media information
  int channels = 1;                   // 1 or 2
  std::shared_ptr<CancelToken> token;
  ProgressContext progress;
  std::string ffmpeg = "ffmpeg";      // program to run
};

// Runs the passes and moves the result onto `output`. Errors: "FFmpeg could not start: ...",
// "Enhancement cancelled", "FFmpeg could not polish the sound: " + its last four log lines,
// "The loudness could not be measured.", "Could not save the cleaned audio: ...".
Result<void> polish_audio(const PolishJob& job);

}  // namespace lirvane::enhance
