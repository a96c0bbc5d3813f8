#pragma once
// JSON helpers shared by the records and the dispatcher: the reader's error texts, field
// readers with the widths the command channel uses, and the one compact writer.
//
// Error texts name the kind of the value received, and quote numbers and flags, but never
// quote a received string: a string argument may be an API key, and the text reaches a toast.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace lirvane {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// "null", "boolean `true`", "integer `-1`", "floating point `30.5`", "string", "sequence", "map".
std::string json_kind(const json& value);

// The reader's messages.
std::string invalid_type(const json& value, std::string_view expected);
std::string invalid_value(const json& value, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string missing_field(std::string_view field);
// Lists the allowed values in their order; the received text is not repeated.
std::string unknown_variant(std::span<const std::string_view> allowed);

// Field readers. The error is the reader's message for that value.
Result<std::string> read_string(const json& value);
Result<double> read_f64(const json& value);      // any number; whole numbers are converted
Result<std::uint32_t> read_u32(const json& value);  // whole 0..4294967295; a fraction is a wrong type
Result<std::uint64_t> read_u64(const json& value);
Result<bool> read_bool(const json& value);

// The deepest nesting accepted in JSON text read by this program. Real documents stay within a
// few levels; the library copies, compares and writes a value by recursion, so a value nested
// far deeper would overflow a thread's stack.
inline constexpr int kJsonMaxDepth = 256;

// Why JSON text could not be read.
struct JsonFault {
  bool too_deep = false;  // nested deeper than kJsonMaxDepth
  // json_too_deep_text(), or the parser's own message (which may quote the text: never pass it
  // on for text that may hold a secret).
  std::string message;
  std::size_t byte = 0;  // where the parser stopped (syntax errors only)
};

// "nested more than 256 levels deep"
std::string json_too_deep_text();

// Every JSON text this program reads goes through here: the value, or discarded when the text
// is not JSON or nests deeper than kJsonMaxDepth (then `fault`, when given, says why). A value
// nested too deeply is never built. Never throws a JSON error. `observe`, when given, sees each
// parse event as nlohmann's parser callback does, and its answer keeps or drops the value.
json parse_json(std::string_view text, JsonFault* fault = nullptr);
json parse_json(std::string_view text, const json::parser_callback_t& observe, JsonFault* fault = nullptr);

// Compact JSON text: fields in their stored order, non-finite numbers as null, non-ASCII
// written as UTF-8 and invalid UTF-8 repaired to U+FFFD. Never throws.
std::string write_json(const ordered_json& value);
std::string write_json(const json& value);

// A double as a JSON value: null when not finite (written records never carry NaN).
inline ordered_json finite_or_null(double value) {
  return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr);
}

}  // namespace lirvane
