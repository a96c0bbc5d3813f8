#pragma once
// UTF-8 checks and repair. Text that reaches JSON must be valid UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace lirvane {

bool is_valid_utf8(std::string_view bytes);
// Replaces every maximal invalid subsequence with U+FFFD (the usual "lossy" decoding:
// a truncated sequence gives one replacement, each stray byte its own).
std::string utf8_repair(std::string_view bytes);
// Longest prefix of `text` (valid UTF-8) that is at most `max_bytes` long and ends on a
// character boundary.
std::string_view utf8_truncate(std::string_view text, size_t max_bytes);

// Unicode White_Space characters (the ASCII blanks and controls 9 to 13, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) trimmed from both ends.
std::string_view trim_white_space(std::string_view text);
// The pieces between runs of Unicode white space; empty pieces are skipped.
std::vector<std::string_view> split_white_space(std::string_view text);
// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view utf8_prefix_chars(std::string_view text, size_t count);

}  // namespace lirvane
