/*
 * Unicode white-space tests, splitting, trimming and lower-casing over UTF-8 text. decode_at turns
 * the bytes at a position into one code point and a byte length. The split and trim functions use
 * it to step through the text one character at a time and ask is_unicode_space about each one. The
 * pieces they return are views into the caller's string, so that string must outlive them.
 * Lower-casing is done by GLib.
 */
#include "base/unicode.h"

#include <glib.h>

#include <memory>

namespace lirvane {
namespace {

// Decodes the character at `pos` (valid UTF-8 assumed; a stray byte is taken as itself).
char32_t decode_at(std::string_view s, size_t pos, size_t& len) {
  // The lead byte gives the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4, and
  // anything else gives 1. For example E2 82 AC gives n=3, starts with c=0x2, and then builds 0x82
  // and 0x20AC.
  const auto b = static_cast<unsigned char>(s[pos]);
  int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
  // A sequence that would run past the end of the text is taken as its lead byte alone, so the
  // loop never reads out of bounds.
  if (pos + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
  for (int i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3f);
  len = static_cast<size_t>(n);
  return c;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20: case 0x85: case 0xa0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

std::string unicode_lower(std::string_view text) {
  std::unique_ptr<gchar, decltype(&g_free)> lowered(
      g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), &g_free);
  // If GLib gives no result, the input is returned unchanged.
  return lowered ? std::string(lowered.get()) : std::string(text);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> out;
  // `start` is npos while the scan is between pieces, and otherwise it is the byte offset where
  // the current piece began.
  size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    size_t len = 1;
    const bool space = is_unicode_space(decode_at(text, pos, len));
    if (space && start != std::string_view::npos) {
      out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += len;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t first = 0;
  while (first < text.size()) {
    size_t len = 1;
    if (!is_unicode_space(decode_at(text, first, len))) break;
    first += len;
  }
  // `last` stays at `first` when everything after the leading spaces is white space, so an
  // all-space text gives an empty view.
  size_t last = first;  // end of the last non-space character
  for (size_t pos = first; pos < text.size();) {
    size_t len = 1;
    const bool space = is_unicode_space(decode_at(text, pos, len));
    pos += len;
    if (!space) last = pos;
  }
  return text.substr(first, last - first);
}

}  // namespace lirvane
