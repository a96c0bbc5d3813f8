/*
 * Turns the engine's decoded segments into Segment records with timed, scored words.
 * read_engine_segments copies times, texts and token data out of a whisper_state. clean_segments
 * then works through each segment: it converts its times to file seconds and builds words from
 * tokens, joining sub-word tokens until one starts with a space, or else spreads the segment text
 * evenly. It then collapses looping word runs and drops empty segments and, unless filters are
 * off, hallucinated ones. The engine reports centiseconds; every output time is in seconds of the
 * original file, shifted by the offset and, in VadMapped mode, mapped through the VadMap.
 */
#include "whisper/segments.h"

#include <algorithm>
#include <cmath>

#include <whisper.h>

#include "base/log.h"
#include "base/number.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace lirvane::whisper {
namespace {

// Both the first word's start and the last word's end must lie within this many seconds of the
// segment's bounds, or the token words are discarded.
constexpr double kTokenTimeTolerance = 0.3;  // seconds between token words and their segment
// Evenly spread words have no token probabilities, so they all get this fixed confidence.
constexpr double kEvenConfidence = 0.9;

struct WordInProgress {
  // Raw token bytes; a multi-byte character can be split across tokens, so the word is repaired
  // only once it is complete.
  std::string bytes;
  double start = 0;
  double end = 0;
  double p_sum = 0;
  std::uint32_t count = 0;
};

// An engine time (centiseconds, on the speech-only signal in VadMapped mode) in file seconds.
double file_seconds(std::int64_t cs, const CollectOptions& o) {
  // The map is applied only when one is supplied; VadMapped without a map uses the raw times.
  if (o.mode == WordTimingMode::VadMapped && o.map) cs = vad::map_vad_time(*o.map, cs);
  // For example 1234 cs with an offset of 10 s gives 22.34 s.
  return static_cast<double>(cs) / 100.0 + o.offset;
}

std::vector<records::Word> words_from_text(std::string_view text, double start, double end) {
  std::vector<std::string> pieces;
  const std::string repaired = utf8_repair(text);
  for (auto piece : split_unicode_whitespace(repaired)) pieces.emplace_back(piece);
  // The span is shared equally, e.g. 3 words over 1.5 s gives 0.5 s each; a reversed span gives 0,
  // and the max with 1 avoids dividing by zero when there are no pieces.
  const double d = std::max(end - start, 0.0) / static_cast<double>(std::max<size_t>(pieces.size(), 1));
  return spread_words_evenly(start, d, pieces);
}

// The words of one segment from its tokens, or none when token times cannot be trusted.
std::vector<records::Word> token_words(const EngineSegment& seg, const CollectOptions& o, double start, double end,
                                       bool& disagree) {
  std::vector<WordInProgress> building;
  for (const auto& tok : seg.tokens) {
    // Ids at or above eot are special or timestamp tokens, never text, and they are skipped
    // together with tokens the engine gave no text.
    if (tok.id >= o.eot || !tok.has_text) continue;
    const double ts = file_seconds(tok.t0, o);
    const double te = file_seconds(tok.t1, o);
    // A leading space starts a new word; the first token always starts one, even without a space.
    if (building.empty() || (!tok.text.empty() && tok.text.front() == ' ')) {
      building.push_back({tok.text, ts, te, static_cast<double>(tok.p), 1});
    } else {
      auto& w = building.back();
      w.bytes += tok.text;
      w.end = te;
      w.p_sum += static_cast<double>(tok.p);
      w.count += 1;
    }
  }
  std::vector<records::Word> words;
  for (const auto& w : building) {
    const std::string repaired = utf8_repair(w.bytes);
    const std::string text(trim_unicode_whitespace(repaired));
    if (text.empty()) continue;
    // A word may not start before the previous word's start, or before the segment start for the
    // first word.
    const double lower = words.empty() ? start : words.back().start;
    const double s = std::min(std::max(w.start, lower), end);
    // End is clamped between the word's own start and the segment end, e.g. segment 2.0–5.0 s,
    // tokens 1.8–2.4 s give a word at 2.0–2.4 s.
    const double e = std::min(std::max(w.end, s), end);
    // Confidence is the mean token probability; count is at least 1 because every entry is created
    // with one token.
    words.push_back({text, s, e, w.p_sum / static_cast<double>(w.count)});
  }
  if (words.empty()) return words;
  // For example, segment 2.0–5.0 s with words running from 2.1 to 4.6 s: the end gap of 0.4 s
  // exceeds 0.3 s, so the words are dropped.
  if (std::abs(words.front().start - start) <= kTokenTimeTolerance &&
      std::abs(end - words.back().end) <= kTokenTimeTolerance)
    return words;
  // The empty result makes clean_segments fall back to even spacing; disagree only tells it to log
  // the warning.
  disagree = true;
  return {};
}

// Keys compare word texts byte for byte.
bool same_block(const std::vector<records::Word>& w, size_t a, size_t b, size_t len) {
  // The caller guarantees that both blocks lie inside the vector.
  for (size_t k = 0; k < len; ++k)
    if (w[a + k].text != w[b + k].text) return false;
  return true;
}

}  // namespace

std::vector<records::Word> spread_words_evenly(double start, double d, const std::vector<std::string>& texts) {
  std::vector<records::Word> out;
  out.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    out.push_back({texts[i], start + static_cast<double>(i) * d, start + static_cast<double>(i + 1) * d, kEvenConfidence});
  return out;
}

std::vector<records::Word> retain_kept_words(const std::vector<records::Word>& words, const std::vector<bool>& keep) {
  std::vector<records::Word> out;
  for (size_t i = 0; i < words.size(); ++i)
    if (i < keep.size() && keep[i]) out.push_back(words[i]);
  return out;
}

std::vector<bool> repeated_run_flags(const std::vector<records::Word>& words) {
  const size_t n = words.size();
  std::vector<bool> keep(n, true);
  // Fewer than four words cannot hold four copies of even a one-word block.
  if (n < 4) return keep;
  size_t i = 0;
  while (i < n) {
    // A run starting here would need four copies of at least one word, and fewer than four words
    // remain.
    if (i + 4 > n) {
      ++i;
      continue;
    }
    bool removed = false;
    // Shorter blocks are tried first, so "a a a a" is taken as one-word copies before any longer
    // block is tried.
    for (size_t b = 1; b <= 4; ++b) {
      if (i + 4 * b > n) break;
      size_t c = 1;
      while (i + (c + 1) * b <= n && same_block(words, i, i + c * b, b)) ++c;
      // For example "x y x y x y x y z" at i = 0: b = 1 finds c = 1, b = 2 finds c = 4, so indices
      // 2–7 are cleared, the first "x y" is kept and the scan resumes at 8.
      if (c >= 4) {
        for (size_t k = i + b; k < i + c * b; ++k) keep[k] = false;
        i += c * b;
        removed = true;
        break;
      }
    }
    // Without a run the scan moves on one word, so runs starting at any position are found.
    if (!removed) ++i;
  }
  return keep;
}

bool is_hallucination(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  // The size counts bytes, so a single ASCII letter or nothing at all is dropped.
  if (trimmed.size() < 2) return true;
  const std::string lower = unicode_lower(trimmed);
  // Only a whole-text match counts: "Thank you" is dropped after lowercasing, "thank you all" is
  // kept.
  for (auto phrase : kHallucinationPhrases)
    if (lower == phrase) return true;
  const auto words = split_unicode_whitespace(trimmed);
  const size_t m = words.size();
  if (m >= 6) {
    // Blocks of 2 to 4 words, at most a third of the word count, repeated from the very start;
    // e.g. "go now go now go now" has m = 6, j = 2, copies = 3, which is a hallucination.
    for (size_t j = 2; j <= std::min<size_t>(m / 3, 4); ++j) {
      size_t copies = 1;
      while ((copies + 1) * j <= m) {
        bool same = true;
        for (size_t k = 0; k < j && same; ++k) same = words[copies * j + k] == words[k];
        if (!same) break;
        ++copies;
      }
      if (copies >= 3) return true;
    }
  }
  return false;
}

std::vector<Segment> clean_segments(const std::vector<EngineSegment>& engine, const CollectOptions& o) {
  std::vector<Segment> out;
  for (const auto& seg : engine) {
    // Segment times lie on the speech-only signal too when the engine decoded only speech.
    const double start = file_seconds(seg.t0, o);
    const double end = file_seconds(seg.t1, o);

    std::vector<records::Word> words;
    // EvenSpacing never looks at the tokens.
    if (o.mode != WordTimingMode::EvenSpacing) {
      bool disagree = false;
      words = token_words(seg, o, start, end, disagree);
      if (disagree)
        log::warn("lirvane::whisper", "Token times disagree with segment " + format_fixed(start, 2) + "s-" +
                                          format_fixed(end, 2) + "s, spacing its words evenly");
    }
    // A segment with no engine text yields no words and is dropped below.
    if (words.empty()) words = words_from_text(seg.has_text ? seg.text : std::string(), start, end);

    // The repeat filter runs in every mode and is not turned off by filters_off.
    if (words.size() >= 4) words = retain_kept_words(words, repeated_run_flags(words));

    // The text is rebuilt from the kept words with single spaces, so it reflects the repeat
    // removal rather than the engine's text.
    std::string text;
    for (const auto& w : words) {
      if (!text.empty()) text += ' ';
      text += w.text;
    }
    if (text.empty()) continue;
    // The hallucination test runs on the rebuilt text, so a loop already collapsed to one copy is
    // no longer matched as repeated.
    if (!o.filters_off && is_hallucination(text)) continue;
    out.push_back({std::move(text), std::move(words), start, end});
  }
  return out;
}

std::vector<EngineSegment> read_engine_segments(whisper_context* ctx, whisper_state* state) {
  std::vector<EngineSegment> out;
  // Segment and token data come from the state; ctx is needed only to turn token ids into text.
  const int n = whisper_full_n_segments_from_state(state);
  for (int i = 0; i < n; ++i) {
    EngineSegment seg;
    seg.t0 = whisper_full_get_segment_t0_from_state(state, i);
    seg.t1 = whisper_full_get_segment_t1_from_state(state, i);
    const char* text = whisper_full_get_segment_text_from_state(state, i);
    seg.has_text = text != nullptr;
    if (text) seg.text = text;
    const int nt = whisper_full_n_tokens_from_state(state, i);
    for (int j = 0; j < nt; ++j) {
      const whisper_token_data data = whisper_full_get_token_data_from_state(state, i, j);
      // has_text starts true and is corrected just below from the engine's text pointer.
      EngineToken tok{data.id, data.p, data.t0, data.t1, {}, true};
      const char* tt = whisper_full_get_token_text_from_state(ctx, state, i, j);
      tok.has_text = tt != nullptr;
      if (tt) tok.text = tt;
      seg.tokens.push_back(std::move(tok));
    }
    out.push_back(std::move(seg));
  }
  return out;
}

std::vector<Segment> collect_segments(whisper_context* ctx, whisper_state* state, const CollectOptions& options) {
  return clean_segments(read_engine_segments(ctx, state), options);
}

std::vector<records::Word> segments_to_words(const std::vector<Segment>& segments) {
  std::vector<records::Word> out;
  for (const auto& s : segments) {
    // Segments whose text starts with "[" contribute no words, though they stay in the segment
    // list.
    if (!s.text.empty() && s.text.front() == '[') continue;
    out.insert(out.end(), s.words.begin(), s.words.end());
  }
  return out;
}

}  // namespace lirvane::whisper
