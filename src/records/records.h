#pragma once
// The records that cross the command channel, with their JSON reading and writing.
//
// Written records are ordered_json objects with their fields in the fixed order below;
// non-finite floats are written as null. Read records accept the object form (unknown keys
// skipped, required fields checked in field order) and the array form (the values in field
// order); every error is the reader's message around the record's name, and a failed read
// never yields a half-filled record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace lirvane::records {

// ---- written (and, for Word, read) ----

struct Word {
  std::string text;
  double start = 0;
  double end = 0;
  double confidence = 0;
};

struct VideoInfo {
  std::string path;
  std::string filename;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double duration = 0;
  double file_size_mb = 0;
  double fps = 0;
  std::string codec;
  bool audio_only = false;
  bool has_audio = false;
};

struct ModelInfo {
  std::string name;
  std::string display_name;
  std::uint64_t size_mb = 0;
  bool is_installed = false;
  std::optional<std::uint64_t> file_size_bytes;  // null when not installed
  std::string download_url;
};

struct FontInfo {
  std::string name;  // the same text as family_name
  std::string path;
  std::string family_name;
  bool custom = false;
};

struct GpuInfo {
  bool available = false;
  std::string encoder;
  std::string name;
};

struct TranslationResult {
  std::vector<Word> words;
  std::vector<Word> sentences;
};

struct TransliterationResult {
  std::vector<Word> words;
  std::uint64_t converted = 0;
  std::uint64_t total = 0;
};

// Payload of the "export-progress" event.
struct ExportProgress {
  double percent = 0;
  double current_time = 0;
  double total_duration = 0;
};

ordered_json to_json(const Word& w);
ordered_json to_json(const std::vector<Word>& words);
ordered_json to_json(const VideoInfo& v);
ordered_json to_json(const ModelInfo& m);
ordered_json to_json(const FontInfo& f);
ordered_json to_json(const GpuInfo& g);
ordered_json to_json(const TranslationResult& r);
ordered_json to_json(const TransliterationResult& r);
ordered_json to_json(const ExportProgress& p);

// ---- read ----

struct LlmConfig {
  std::string provider;  // "groq", "openai" or "gemini"
  std::string api_key;   // JSON key "apiKey"; never log it
  std::string model;
};

// Caption band (output pixels) and source crop (source pixels) share one shape.
struct Rect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};
struct Band : Rect {};
struct Crop : Rect {};

struct Glass {
  double sigma = 0;
  double opacity = 0;
};

// The order gives each value its index, used by the per-format tables of the export.
enum class OutputFormat { mp4, prores, webm, png };
enum class Strength { light, medium, strong };
enum class Hum { off, hz50, hz60 };

inline constexpr std::array<std::string_view, 4> output_format_names{"mp4", "prores", "webm", "png"};
inline constexpr std::array<std::string_view, 3> strength_names{"light", "medium", "strong"};
inline constexpr std::array<std::string_view, 3> hum_names{"off", "50", "60"};

inline std::string_view name_of(OutputFormat f) { return output_format_names[static_cast<std::size_t>(f)]; }
inline std::string_view name_of(Strength s) { return strength_names[static_cast<std::size_t>(s)]; }
inline std::string_view name_of(Hum h) { return hum_names[static_cast<std::size_t>(h)]; }

struct Cleanup {
  bool enhance = false;
  Strength strength = Strength::light;
  Hum hum = Hum::off;
  bool boost = false;
  bool loudness = false;
};

Result<Word> read_word(const json& v);
Result<std::vector<Word>> read_word_list(const json& v);  // an array of Word
Result<LlmConfig> read_llm_config(const json& v);
Result<Band> read_band(const json& v);
Result<Crop> read_crop(const json& v);
Result<Glass> read_glass(const json& v);
Result<OutputFormat> read_output_format(const json& v);
Result<Strength> read_strength(const json& v);
Result<Hum> read_hum(const json& v);
Result<Cleanup> read_cleanup(const json& v);

// One generic entry for the dispatcher's argument decoding: read_record<Band>(v) and so on.
template <typename T>
Result<T> read_record(const json& v);
template <> inline Result<Word> read_record<Word>(const json& v) { return read_word(v); }
template <> inline Result<std::vector<Word>> read_record<std::vector<Word>>(const json& v) { return read_word_list(v); }
template <> inline Result<LlmConfig> read_record<LlmConfig>(const json& v) { return read_llm_config(v); }
template <> inline Result<Band> read_record<Band>(const json& v) { return read_band(v); }
template <> inline Result<Crop> read_record<Crop>(const json& v) { return read_crop(v); }
template <> inline Result<Glass> read_record<Glass>(const json& v) { return read_glass(v); }
template <> inline Result<OutputFormat> read_record<OutputFormat>(const json& v) { return read_output_format(v); }
template <> inline Result<Strength> read_record<Strength>(const json& v) { return read_strength(v); }
template <> inline Result<Hum> read_record<Hum>(const json& v) { return read_hum(v); }
template <> inline Result<Cleanup> read_record<Cleanup>(const json& v) { return read_cleanup(v); }

}  // namespace lirvane::records
