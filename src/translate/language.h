#pragma once
// Transcript rewriting through a language model: sentence segmentation, translation into
// another language and transliteration into Latin script.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/records.h"

namespace lirvane::translate {

using records::LlmConfig;
using records::Word;

struct Sentence {
  std::string text;
  double start = 0;
  double end = 0;
};

// The non-empty lines of a model's answer: cut at line feeds, a carriage return before a
// line feed dropped, white space trimmed from both ends.
std::vector<std::string_view> answer_lines(std::string_view answer);

// ASCII punctuation removed from both ends.
std::string_view normalize_token(std::string_view token);
// Same length and equal once ASCII letters are folded to lower case.
bool tokens_match(std::string_view a, std::string_view b);

// Matches the model's lines (one sentence per line) back onto the words; fails on any mismatch
// or when words are left over.
Result<std::vector<Sentence>> sentences_from_answer(const std::vector<Word>& words, std::string_view answer);
std::vector<Sentence> group_sentences(const std::vector<Word>& words);
Result<std::vector<Sentence>> smart_segmentation(const std::vector<Word>& words, const LlmConfig& config);
std::vector<Sentence> segment_sentences(const std::vector<Word>& words, const LlmConfig& config);

// English name of a language code for the prompts, or "the target language".
std::string language_name(std::string_view code);
std::vector<Word> spread_words(std::string_view text, double start, double end);
std::string translation_user_message(const std::string& source_name, const std::string& target_name,
                                     const std::vector<Sentence>& batch);
// One translation per sentence of the batch, by position; missing ones are the source text.
std::vector<std::string> parse_translations(std::string_view answer, const std::vector<Sentence>& batch);

using ProgressSink = std::function<void(std::uint32_t current, std::uint32_t total)>;

Result<records::TranslationResult> translate_words(const std::vector<Word>& words, const LlmConfig& config,
                                                   std::string_view source_language, std::string_view target_language,
                                                   const ProgressSink& progress);

std::string transliteration_phrase(std::string_view code);
std::string numbered_word_lines(const std::vector<Word>& words);
std::string transliteration_user_message(const std::string& phrase, const std::vector<Word>& words);
std::map<std::size_t, std::string> parse_numbered_lines(std::string_view answer, std::size_t n);
// Words with the answered texts, and how many were not answered.
std::pair<std::vector<Word>, std::size_t> apply_numbered_reply(const std::vector<Word>& words,
                                                               const std::map<std::size_t, std::string>& answers);
// Whether a batch's result is poor enough to be tried again as two halves.
bool should_retry_by_halves(std::size_t batch_size, std::size_t failures);

// The model call of one transliteration batch; tests replace it.
using ChatCall = std::function<Result<std::string>(const std::string& user, std::size_t batch_size)>;
Result<std::pair<std::vector<Word>, std::size_t>> transliterate_batch(const std::vector<Word>& words,
                                                                     const std::string& phrase,
                                                                     const std::string& display_name,
                                                                     const ChatCall& chat);

Result<records::TransliterationResult> transliterate_words(const std::vector<Word>& words, const LlmConfig& config,
                                                           std::string_view language, const ProgressSink& progress);

}  // namespace lirvane::translate
