/*
 * Transcribes a video's audio through a cloud speech service: Deepgram, OpenAI or Groq.
 * transcribe_cloud resolves the provider, checks the key, and probes the video. It then extracts a
 * 16 kHz mono FLAC into a temporary file and picks an upload path. Deepgram gets the raw file with
 * query parameters. The other providers get a multipart form, and files at or above
 * kChunkThresholdBytes are first cut into overlapping chunks whose words are shifted and merged.
 * Every temporary file is owned by a TempFile, so it is removed on each return path, including
 * failures.
 */
#include "cloud/cloud.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/folders.h"
#include "base/http.h"
#include "base/json.h"
#include "base/os_error.h"
#include "base/process.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "cloud/services.h"
#include "media/probe.h"
#include "media/tools.h"
#include "telemetry/telemetry.h"
#include "usage/usage_history.h"

namespace lirvane::cloud {
namespace {

namespace fs = std::filesystem;

// Removes a temporary file when it goes out of scope, whatever happened meanwhile.
struct TempFile {
  fs::path path;
  explicit TempFile(fs::path p) : path(std::move(p)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Passing an error_code keeps the destructor from throwing. A file that was never created is
  // simply ignored.
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// The random UUID in the name keeps concurrent runs from sharing a file.
fs::path temp_audio_path(std::string_view prefix) {
  return temp_dir() / (std::string(prefix) + uuid_v4() + ".flac");
}

std::string request_failed(const TranscriptionProvider& provider, const std::string& cause) {
  return provider.display_name + " request failed: " + cause;
}

// The outcome of one upload: the reply's JSON on 2xx, the service's own text otherwise.
Result<nlohmann::json> read_reply(const TranscriptionProvider& provider, Result<http::Response> sent) {
  // A transport failure is prefixed with "<provider> request failed: ", and transcribe_deepgram
  // looks for that text later.
  if (!sent) return fail(request_failed(provider, sent.error()));
  // A non-2xx reply fails with the body text the service sent back.
  if (!sent->success()) return fail(provider.display_name + " error: " + sent->text());
  return sent->json();
}

// Any value that is missing or not a number gives the fallback.
double number_or(const nlohmann::json& object, const char* key, double fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// A non-string value gives an empty word text instead of failing.
std::string trimmed_text(const nlohmann::json& value) {
  return value.is_string() ? std::string(trim_white_space(value.get_ref<const std::string&>())) : std::string();
}

Result<fs::path> extract_flac_audio(const std::string& video_path, const fs::path& out) {
  // Drops video (-vn), keeps only the first audio stream, resamples it to 16 kHz mono FLAC, and
  // overwrites `out` (-y). A non-zero exit reports FFmpeg's standard error, repaired to valid
  // UTF-8.
  auto run = run_collect(media::sidecar_path("ffmpeg"),
                         {"-i", media::input_arg(video_path), "-vn", "-ar", "16000", "-ac", "1", "-map", "0:a:0",
                          "-c:a", "flac", "-y", out.string()});
  if (!run) return fail("Failed to extract audio: " + run.error());
  if (!run->success()) return fail("Audio extraction failed: " + utf8_repair(run->err));
  return out;
}

}  // namespace

// The endpoint is built on service_base for the matching service. Any id other than these three is
// an error.
Result<TranscriptionProvider> provider_endpoint(std::string_view id) {
  if (id == "deepgram") return TranscriptionProvider{"deepgram", "Deepgram", service_base(Service::deepgram) + "/v1/listen"};
  if (id == "openai")
    return TranscriptionProvider{"openai", "OpenAI", service_base(Service::openai) + "/v1/audio/transcriptions"};
  if (id == "groq")
    return TranscriptionProvider{"groq", "Groq", service_base(Service::groq) + "/openai/v1/audio/transcriptions"};
  return fail("Unknown transcription provider: " + std::string(id));
}

// A control character or DEL makes a key invalid, since it could not be sent in an HTTP header.
// The caller passes a key that is already trimmed.
KeyProblem check_key(std::string_view trimmed_key) {
  if (trimmed_key.empty()) return KeyProblem::missing;
  for (unsigned char c : trimmed_key)
    if (c < 0x20 || c == 0x7f) return KeyProblem::invalid;
  return KeyProblem::none;
}

// ---- Deepgram ----

void push_keyword_params(QueryPairs& pairs, const std::vector<std::string>& keyterms) {
  // Each term is split on white space, and each word becomes its own "keywords" pair. At most 100
  // pairs are added across all terms.
  size_t added = 0;
  for (const auto& term : keyterms) {
    for (auto piece : split_white_space(term)) {
      if (added == 100) return;
      pairs.emplace_back("keywords", std::string(piece));
      ++added;
    }
  }
}

QueryPairs deepgram_query(std::string_view model, std::string_view language, const std::vector<std::string>& keyterms,
                          bool filler_words) {
  QueryPairs pairs;
  pairs.emplace_back("model", std::string(model));
  pairs.emplace_back("smart_format", "true");
  pairs.emplace_back("filler_words", filler_words ? "true" : "false");
  // "auto" asks the service to detect the language. Any other value is sent as the language.
  if (language == "auto")
    pairs.emplace_back("detect_language", "true");
  else
    pairs.emplace_back("language", std::string(language));
  // Models whose names start with "nova-3" take whole terms as "keyterm", at most the first 100.
  // Other models get single words through push_keyword_params.
  if (model.starts_with("nova-3")) {
    for (size_t i = 0; i < keyterms.size() && i < 100; ++i) pairs.emplace_back("keyterm", keyterms[i]);
  } else {
    push_keyword_params(pairs, keyterms);
  }
  return pairs;
}

// Form encoding: letters, digits and * - . _ stay as they are, a space becomes '+', and every
// other byte becomes %XX in upper-case hex. For example, "a b/c" becomes "a+b%2Fc".
std::string form_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The pairs keep their order, and repeated names such as "keyterm" each appear once per value.
std::string query_string(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

// "punctuated_word" is preferred over "word". An entry that is not an object still yields a word,
// with empty text and zero times. Confidence defaults to 0.95.
std::vector<Word> words_from_deepgram(const nlohmann::json& words) {
  std::vector<Word> out;
  if (!words.is_array()) return out;
  for (const auto& w : words) {
    Word word;
    if (w.is_object()) {
      auto punctuated = w.find("punctuated_word");
      auto plain = w.find("word");
      if (punctuated != w.end() && punctuated->is_string())
        word.text = trimmed_text(*punctuated);
      else if (plain != w.end() && plain->is_string())
        word.text = trimmed_text(*plain);
      word.start = number_or(w, "start", 0);
      word.end = number_or(w, "end", 0);
      word.confidence = number_or(w, "confidence", 0.95);
    } else {
      word.confidence = 0.95;
    }
    out.push_back(std::move(word));
  }
  return out;
}

// Follows results.channels[0].alternatives[0].words. If any step is missing or has the wrong
// shape, the answer is an empty word list instead of a failure.
std::vector<Word> deepgram_words(const nlohmann::json& reply) {
  const nlohmann::json* node = &reply;
  auto step = [&](const char* key) {
    if (!node->is_object()) return false;
    auto it = node->find(key);
    if (it == node->end()) return false;
    node = &*it;
    return true;
  };
  auto first = [&]() {
    if (!node->is_array() || node->empty()) return false;
    node = &(*node)[0];
    return true;
  };
  if (step("results") && step("channels") && first() && step("alternatives") && first() && step("words"))
    return words_from_deepgram(*node);
  return {};
}

Result<std::vector<Word>> transcribe_deepgram(const TranscriptionProvider& provider, const std::string& audio_path,
                                              std::string_view key, std::string_view language, std::string_view model,
                                              const std::vector<std::string>& keyterms, bool filler_words) {
  // The whole query goes into the URL, and the FLAC file is posted as the request body.
  const std::string url = provider.endpoint + "?" + query_string(deepgram_query(model, language, keyterms, filler_words));
  http::Options options;
  options.headers.push_back({"Authorization", "Token " + std::string(trim_white_space(key))});
  auto reply = read_reply(provider, http::post_file(url, audio_path, "audio/flac", options));
  if (!reply) {
    // A file that cannot be opened is reported as such, not as a failed request.
    if (reply.error().find("request failed: Read error: ") != std::string::npos)
      return fail(reply.error().substr(reply.error().find("Read error: ")));
    return std::move(reply).take_error();
  }
  return deepgram_words(*reply);
}

// ---- OpenAI and Groq ----

std::vector<FormField> transcription_form_fields(std::string_view model, std::string_view language,
                                                 std::string_view prompt) {
  // verbose_json with word granularity is what makes the reply carry a "words" array with timings.
  std::vector<FormField> fields;
  fields.push_back({"model", std::string(model)});
  fields.push_back({"response_format", "verbose_json"});
  fields.push_back({"timestamp_granularities[]", "word"});
  // Leaving out "language" for "auto" lets the service detect it.
  if (language != "auto") fields.push_back({"language", std::string(language)});
  // A prompt that is only white space is not sent. A prompt with text is sent untrimmed.
  if (!trim_white_space(prompt).empty()) fields.push_back({"prompt", std::string(prompt)});
  return fields;
}

// These replies carry no confidence, so every word gets 0.95.
std::vector<Word> words_from_json(const nlohmann::json& words) {
  std::vector<Word> out;
  if (!words.is_array()) return out;
  for (const auto& w : words) {
    Word word;
    word.confidence = 0.95;
    if (w.is_object()) {
      auto text = w.find("word");
      if (text != w.end()) word.text = trimmed_text(*text);
      word.start = number_or(w, "start", 0);
      word.end = number_or(w, "end", 0);
    }
    out.push_back(std::move(word));
  }
  return out;
}

Result<std::vector<Word>> transcribe_openai_compatible(const TranscriptionProvider& provider,
                                                       const std::string& audio_path, std::string_view key,
                                                       std::string_view language, std::string_view model,
                                                       std::string_view prompt) {
  // The file is checked before the upload so that a missing file gives the same "Read error: "
  // form that Deepgram's path produces. If the check sets no system error, the ENOENT text is
  // used.
  std::error_code ec;
  if (!fs::is_regular_file(audio_path, ec)) {
    return fail("Read error: " + os_error_text(ec ? ec.value() : ENOENT));
  }
  std::vector<http::FormPart> parts;
  http::FormPart file;
  file.name = "file";
  file.file = audio_path;
  file.filename = "audio.flac";
  file.content_type = "audio/flac";
  parts.push_back(std::move(file));
  for (auto& field : transcription_form_fields(model, language, prompt)) {
    http::FormPart part;
    part.name = std::move(field.name);
    part.value = std::move(field.value);
    parts.push_back(std::move(part));
  }
  http::Options options;
  options.headers.push_back({"Authorization", "Bearer " + std::string(trim_white_space(key))});
  auto reply = read_reply(provider, http::post_multipart(provider.endpoint, parts, options));
  if (!reply) return std::move(reply).take_error();
  // A 2xx reply without a "words" array gives an empty transcript, not an error.
  if (!reply->is_object()) return std::vector<Word>{};
  auto words = reply->find("words");
  if (words == reply->end() || !words->is_array()) return std::vector<Word>{};
  return words_from_json(*words);
}

// Windows are 300 s long and start 290 s apart, so neighbours overlap by 10 s. A remainder under
// 10 s past the next start is left inside the current window. For example, 700 s gives (0, 300),
// (290, 300) and (580, 120), and 295 s gives only (0, 295).
std::vector<ChunkPlan> plan_chunks(double duration) {
  std::vector<ChunkPlan> chunks;
  double start = 0;
  while (duration > start) {
    chunks.push_back({start, std::min(300.0, duration - start)});
    const double next = start + 300.0 - 10.0;
    if (next > 0 && duration - next < 10.0) break;
    start = next;
  }
  return chunks;
}

// Fixed notation keeps FFmpeg from being handed exponent forms. For example, 290.0 becomes "290".
// A conversion failure gives "0".
std::string plain_number(double value) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

// Merging relies on chunks arriving in time order with absolute timestamps.
void merge_chunk_words(std::vector<Word>& merged, const std::vector<Word>& chunk) {
  if (merged.empty()) {
    merged.insert(merged.end(), chunk.begin(), chunk.end());
    return;
  }
  // A word from the 10 s overlap is kept only if it starts no earlier than 0.1 s before the last
  // kept word ended. For example, if the last word ended at 295.4, a word at 295.2 is dropped and
  // one at 295.3 is kept.
  const double threshold = merged.back().end - 0.1;
  for (const auto& w : chunk)
    if (w.start >= threshold) merged.push_back(w);
}

Result<double> probe_audio_duration(const std::string& audio_path) {
  auto run = run_collect(media::sidecar_path("ffprobe"), {"-v", "quiet", "-print_format", "json", "-show_format",
                                                           "-show_streams", media::input_arg(audio_path)});
  if (!run) return fail("FFprobe error: " + run.error());
  if (!run->success()) return fail("Failed to get audio duration");
  auto parsed = parse_json(run->out);
  if (parsed.is_discarded()) return fail("JSON parse error: the output of FFprobe is not valid JSON");
  // A duration that is missing, unreadable or not a positive finite number cannot be chunked;
  // answering an empty transcript would report a failure as success.
  auto format = parsed.find("format");
  if (format == parsed.end() || !format->is_object()) return fail("Failed to get audio duration");
  auto duration = format->find("duration");
  if (duration == format->end() || !duration->is_string()) return fail("Failed to get audio duration");
  double value = 0;
  const std::string& text = duration->get_ref<const std::string&>();
  // The whole string must parse. Trailing text, NaN, infinity, zero or a negative value all fail.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value) || value <= 0)
    return fail("Failed to get audio duration");
  return value;
}

Result<std::vector<Word>> transcribe_chunked(const TranscriptionProvider& provider, const std::string& audio_path,
                                             std::string_view key, std::string_view language, std::string_view model,
                                             std::string_view prompt) {
  // The chunk plan comes from the FLAC's own duration, not the video's.
  auto duration = probe_audio_duration(audio_path);
  if (!duration) return std::move(duration).take_error();
  // Every chunk file is removed when this list goes out of scope, on every path.
  std::vector<std::unique_ptr<TempFile>> files;
  std::vector<double> starts;
  for (const auto& chunk : plan_chunks(*duration)) {
    // All chunks are cut before any upload. If any FFmpeg run fails, the chunks made so far are
    // removed on return.
    auto& file = files.emplace_back(std::make_unique<TempFile>(temp_audio_path("lirvane_chunk_")));
    auto run = run_collect(media::sidecar_path("ffmpeg"),
                           {"-i", media::input_arg(audio_path), "-ss", plain_number(chunk.start), "-t",
                            plain_number(chunk.length), "-c:a", "flac", "-y", file->path.string()});
    if (!run) return fail("Failed to chunk audio: " + run.error());
    if (!run->success()) return fail("Audio chunking failed: " + utf8_repair(run->err));
    starts.push_back(chunk.start);
  }
  std::vector<Word> merged;
  // `starts[i]` lines up with `files[i]`, and adding it moves the chunk's relative times onto the
  // whole file's timeline.
  for (size_t i = 0; i < files.size(); ++i) {
    auto words = transcribe_openai_compatible(provider, files[i]->path.string(), key, language, model, prompt);
    if (!words) return std::move(words).take_error();
    for (auto& w : *words) {
      w.start += starts[i];
      w.end += starts[i];
    }
    merge_chunk_words(merged, *words);
    // Each chunk file is removed as soon as it has been transcribed. The first failed upload ends
    // the whole transcription.
    files[i].reset();
  }
  return merged;
}

// ---- the command ----

Result<std::vector<Word>> transcribe_cloud(const AppHandle& app, const CloudRequest& request) {
  // The steps run in this order: an unknown provider or a bad key fails before any media work, and
  // the video probe runs before the audio is extracted.
  auto provider = provider_endpoint(request.provider);
  if (!provider) return std::move(provider).take_error();
  const std::string key(trim_white_space(request.api_key));
  switch (check_key(key)) {
    case KeyProblem::missing:
      return fail("No " + provider->display_name + " API key — add one in Settings");
    case KeyProblem::invalid:
      // A key with control characters is reported as a failed request naming the endpoint, and
      // nothing is sent.
      return fail(request_failed(*provider, "builder error for url (" + provider->endpoint + ")"));
    case KeyProblem::none:
      break;
  }
  auto info = media::get_video_info(request.video_path);
  if (!info) return std::move(info).take_error();
  const double duration = info->duration;

  // The extracted audio is removed when this function returns, on every path.
  TempFile flac(temp_audio_path("lirvane_audio_"));
  auto extracted = extract_flac_audio(request.video_path, flac.path);
  if (!extracted) return std::move(extracted).take_error();
  std::error_code ec;
  const auto size = fs::file_size(flac.path, ec);
  if (ec) return fail("Failed to get file info: " + os_error_text(ec.value()));

  Result<std::vector<Word>> words = std::vector<Word>{};
  const std::string path = flac.path.string();
  // Deepgram always gets one upload, whatever the size. The other providers are chunked only when
  // the FLAC reaches kChunkThresholdBytes.
  if (provider->id == "deepgram")
    words = transcribe_deepgram(*provider, path, key, request.language, request.model, request.keyterms,
                                request.filler_words);
  else if (size >= kChunkThresholdBytes)
    words = transcribe_chunked(*provider, path, key, request.language, request.model, request.prompt);
  else
    words = transcribe_openai_compatible(*provider, path, key, request.language, request.model, request.prompt);
  // Usage is recorded only after a successful transcription, using the video's duration. A failure
  // to record it does not change the answer.
  if (!words) return std::move(words).take_error();

  (void)record_transcription_usage(app, duration);
  return words;
}

}  // namespace lirvane::cloud
