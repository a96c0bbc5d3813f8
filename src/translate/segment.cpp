/*
 * Splits a transcript's timed words into sentences. It first asks a chat model to put one sentence
 * per line, then checks the answer word by word against the input. A line is accepted only when
 * its tokens, with outer ASCII punctuation stripped and ASCII case ignored, follow the words in
 * order and together cover all of them. If that fails, it falls back to timing and punctuation
 * rules.
 */
#include <cstdio>

#include "base/utf8.h"
#include "translate/chat.h"
#include "translate/language.h"

namespace lirvane::translate {
namespace {

// True for the printable ASCII characters that are neither letters, digits nor space.
bool ascii_punct(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  for (auto e : endings)
    if (text.ends_with(e)) return true;
  return false;
}

bool ends_final(std::string_view text) {
  return ends_with_any(text, {".", "!", "?", ";", ":", "\u0964", "\u0965"});
}

bool ends_comma(std::string_view text) { return ends_with_any(text, {",", "\u060C"}); }

Sentence sentence_of(const std::vector<Word>& words, size_t first, size_t last, std::string text) {
  return {std::move(text), words[first].start, words[last].end};
}

}  // namespace

// Splits on '\n', trims each line and drops blank ones. The `<=` lets a last line without a
// newline be read, and an empty answer gives no lines.
std::vector<std::string_view> answer_lines(std::string_view answer) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos <= answer.size()) {
    size_t nl = answer.find('\n', pos);
    if (nl == std::string_view::npos) nl = answer.size();
    std::string_view line = trim_white_space(answer.substr(pos, nl - pos));
    pos = nl + 1;
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Strips ASCII punctuation from both ends only, so "world." becomes "world" while inner marks
// stay. A token of punctuation alone becomes empty.
std::string_view normalize_token(std::string_view token) {
  while (!token.empty() && ascii_punct(static_cast<unsigned char>(token.front()))) token.remove_prefix(1);
  while (!token.empty() && ascii_punct(static_cast<unsigned char>(token.back()))) token.remove_suffix(1);
  return token;
}

// Compares byte by byte with only A to Z folded, so any other byte must match exactly.
bool tokens_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// `cursor` runs across all lines, so each line's sentence starts where the previous one ended.
// E.g. the words hello world how are you with the answer lines "Hello world." and "How are you?"
// give sentences over words 0..1 and 2..4. Each sentence keeps the model's line as its text and
// takes its times from its first and last matched words.
Result<std::vector<Sentence>> sentences_from_answer(const std::vector<Word>& words, std::string_view answer) {
  std::vector<Sentence> sentences;
  size_t cursor = 0;
  for (std::string_view line : answer_lines(answer)) {
    const size_t first = cursor;
    size_t matched = 0;
    for (auto token : split_white_space(line)) {
      auto normal = normalize_token(token);
      if (normal.empty()) continue;
      // Tokens that come after every word is used are ignored rather than failing.
      if (cursor >= words.size()) break;
      if (!tokens_match(normal, normalize_token(words[cursor].text))) return fail("the answer does not follow the words");
      ++cursor;
      ++matched;
    }
    // A line with no matched token, such as one of punctuation only, adds no sentence.
    if (matched > 0) sentences.push_back(sentence_of(words, first, cursor - 1, std::string(line)));
  }
  if (cursor < words.size()) return fail("the answer leaves words out");
  return sentences;
}

std::vector<Sentence> group_sentences(const std::vector<Word>& words) {
  std::vector<Sentence> out;
  size_t first = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const size_t size = i - first + 1;
    const bool last = i + 1 == words.size();
    const double gap = last ? 0 : words[i + 1].start - words[i].end;
    const std::string& text = words[i].text;
    // A group closes at the last word, at a word ending in a final mark, at a gap to the next word
    // above 1.2, or at 25 words. From 18 words on, a comma ending or a gap above 0.6 also closes
    // it. E.g. a comma on the 19th word closes a group there.
    const bool close = last || ends_final(text) || (!last && gap > 1.2) || size >= 25 ||
                       (size >= 18 && (ends_comma(text) || (!last && gap > 0.6)));
    if (!close) continue;
    std::string joined;
    for (size_t k = first; k <= i; ++k) {
      if (k > first) joined += ' ';
      joined += words[k].text;
    }
    out.push_back(sentence_of(words, first, i, std::move(joined)));
    first = i + 1;
  }
  return out;
}

Result<std::vector<Sentence>> smart_segmentation(const std::vector<Word>& words, const LlmConfig& config) {
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) joined += ' ';
    joined += words[i].text;
  }
  auto answer = chat_completion(config,
                                std::string("Format the transcript into natural, complete sentences. Output ONE "
                                            "SENTENCE PER LINE. Do NOT add, remove, or change any words. Do NOT "
                                            "include any intro/outro."),
                                joined, 0.0, 8000);
  if (!answer) return std::move(answer).take_error();
  return sentences_from_answer(words, *answer);
}

// Never fails: a chat error or a mismatched answer prints a note and falls back to
// group_sentences.
std::vector<Sentence> segment_sentences(const std::vector<Word>& words, const LlmConfig& config) {
  auto smart = smart_segmentation(words, config);
  if (smart) return std::move(smart).value();
  std::fputs("Smart segmentation failed, falling back to heuristics\n", stdout);
  std::fflush(stdout);
  return group_sentences(words);
}

}  // namespace lirvane::translate
