/*
 * UTF-8 validation, repair, truncation, white-space trimming and splitting, and character-count
 * prefixes over byte strings. valid_sequence checks one character against the well-formed byte
 * ranges of UTF-8, and is_valid_utf8 and utf8_repair both walk the input with it. The white-space
 * helpers do not decode at all. They match the encoded bytes of each White_Space character
 * directly, and white_space_before_end reuses that forward matcher on the last one to three bytes.
 * Every result except the repaired string is a view into the caller's text.
 */
#include "base/utf8.h"

#include <cstdint>

namespace lirvane {
namespace {

// Length of the valid sequence at s[i], or 0 when it is invalid; `*advance` gets the
// length of the maximal invalid subpart (at least 1) in that case.
size_t valid_sequence(std::string_view s, size_t i, size_t* advance) {
  // `at` answers -1 past the end, so a truncated sequence fails the range check like any other bad
  // byte.
  auto at = [&](size_t k) -> int { return i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : -1; };
  int b0 = at(0);
  *advance = 1;
  // Lone continuation bytes and the lead bytes C0, C1 and F5 to FF all fall through to the invalid
  // case with an advance of 1.
  if (b0 < 0x80) return 1;
  int need = 0, lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // E0 needs A0 or more, which rules out overlong three-byte forms. ED stops at 9F, which rules
    // out the surrogates.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    // F0 needs 90 or more, which rules out overlong four-byte forms. F4 stops at 8F, which keeps
    // the value at or below U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k <= need; ++k) {
    int b = at(static_cast<size_t>(k));
    int l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      *advance = static_cast<size_t>(k);
      return 0;
    }
  }
  return static_cast<size_t>(need) + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0, adv = 0;
  while (i < bytes.size()) {
    size_t n = valid_sequence(bytes, i, &adv);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_repair(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0, adv = 0;
  while (i < bytes.size()) {
    size_t n = valid_sequence(bytes, i, &adv);
    if (n == 0) {
      // U+FFFD in UTF-8. It stands for the whole invalid subpart, however many bytes that subpart
      // has.
      out += "\xEF\xBF\xBD";
      i += adv;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view utf8_truncate(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The size check above means text[max_bytes] exists. Backing up while the byte at `end` is a
  // continuation byte puts the cut just before a lead byte. For example, "aé" (61 C3 A9) with
  // max_bytes 2 backs up to 1 and gives "a".
  size_t end = max_bytes;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

namespace {

// Length of the white-space character at the start of `s`, or 0.
size_t white_space_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 9 && b0 <= 13)) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    // E2 80 80 to 8A cover U+2000 to U+200A, and A8, A9 and AF are U+2028, U+2029 and U+202F.
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the white-space character that ends `s`, or 0.
size_t white_space_before_end(std::string_view s) {
  // The tail must match with exactly its own length. A one-byte tail that starts inside a longer
  // character therefore does not count.
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (white_space_at(tail) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (size_t n = white_space_at(text)) text.remove_prefix(n);
  while (size_t n = white_space_before_end(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (size_t n = white_space_at(text.substr(i))) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      // A continuation byte never begins a match, so stepping one byte at a time through a piece
      // cannot split a character.
      ++i;
    }
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string_view utf8_prefix_chars(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace lirvane
