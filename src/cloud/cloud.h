#pragma once
// Cloud transcription: a media file's first audio stream, reduced to 16 kHz mono FLAC,
// transcribed by Deepgram (one request) or by OpenAI or Groq (one request, or overlapping
// chunks of at most 300 s for large files), answered as timed words.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_handle.h"
#include "base/result.h"
#include "records/records.h"

namespace lirvane::cloud {

using records::Word;

struct TranscriptionProvider {
  std::string id;            // "deepgram", "openai" or "groq"
  std::string display_name;  // "Deepgram", "OpenAI", "Groq"
  std::string endpoint;      // base address + path
};

// Exact, case-sensitive match; otherwise "Unknown transcription provider: " + id.
Result<TranscriptionProvider> provider_endpoint(std::string_view id);

// A key is usable when it is not empty after trimming and holds no control character
// (which would otherwise end up splitting the request's headers).
enum class KeyProblem { none, missing, invalid };
KeyProblem check_key(std::string_view trimmed_key);

struct CloudRequest {
  std::string video_path;
  std::string provider;
  std::string api_key;
  std::string language;
  std::string model;
  std::string prompt;                  // empty when absent
  std::vector<std::string> keyterms;   // empty when absent
  bool filler_words = false;
};

// At this size or more, OpenAI and Groq transcribe the FLAC file in chunks.
inline constexpr std::uint64_t kChunkThresholdBytes = 20971520;

// The whole command: validation, probing, extraction, the provider's request(s), removal
// of every temporary file, and the usage update on success.
Result<std::vector<Word>> transcribe_cloud(const AppHandle& app, const CloudRequest& request);

// ---- Deepgram ----

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
QueryPairs deepgram_query(std::string_view model, std::string_view language, const std::vector<std::string>& keyterms,
                          bool filler_words);
void push_keyword_params(QueryPairs& pairs, const std::vector<std::string>& keyterms);
// application/x-www-form-urlencoded: a blank becomes "+", other reserved bytes "%XX".
std::string form_encode(std::string_view text);
std::string query_string(const QueryPairs& pairs);
std::vector<Word> deepgram_words(const nlohmann::json& reply);
std::vector<Word> words_from_deepgram(const nlohmann::json& words);
Result<std::vector<Word>> transcribe_deepgram(const TranscriptionProvider& provider, const std::string& audio_path,
                                              std::string_view key, std::string_view language, std::string_view model,
                                              const std::vector<std::string>& keyterms, bool filler_words);

// ---- OpenAI and Groq ----

struct FormField {
  std::string name;
  std::string value;
};
// The text fields of the upload, after the "file" part, in order.
std::vector<FormField> transcription_form_fields(std::string_view model, std::string_view language,
                                                 std::string_view prompt);
std::vector<Word> words_from_json(const nlohmann::json& words);
Result<std::vector<Word>> transcribe_openai_compatible(const TranscriptionProvider& provider,
                                                       const std::string& audio_path, std::string_view key,
                                                       std::string_view language, std::string_view model,
                                                       std::string_view prompt);

struct ChunkPlan {
  double start = 0;
  double length = 0;
};
// Chunks of at most 300 s starting every 290 s; a further chunk only when at least 10 s remain.
std::vector<ChunkPlan> plan_chunks(double duration);
// Shortest decimal text that reads back as the same double, never with an exponent.
std::string plain_number(double value);
// Appends the words of the next chunk that start at most 0.1 s before the end of the merged words.
void merge_chunk_words(std::vector<Word>& merged, const std::vector<Word>& chunk);
Result<double> probe_audio_duration(const std::string& audio_path);
Result<std::vector<Word>> transcribe_chunked(const TranscriptionProvider& provider, const std::string& audio_path,
                                             std::string_view key, std::string_view language, std::string_view model,
                                             std::string_view prompt);

}  // namespace lirvane::cloud
