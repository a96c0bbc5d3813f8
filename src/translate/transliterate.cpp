/*
 * Romanizes timed words by sending them to a chat model in numbered batches of up to sixty. Each
 * numbered reply line is written back onto the word of that number, which keeps its times. Words
 * the reply leaves out keep their original text and count as failures. A batch of nine or more
 * with over a quarter failing is retried as two halves, kept only if together they fail less. The
 * result reports how many of all the words got a reply.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"
#include "translate/chat.h"
#include "translate/language.h"

namespace lirvane::translate {

// Works like language_name over 23 codes, with a generic phrase when none matches.
std::string transliteration_phrase(std::string_view code) {
  static const std::array<std::pair<std::string_view, std::string_view>, 23> phrases{{
      {"hi", "Hindi to Hinglish (Roman script)"},
      {"ur", "Urdu to Roman Urdu"},
      {"ar", "Arabic to Arabizi (Roman script)"},
      {"fa", "Persian to Finglish (Roman script)"},
      {"bn", "Bengali to Banglish (Roman script)"},
      {"ta", "Tamil to Tanglish (Roman script)"},
      {"te", "Telugu to Tenglish (Roman script)"},
      {"ml", "Malayalam to Manglish (Roman script)"},
      {"pa", "Punjabi to Punglish (Roman script)"},
      {"gu", "Gujarati to Roman script"},
      {"mr", "Marathi to Roman script"},
      {"kn", "Kannada to Roman script"},
      {"ne", "Nepali to Roman script"},
      {"si", "Sinhala to Roman script"},
      {"sd", "Sindhi to Roman script"},
      {"ps", "Pashto to Roman script"},
      {"zh", "Chinese to Pinyin"},
      {"ja", "Japanese to Romaji"},
      {"ko", "Korean to Romanized Korean"},
      {"th", "Thai to Roman script"},
      {"ru", "Russian Cyrillic to Latin transliteration"},
      {"el", "Greek to Greeklish"},
      {"he", "Hebrew to Roman script"},
  }};
  for (const auto& [c, phrase] : phrases)
    if (c == code) return std::string(phrase);
  return "the native script to Roman/Latin script";
}

std::string numbered_word_lines(const std::vector<Word>& words) {
  std::string block;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) block += '\n';
    block += std::to_string(i + 1) + ". " + words[i].text;
  }
  return block;
}

// The item count is written into the prompt so the model knows which numbers to return.
std::string transliteration_user_message(const std::string& phrase, const std::vector<Word>& words) {
  const std::string lines[] = {
      "Transliterate each numbered item from " + phrase + ".",
      "",
      "Rules:",
      "- Keep the pronunciation as close to the original as possible",
      "- Use common romanization conventions (e.g. \"kya\" for \u0915\u094D\u092F\u093E, \"hai\" for \u0939\u0948)",
      "- Transliterate, do NOT translate",
      "- Reply with the SAME numbering, one item per line, as \"N. word\"",
      "- Output every number from 1 to " + std::to_string(words.size()) + " exactly once",
      "- No preamble, no commentary, no code fences",
      "",
      "Input:",
      numbered_word_lines(words),
      "",
      "Output:",
  };
  std::string out;
  for (size_t i = 0; i < std::size(lines); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Returns 0-based indexes. E.g. with n = 5, "3) namaste" stores index 2, while "0. x", "6. x",
// "abc" or "3." with no text are skipped. A number seen twice keeps its later text.
std::map<std::size_t, std::string> parse_numbered_lines(std::string_view answer, std::size_t n) {
  std::map<std::size_t, std::string> out;
  for (std::string_view line : answer_lines(answer)) {
    while (line.starts_with("```")) line.remove_prefix(3);
    line = trim_white_space(line);
    if (line.empty()) continue;
    // The first '.' or ')' ends the number, so a dot inside the word text is kept.
    const size_t mark = line.find_first_of(".)");
    if (mark == std::string_view::npos) continue;
    std::string_view number = trim_white_space(line.substr(0, mark));
    if (number.starts_with('+')) number.remove_prefix(1);
    // At most 19 digits keeps the decimal build below 10^19, which fits in 64 bits without
    // overflow.
    if (number.empty() || number.size() > 19 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::uint64_t value = 0;
    for (char c : number) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    std::string_view text = trim_white_space(line.substr(mark + 1));
    if (text.empty() || value == 0 || value > n) continue;
    out[static_cast<std::size_t>(value - 1)] = std::string(text);
  }
  return out;
}

// Copies every word, replacing the text of each index found and counting each index not found as a
// failure.
std::pair<std::vector<Word>, std::size_t> apply_numbered_reply(const std::vector<Word>& words,
                                                               const std::map<std::size_t, std::string>& answers) {
  std::vector<Word> out;
  std::size_t failures = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    Word w = words[i];
    auto it = answers.find(i);
    if (it != answers.end())
      w.text = it->second;
    else
      ++failures;
    out.push_back(std::move(w));
  }
  return {std::move(out), failures};
}

// E.g. a full batch of 60 retries at 16 failures (16 > 15) but not at 15. Batches under nine words
// never retry.
bool should_retry_by_halves(std::size_t batch_size, std::size_t failures) {
  return batch_size >= 9 && static_cast<double>(failures) > 0.25 * static_cast<double>(batch_size);
}

Result<std::pair<std::vector<Word>, std::size_t>> transliterate_batch(const std::vector<Word>& words,
                                                                     const std::string& phrase,
                                                                     const std::string& display_name,
                                                                     const ChatCall& chat) {
  auto answer = chat(transliteration_user_message(phrase, words), words.size());
  // A chat error, an empty reply or a reply with no usable line fails the batch, but a partial
  // reply does not.
  if (!answer) return fail("Transliteration failed — " + answer.error());
  if (answer->empty()) return fail(display_name + " returned an empty transliteration");
  auto parsed = parse_numbered_lines(*answer, words.size());
  if (parsed.empty())
    return fail(display_name + " returned no usable transliteration (reply began: " +
                std::string(utf8_prefix_chars(*answer, 80)) + ")");
  return apply_numbered_reply(words, parsed);
}

Result<records::TransliterationResult> transliterate_words(const std::vector<Word>& words, const LlmConfig& config,
                                                           std::string_view language, const ProgressSink& progress) {
  records::TransliterationResult result;
  if (words.empty()) return result;
  const std::string phrase = transliteration_phrase(language);
  const std::string display_name = llm_provider(config.provider).display_name;
  // Captures `config` by reference, and the closure is used only within this call. Its last
  // argument, max(4000, 40 per word), is 4000 for any batch of up to sixty.
  const ChatCall chat = [&](const std::string& user, std::size_t batch_size) {
    return chat_completion(config, std::nullopt, user, 0.1, std::max<std::uint64_t>(4000, 40 * batch_size));
  };
  // Uses ceiling division into batches of sixty: 130 words make 60, 60 and 10.
  const size_t total = (words.size() + 59) / 60;
  std::size_t failure_sum = 0;
  for (size_t k = 0; k < total; ++k) {
    if (progress) progress(static_cast<std::uint32_t>(k + 1), static_cast<std::uint32_t>(total));
    const std::vector<Word> batch(words.begin() + static_cast<std::ptrdiff_t>(k * 60),
                                  words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), k * 60 + 60)));
    auto first = transliterate_batch(batch, phrase, display_name, chat);
    // An error on the whole batch aborts the call. An error on either half only leaves the first
    // attempt in place.
    if (!first) return std::move(first).take_error();
    auto [converted, failures] = std::move(first).value();
    if (should_retry_by_halves(batch.size(), failures)) {
      const size_t half = batch.size() / 2;
      const std::vector<Word> a(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(half));
      const std::vector<Word> b(batch.begin() + static_cast<std::ptrdiff_t>(half), batch.end());
      if (auto ra = transliterate_batch(a, phrase, display_name, chat)) {
        if (auto rb = transliterate_batch(b, phrase, display_name, chat)) {
          // The halves replace the first attempt only when their failures sum to strictly fewer;
          // on a tie the first attempt stands.
          if (ra->second + rb->second < failures) {
            converted = ra->first;
            converted.insert(converted.end(), rb->first.begin(), rb->first.end());
            failures = ra->second + rb->second;
          }
        }
      }
    }
    result.words.insert(result.words.end(), converted.begin(), converted.end());
    failure_sum += failures;
  }
  result.total = words.size();
  // failure_sum never exceeds words.size(), since each batch's failures are at most its size.
  result.converted = words.size() - failure_sum;
  return result;
}

}  // namespace lirvane::translate
