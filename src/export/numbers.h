#pragma once
// Number forms of filter graphs and command lines. Never locale-dependent.
#include <charconv>
#include <string>

#include "base/number.h"

namespace lirvane::exporting {

// The shortest digits that read back as the same double, in plain decimal notation (no
// exponent, no fraction part when whole): 30 -> "30", 29.97 -> "29.97".
inline std::string format_shortest(double value) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return format_double(value);
  return std::string(buf, r.ptr);
}

}  // namespace lirvane::exporting
