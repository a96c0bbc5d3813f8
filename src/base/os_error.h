#pragma once
// The system's own error text, as users see it: strerror + " (os error N)".
#include <string>
#include <system_error>

namespace lirvane {

std::string os_error_text(int errnum);
// A std::filesystem / std::system_error code in the same form.
std::string os_error_text(const std::error_code& ec);

}  // namespace lirvane
