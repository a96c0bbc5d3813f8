/*
 * Repairs a finished transcript. Gap recovery finds stretches of the file timeline without
 * segments, keeps those holding enough detected speech, decodes each again from the original
 * samples on a fresh state of the same context, and merges the results back in start order. Repeat
 * collapsing compares segments by a normalized text key and folds runs of equal keys. Times are in
 * seconds and samples are counted at 16000 per second.
 */
#include "whisper/gaps.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/log.h"
#include "base/number.h"
#include "base/unicode.h"
#include "whisper/engine.h"
#include "whisper/engine_handles.h"

namespace lirvane::whisper {
namespace {

constexpr std::string_view kTarget = "lirvane::whisper";

// Orders doubles as IEEE 754 totalOrder does (NaN after +inf, -0 before +0).
std::int64_t total_order_key(double v) {
  // For a negative value the sign bit shifted right gives all ones, and after the unsigned shift
  // it becomes 0x7FFF...F, so the XOR flips every bit but the sign and more negative values get
  // smaller keys; non-negative values keep their bits. Example: -0.0 maps to -1, just below +0.0
  // at 0.
  auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

std::string span_text(const Gap& g) { return format_fixed(g.start, 1) + "s-" + format_fixed(g.end, 1) + "s"; }

}  // namespace

// `cursor` is the furthest end seen so far, so a segment lying inside an earlier longer one opens
// no gap; a NaN end leaves it unchanged. Example: segments 0–3 s and 9–12 s over 20 s give gaps
// 3–9 and 12–20.
std::vector<Gap> find_gaps(const std::vector<Segment>& segments, double total_seconds) {
  std::vector<Gap> gaps;
  double cursor = 0;
  for (const auto& s : segments) {
    if (s.start - cursor >= kMinGapSeconds) gaps.push_back({cursor, s.start});
    if (!std::isnan(s.end)) cursor = std::max(cursor, s.end);
  }
  // The stretch after the last segment counts as a gap too.
  if (total_seconds - cursor >= kMinGapSeconds) gaps.push_back({cursor, total_seconds});
  return gaps;
}

std::uint64_t gap_sample(double seconds) {
  const double v = seconds * 16000.0;
  // Negative, zero and NaN all fail `v > 0` and give 0.
  if (!(v > 0)) return 0;
  // Converting a double at or above 2^64 to uint64 is undefined, so such values saturate. Example:
  // 2.5 s gives 40000.
  if (v >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::uint64_t speech_in_gap(const Gap& gap, std::span<const vad::SpeechSpan> spans) {
  const std::uint64_t g0 = gap_sample(gap.start), g1 = gap_sample(gap.end);
  std::uint64_t sum = 0;
  for (const auto& s : spans) {
    // Each span is clipped to the gap and only the overlap counts; spans need not be sorted.
    // Example: gap 10–20 s (samples 160000–320000) and span 150000–200000 contribute 40000
    // samples, 2.5 s.
    const std::uint64_t a = std::max(s.start, g0), b = std::min(s.end, g1);
    if (b > a) sum += b - a;
  }
  return sum;
}

std::vector<Gap> gaps_with_speech(const std::vector<Gap>& gaps, std::span<const vad::SpeechSpan> spans) {
  std::vector<Gap> kept;
  for (const auto& g : gaps)
    if (static_cast<double>(speech_in_gap(g, spans)) / 16000.0 >= kMinGapSpeechSeconds) kept.push_back(g);
  return kept;
}

std::vector<Segment> clamp_to_gap(std::vector<Segment> segments, double gap_end) {
  std::vector<Segment> out;
  for (auto& s : segments) {
    // Written as a negation so that a NaN start is dropped along with starts at or after the gap
    // end.
    if (!(s.start < gap_end)) continue;
    s.end = std::min(s.end, gap_end);
    for (auto& w : s.words) {
      w.start = std::min(w.start, gap_end);
      w.end = std::min(w.end, gap_end);
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Segment> merge_gap_segments(std::vector<Segment> main, std::vector<Segment> gap_segments) {
  if (gap_segments.empty()) return main;
  for (auto& s : gap_segments) main.push_back(std::move(s));
  // The keys give a strict total order even with NaN starts, which sort last. Main segments were
  // pushed first, so on equal starts the stable sort keeps them ahead of gap segments.
  std::stable_sort(main.begin(), main.end(), [](const Segment& a, const Segment& b) {
    return total_order_key(a.start) < total_order_key(b.start);
  });
  return main;
}

std::vector<Segment> recover_gaps(whisper_context* ctx, std::span<const float> samples, std::vector<Segment> segments,
                                  std::span<const vad::SpeechSpan> spans, const DecodeSettings& settings) {
  const double total = static_cast<double>(samples.size()) / 16000.0;
  const auto gaps = find_gaps(segments, total);
  if (gaps.empty()) return segments;
  std::vector<Segment> found;
  for (const Gap& gap : gaps_with_speech(gaps, spans)) {
    // Both ends are held within the buffer; a gap that ends up empty is skipped.
    const std::uint64_t s0 = std::min<std::uint64_t>(gap_sample(gap.start), samples.size());
    const std::uint64_t s1 = std::min<std::uint64_t>(gap_sample(gap.end), samples.size());
    if (s0 >= s1) continue;
    StateHandle state(whisper_init_state(ctx));
    if (!state) {
      log::warn(kTarget, "Gap recovery skipped, could not create state: Failed to create a new whisper context.");
      // A state that cannot be created ends recovery for all remaining gaps, while a failed decode
      // below skips only its own gap.
      break;
    }
    // A new FullParams per gap, since the block from native() points into it and must outlive this
    // pass.
    FullParams params;
    build_full_params(params, settings.language, settings.translate, settings.prompt, settings.threads);
    const whisper_full_params native = params.native();
    const int rc = whisper_full_with_state(ctx, state.get(), native, samples.data() + s0, static_cast<int>(s1 - s0));
    if (rc != 0) {
      if (rc == -7) state.release();  // already freed by the library
      log::warn(kTarget, "Gap recovery failed for " + span_text(gap) + ": " + full_error_text(rc));
      continue;
    }
    CollectOptions collect;
    // The decoded slice starts at the gap's start, so its times are offset by it onto the file
    // timeline.
    collect.offset = gap.start;
    collect.filters_off = true;
    collect.eot = whisper_token_eot(ctx);
    collect.mode = WordTimingMode::TokenTimes;
    auto recovered = clamp_to_gap(collect_segments(ctx, state.get(), collect), gap.end);
    log::info(kTarget, "Gap recovery " + span_text(gap) + ": " + std::to_string(recovered.size()) +
                           " segment(s) recovered");
    for (auto& s : recovered) found.push_back(std::move(s));
  }
  return merge_gap_segments(std::move(segments), std::move(found));
}

std::string strip_ascii_punctuation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // All printable ASCII that is neither a letter, a digit nor a space; bytes of 128 and above
    // are kept, so non-ASCII punctuation stays.
    const bool punct = (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
    if (!punct) out += c;
  }
  return out;
}

// Example: "Hello,  World!" becomes "Hello  World", then "Hello World", then "hello world".
std::string normalize_text(std::string_view text) {
  const std::string stripped = strip_ascii_punctuation(text);
  std::string joined;
  for (auto piece : split_unicode_whitespace(stripped)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return unicode_lower(joined);
}

std::vector<std::string> segment_keys(const std::vector<Segment>& segments) {
  std::vector<std::string> keys;
  keys.reserve(segments.size());
  for (const auto& s : segments) keys.push_back(normalize_text(s.text));
  return keys;
}

std::vector<Segment> collapse_repeated_segments(std::vector<Segment> segments) {
  // With fewer than 3 segments no run can qualify.
  if (segments.size() < 3) return segments;
  const auto keys = segment_keys(segments);
  std::vector<Segment> out;
  size_t i = 0;
  while (i < segments.size()) {
    size_t j = i + 1;
    while (j < segments.size() && keys[j] == keys[i]) ++j;
    if (j - i >= 3) {
      Segment first = std::move(segments[i]);
      first.end = segments[j - 1].end;
      out.push_back(std::move(first));
    } else {
      for (size_t k = i; k < j; ++k) out.push_back(std::move(segments[k]));
    }
    i = j;
  }
  return out;
}

}  // namespace lirvane::whisper
