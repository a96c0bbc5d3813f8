/*
 * Builds the reader's error texts from a value's kind, reads typed fields with range checks, and
 * wraps the library's parser and writer so neither throws. json_kind underlies invalid_type and
 * invalid_value, which the read_ functions return when a value does not fit. parse_json scans the
 * text for nesting depth before the library parses it, and reports failure as a discarded value
 * plus an optional JsonFault rather than an exception.
 */
#include "base/json.h"

#include "base/number.h"

#include <cmath>
#include <limits>

namespace lirvane {

namespace {

// A fraction-looking double still prints with a point, so "1.0" is not mistaken for an integer.
std::string format_float_kind(double v) {
  // format_double gives the shortest form, so 1.0 prints as "1" and becomes "1.0" here; "1e-07"
  // already holds an 'e' and stays as it is, and inf or nan get no ".0".
  std::string s = format_double(v);
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string json_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer: return "integer `" + format_int(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + format_uint(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + format_float_kind(value.get<double>()) + "`";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: return "discarded value";
  }
  // Fallback text for a type that matches none of the cases above.
  return "value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + json_kind(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
  return "invalid value: " + json_kind(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + format_uint(count) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string unknown_variant(std::span<const std::string_view> allowed) {
  std::string text = "unknown variant, expected one of ";
  bool first = true;
  for (auto v : allowed) {
    if (!first) text += ", ";
    first = false;
    text += "`";
    text += v;
    text += "`";
  }
  return text;
}

Result<std::string> read_string(const json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<double> read_f64(const json& value) {
  // is_number is true for signed, unsigned and floating values, so an integer such as 3 is
  // returned as 3.0.
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

namespace {

template <typename U>
Result<U> read_unsigned(const json& value, std::string_view name) {
  // The library stores a non-negative parsed integer as unsigned and a negative one as signed, so
  // both branches are needed. For u32, 4294967296 gives "invalid value: integer `4294967296`,
  // expected u32", -1 fails the v < 0 test, and 1.5 falls through to "invalid type: floating point
  // `1.5`, expected u32".
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<U>::max()) return fail(invalid_value(value, name));
    return static_cast<U>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    // The cast happens only after v < 0 has been ruled out, so the comparison with the unsigned
    // maximum is exact.
    if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<U>::max()) return fail(invalid_value(value, name));
    return static_cast<U>(v);
  }
  return fail(invalid_type(value, name));
}

}  // namespace

Result<std::uint32_t> read_u32(const json& value) { return read_unsigned<std::uint32_t>(value, "u32"); }
Result<std::uint64_t> read_u64(const json& value) { return read_unsigned<std::uint64_t>(value, "u64"); }

Result<bool> read_bool(const json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::string json_too_deep_text() { return "nested more than " + format_int(kJsonMaxDepth) + " levels deep"; }

namespace {

// Whether arrays and objects nest deeper than kJsonMaxDepth, counted over the text before it
// is parsed (brackets inside strings are text), so nothing deep is ever built. The library's
// parser callback could count too, but its parser with a callback is quadratic in the length
// of an array of objects.
bool nests_too_deeply(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash skips the next character, so an escaped quote in "a\"[" does not end the
      // string and the '[' is not counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // With the limit at 256, the 257th opening bracket without a matching close returns true.
        if (++depth > kJsonMaxDepth) return true;
        break;
      case ']':
      case '}':
        // A stray closing bracket never drives the depth below zero; unbalanced text is left for
        // the parser to reject.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace

json parse_json(std::string_view text, JsonFault* fault) { return parse_json(text, nullptr, fault); }

json parse_json(std::string_view text, const json::parser_callback_t& observe, JsonFault* fault) {
  JsonFault found;
  // Too-deep text never reaches the parser, so the fault carries the fixed message and byte stays
  // 0.
  if (nests_too_deeply(text)) {
    found.too_deep = true;
    found.message = json_too_deep_text();
  } else {
    try {
      return json::parse(text.begin(), text.end(), observe, /*allow_exceptions=*/true);
    } catch (const json::parse_error& e) {
      found.message = e.what();
      found.byte = e.byte;
    } catch (const json::exception& e) {
      // Other library errors carry only their message; byte stays 0.
      found.message = e.what();
    }
  }
  if (fault) *fault = std::move(found);
  // Failure is always a discarded value; the fault is written only when the caller passed one.
  return json(json::value_t::discarded);
}

std::string write_json(const ordered_json& value) {
  // Indent -1 means no newlines or indentation, ensure_ascii false writes UTF-8 as is, and the
  // replace handler substitutes U+FFFD for invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string write_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace lirvane
