#pragma once
// Reading the model archive: the gzip tar with the three networks and the INI configuration.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lirvane::dfnet {

// What the runtime runs: 48 kHz audio, and transform and filter sizes up to these ceilings
// (DeepFilterNet3 uses an FFT of 960 and an order of 5).
inline constexpr int kSampleRate = 48000;
inline constexpr int kMaxFftSize = 16384;
inline constexpr int kMaxDfOrder = 64;

// The configuration values the runtime needs, from the [df], [deepfilternet] and [train] sections.
struct ModelConfig {
  std::string model_type;  // [train] model; only "deepfilternet3" is run
  int sample_rate = 0;
  int fft_size = 0;
  int hop_size = 0;
  int nb_erb = 0;
  int nb_df = 0;
  int min_nb_erb_freqs = 0;
  int df_order = 0;
  int df_lookahead = 0;
  int conv_lookahead = 0;
  float norm_tau = 0.f;
  float lsnr_max = 0.f;
  float lsnr_min = 0.f;
};

struct ArchiveFiles {
  std::string enc;      // enc.onnx
  std::string erb_dec;  // erb_dec.onnx
  std::string df_dec;   // df_dec.onnx
  std::string config;   // config.ini
};

// Sections of an INI text: section name -> key -> value (keys and values trimmed).
using IniSections = std::map<std::string, std::map<std::string, std::string>>;

Result<IniSections> parse_ini(std::string_view text);

// Takes the configuration values out of the INI text; a missing or malformed value, a size
// that does not fit the others, or a model type other than deepfilternet3 is an error.
Result<ModelConfig> parse_model_config(std::string_view ini_text);

// Reads the four entries (matched by file name, in any folder of the archive).
Result<ArchiveFiles> read_archive(const std::filesystem::path& path);

}  // namespace lirvane::dfnet
