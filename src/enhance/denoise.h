#pragma once
// The denoise job: FFmpeg decodes the source into 48 kHz float samples, every channel runs
// through its own instance of the speech-enhancement model one hop at a time, the model's
// delay is cut from the start (silence after the end lets its last samples out), and a second
// FFmpeg writes the cleaned samples as FLAC: exactly as many samples as were decoded.
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "enhance/dfnet/dfnet.h"
#include "enhance/enhancer.h"
#include "enhance/progress.h"

namespace lirvane::enhance {

// One model instance as the job uses it: its frame sizes and one hop of processing.
struct DenoiseInstance {
  dfnet::FrameSizes sizes;
  std::function<Result<void>(std::span<const float> input, std::span<float> output)> process;
};

// The runtime's operations: load a model archive, create an instance with its settings.
// The real one is dfnet_runtime(); tests use one of their own.
struct DenoiseRuntime {
  using Model = std::shared_ptr<const void>;
  std::function<Result<Model>(const std::filesystem::path& archive)> load_model;
  std::function<Result<DenoiseInstance>(const Model& model, const dfnet::RuntimeParams& params)> create_instance;
};

// The DeepFilterNet3 runtime of enhance/dfnet.
DenoiseRuntime dfnet_runtime();

// The attenuation limit of each strength: 12, 24 and 100 dB.
float attenuation_limit_db(int strength_index);
// The settings every instance gets (one channel each).
dfnet::RuntimeParams denoise_params(int strength_index);

// Samples dropped from the start (lookahead * hop + fft - hop) and the most frames of
// silence fed after the end (delay / hop + 2).
struct DenoiseDelay {
  int delay = 0;
  int flush_frames = 0;
};
DenoiseDelay denoise_delay(const dfnet::FrameSizes& sizes);

// FFmpeg's arguments (after the program name) of the decoder and the encoder.
std::vector<std::string> decoder_args(const std::string& source, int channels);
std::vector<std::string> encoder_args(int channels, const std::string& output);

struct DenoiseJob {
  std::string source;                 // as the caller gave it
  std::filesystem::path output;       // the intermediate cache path
  std::filesystem::path archive;      // the model archive
  int strength = 0;                   // 0 light, 1 medium, 2 strong
  int channels = 1;                   // 1 or 2
  double duration = 0;                // seconds, from the media information
  std::shared_ptr<CancelToken> token;
  ProgressContext progress;
  std::string ffmpeg = "ffmpeg";
  DenoiseRuntime runtime;             // empty: dfnet_runtime()
};

// Errors: "The voice model could not be loaded: ...", "The voice model could not start: ...",
// "FFmpeg could not start: ...", "FFmpeg could not read the sound: " + its last lines,
// "The voice model failed: ...", "FFmpeg stopped taking the cleaned audio",
// "Enhancement cancelled", "FFmpeg could not save the cleaned audio: ...",
// "Could not save the cleaned audio: ...".
Result<void> denoise_to_flac(const DenoiseJob& job);

}  // namespace lirvane::enhance
