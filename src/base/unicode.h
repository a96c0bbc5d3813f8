#pragma once
// Unicode text helpers over valid UTF-8 (repair input with utf8_repair first).
#include <string>
#include <string_view>
#include <vector>

namespace lirvane {

// True for a code point with the Unicode White_Space property.
bool is_unicode_space(char32_t c);
// Full Unicode lower-casing (one character may become several).
std::string unicode_lower(std::string_view text);
// The pieces between runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);
// Without leading and trailing Unicode white space.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace lirvane
