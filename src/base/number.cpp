/*
 * Formats and parses numbers with std::to_chars and std::from_chars, which never consult the
 * locale. Formatting writes into a stack buffer and copies out the used part. Both parsers demand
 * that the whole text be consumed; parse_double also accepts a leading '+' and turns out-of-range
 * magnitudes into infinity or zero.
 */
#include "base/number.h"

#include <charconv>
#include <cmath>

namespace lirvane {

std::string format_int(long long value) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string format_uint(unsigned long long value) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string format_fixed(double value, int digits) {
  char buf[512];
  // Fixed notation of a huge double needs hundreds of digits (1e308 has 309); when the buffer is
  // still too small, the shortest form is returned instead.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  if (r.ec != std::errc()) return format_double(value);
  return std::string(buf, r.ptr);
}

std::string format_double(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::optional<double> parse_double(std::string_view text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts no leading '+'; the usual decimal syntax does.
  if (first != last && *first == '+') {
    ++first;
    // After one '+' is skipped, "+-5" or "++5" would otherwise be read as a signed number.
    if (first != last && (*first == '-' || *first == '+')) return std::nullopt;
  }
  double value = 0;
  auto r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small in magnitude: saturate as the usual parsers do.
    bool negative = first != last && *first == '-';
    bool tiny = false;
    // Find the exponent sign to tell underflow from overflow.
    for (const char* p = first; p != r.ptr; ++p)
      if ((*p == 'e' || *p == 'E') && p + 1 != r.ptr && p[1] == '-') tiny = true;
    value = tiny ? 0.0 : HUGE_VAL;
    if (negative) value = -value;
    // Trailing text still rejects a saturated value.
    return r.ptr == last ? std::optional<double>(value) : std::nullopt;
  }
  // "12abc" stops at 'a' and fails; empty text fails with invalid_argument.
  if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return value;
}

std::optional<long long> parse_int(std::string_view text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  long long value = 0;
  auto r = std::from_chars(first, last, value);
  if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return value;
}

}  // namespace lirvane
