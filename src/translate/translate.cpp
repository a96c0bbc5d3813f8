/*
 * Translates timed words by segmenting them into sentences and sending those to a chat model in
 * numbered batches of up to ten. Each reply line is then mapped back to its source sentence by
 * position. A translation keeps the start and end of its source sentence. It is split into words
 * whose times are shared evenly over that span, since the reply carries no timing. Language codes
 * are turned into names only to write the prompts.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"
#include "translate/chat.h"
#include "translate/language.h"

namespace lirvane::translate {

// Does an exact, case-sensitive linear lookup. An unknown code yields a generic phrase, so the
// prompts still read as sentences.
std::string language_name(std::string_view code) {
  static const std::array<std::pair<std::string_view, std::string_view>, 100> names{{
    {"hi", "Hindi"},
    {"ur", "Urdu"},
    {"bn", "Bengali"},
    {"ta", "Tamil"},
    {"te", "Telugu"},
    {"ml", "Malayalam"},
    {"kn", "Kannada"},
    {"gu", "Gujarati"},
    {"mr", "Marathi"},
    {"pa", "Punjabi"},
    {"as", "Assamese"},
    {"sa", "Sanskrit"},
    {"ne", "Nepali"},
    {"si", "Sinhala"},
    {"sd", "Sindhi"},
    {"ps", "Pashto"},
    {"ar", "Arabic"},
    {"fa", "Persian"},
    {"he", "Hebrew"},
    {"tr", "Turkish"},
    {"zh", "Chinese"},
    {"yue", "Cantonese"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"th", "Thai"},
    {"vi", "Vietnamese"},
    {"id", "Indonesian"},
    {"ms", "Malay"},
    {"tl", "Tagalog"},
    {"my", "Burmese"},
    {"km", "Khmer"},
    {"lo", "Lao"},
    {"en", "English"},
    {"es", "Spanish"},
    {"fr", "French"},
    {"de", "German"},
    {"it", "Italian"},
    {"pt", "Portuguese"},
    {"ru", "Russian"},
    {"af", "Afrikaans"},
    {"sq", "Albanian"},
    {"am", "Amharic"},
    {"hy", "Armenian"},
    {"az", "Azerbaijani"},
    {"ba", "Bashkir"},
    {"eu", "Basque"},
    {"be", "Belarusian"},
    {"bs", "Bosnian"},
    {"br", "Breton"},
    {"bg", "Bulgarian"},
    {"ca", "Catalan"},
    {"hr", "Croatian"},
    {"cs", "Czech"},
    {"da", "Danish"},
    {"nl", "Dutch"},
    {"et", "Estonian"},
    {"fo", "Faroese"},
    {"fi", "Finnish"},
    {"gl", "Galician"},
    {"ka", "Georgian"},
    {"el", "Greek"},
    {"ht", "Haitian Creole"},
    {"ha", "Hausa"},
    {"haw", "Hawaiian"},
    {"hu", "Hungarian"},
    {"is", "Icelandic"},
    {"jw", "Javanese"},
    {"kk", "Kazakh"},
    {"la", "Latin"},
    {"lv", "Latvian"},
    {"ln", "Lingala"},
    {"lt", "Lithuanian"},
    {"lb", "Luxembourgish"},
    {"mk", "Macedonian"},
    {"mg", "Malagasy"},
    {"mt", "Maltese"},
    {"mi", "Maori"},
    {"mn", "Mongolian"},
    {"no", "Norwegian"},
    {"nn", "Norwegian Nynorsk"},
    {"oc", "Occitan"},
    {"pl", "Polish"},
    {"ro", "Romanian"},
    {"sr", "Serbian"},
    {"sn", "Shona"},
    {"sk", "Slovak"},
    {"sl", "Slovenian"},
    {"so", "Somali"},
    {"su", "Sundanese"},
    {"sw", "Swahili"},
    {"sv", "Swedish"},
    {"tg", "Tajik"},
    {"tt", "Tatar"},
    {"bo", "Tibetan"},
    {"tk", "Turkmen"},
    {"uk", "Ukrainian"},
    {"uz", "Uzbek"},
    {"cy", "Welsh"},
    {"yi", "Yiddish"},
    {"yo", "Yoruba"},
  }};
  for (const auto& [c, name] : names)
    if (c == code) return std::string(name);
  return "the target language";
}

// Divides [start, end] into equal slices, one per whitespace token, and gives each word the fixed
// fourth field 0.85. E.g. "a b c d" over 10 to 12 gives 10–10.5, 10.5–11, 11–11.5 and 11.5–12.
// Text with no token becomes a single word spanning the whole range.
std::vector<Word> spread_words(std::string_view text, double start, double end) {
  auto tokens = split_white_space(text);
  if (tokens.empty()) return {Word{std::string(text), start, end, 0.85}};
  const double d = (end - start) / static_cast<double>(tokens.size());
  std::vector<Word> out;
  for (size_t i = 0; i < tokens.size(); ++i)
    out.push_back({std::string(tokens[i]), start + static_cast<double>(i) * d, start + static_cast<double>(i + 1) * d, 0.85});
  return out;
}

// Numbers the batch from 1 so the reply can echo "1. text". The lines are joined by '\n' with no
// trailing newline.
std::string translation_user_message(const std::string& source_name, const std::string& target_name,
                                     const std::vector<Sentence>& batch) {
  std::string block;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i) block += '\n';
    block += std::to_string(i + 1) + ". " + batch[i].text;
  }
  const std::string lines[] = {
      "Translate the following " + source_name + " sentences to " + target_name + ".",
      "Rules:",
      "- Translate each sentence as a COMPLETE thought, preserving the full meaning",
      "- Consider context across sentences for consistent terminology and pronouns",
      "- Output ONLY the translated sentences, one per line, numbered to match input",
      "- Format: \"1. translated text\"",
      "- Do NOT add explanations, notes, or extra text",
      "- Preserve proper nouns and names as-is",
      "- Keep the translation natural, fluent, and suitable for on-screen captions in " + target_name,
      "- Maintain the same tone and register as the original",
      "",
      block,
  };
  std::string out;
  for (size_t i = 0; i < std::size(lines); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Reply lines map to the batch by position, not by their numbers: the third non-blank line goes to
// the third sentence even if it says 5. Lines past the batch are dropped, and missing ones fall
// back to the source text, so the result always has one entry per sentence.
std::vector<std::string> parse_translations(std::string_view answer, const std::vector<Sentence>& batch) {
  std::vector<std::string> found;
  for (std::string_view line : answer_lines(answer)) {
    const size_t mark = line.find(". ");
    // Strips a prefix only when everything before the first ". " is digits. An empty prefix also
    // passes, so a line starting with ". " loses those two characters.
    if (mark != std::string_view::npos &&
        std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(mark), [](char c) { return c >= '0' && c <= '9'; }))
      found.emplace_back(trim_white_space(line.substr(mark + 2)));
    else
      found.emplace_back(line);
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < batch.size(); ++i) out.push_back(i < found.size() ? found[i] : batch[i].text);
  return out;
}

Result<records::TranslationResult> translate_words(const std::vector<Word>& words, const LlmConfig& config,
                                                   std::string_view source_language, std::string_view target_language,
                                                   const ProgressSink& progress) {
  records::TranslationResult result;
  if (words.empty()) return result;
  const auto sentences = segment_sentences(words, config);
  const std::string source = language_name(source_language);
  const std::string target = language_name(target_language);
  // Uses ceiling division into batches of ten: 23 sentences make batches of 10, 10 and 3.
  const size_t total = (sentences.size() + 9) / 10;
  for (size_t k = 0; k < total; ++k) {
    // Progress is reported before each batch, counting from 1 up to the batch total.
    if (progress) progress(static_cast<std::uint32_t>(k + 1), static_cast<std::uint32_t>(total));
    const std::vector<Sentence> batch(sentences.begin() + static_cast<std::ptrdiff_t>(k * 10),
                                      sentences.begin() + static_cast<std::ptrdiff_t>(std::min(sentences.size(), k * 10 + 10)));
    auto answer = chat_completion(
        config, "You are a professional translator. Translate from " + source + " to " + target + " accurately and naturally.",
        translation_user_message(source, target, batch), 0.2, std::max<std::uint64_t>(4000, 200 * batch.size()));
    // A failed batch ends the whole call and discards the batches already translated.
    if (!answer) return std::move(answer).take_error();
    const auto translations = parse_translations(*answer, batch);
    for (size_t i = 0; i < batch.size(); ++i) {
      // Words are added even for an empty translation, as one empty-text word over the sentence's
      // span, while the sentence list skips it. The two lists can therefore differ in length.
      auto spread = spread_words(translations[i], batch[i].start, batch[i].end);
      result.words.insert(result.words.end(), spread.begin(), spread.end());
      const auto trimmed = trim_white_space(translations[i]);
      if (!trimmed.empty()) result.sentences.push_back({std::string(trimmed), batch[i].start, batch[i].end, 0.85});
    }
  }
  return result;
}

}  // namespace lirvane::translate
