#pragma once
// UTF-8 checks and repair. Text that reaches JSON must be valid UTF-8.
#include <string>
#include <string_view>

namespace lirvane {

bool is_valid_utf8(std::string_view bytes);
// Replaces every maximal invalid subsequence with U+FFFD (the usual "lossy" decoding:
// a truncated sequence gives one replacement, each stray byte its own).
std::string utf8_repair(std::string_view bytes);
// Longest prefix of `text` (valid UTF-8) that is at most `max_bytes` long and ends on a
// character boundary.
std::string_view utf8_truncate(std::string_view text, size_t max_bytes);

}  // namespace lirvane
