#pragma once
// The outermost frame of a thread, or of a callback from C code (GLib, libsoup): an exception
// escaping there would end the whole process, so it is caught and handed back as text for the
// caller to report the way that thread reports its failures.
#include <exception>
#include <optional>
#include <string>

namespace lirvane {

// Runs `body`; nothing when it returned, else the text of the exception that escaped it.
template <typename Body>
std::optional<std::string> catch_all(Body&& body) noexcept {
  try {
    body();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown failure");
  }
}

}  // namespace lirvane
