#include "base/os_error.h"

#include <cstring>

#include "base/number.h"

namespace lirvane {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r: returns a pointer to the text (buf or a static string); thread-safe.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + format_int(errnum) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace lirvane
