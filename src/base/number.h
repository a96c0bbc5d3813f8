#pragma once
// Locale-independent number formatting and parsing (GTK sets the user's locale, and a
// decimal comma must never reach a command line, a filter graph or JSON).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lirvane {

std::string format_int(long long value);
std::string format_uint(unsigned long long value);
// Fixed notation with exactly `digits` digits after the point ("0.400000").
std::string format_fixed(double value, int digits);
// Shortest text that reads back as the same double ("29.97", "1e-07").
std::string format_double(double value);

// Whole text must be a decimal floating-point number: optional sign, digits, point,
// exponent; also "inf"/"nan" forms. No leading or trailing blanks, no locale.
std::optional<double> parse_double(std::string_view text);
std::optional<long long> parse_int(std::string_view text);

}  // namespace lirvane
