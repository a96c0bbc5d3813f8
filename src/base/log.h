#pragma once
// Logging facade with module targets ("lirvane::whisper", "lirvane::export"). No sink is
// installed by the application, so records are dropped; a test may install one to look at
// what was logged. Never pass an argument value such as an API key into a record.
#include <functional>
#include <string>
#include <string_view>

namespace lirvane::log {

enum class Level { error, warn, info, debug, trace };

using Sink = std::function<void(Level level, std::string_view target, std::string_view message)>;

// Replaces the sink (an empty function drops every record). Thread-safe.
void set_sink(Sink sink);
// True when a sink is installed: callers can skip building an expensive message.
bool enabled();
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::debug, target, message); }

}  // namespace lirvane::log
