/*
 * Installs, once per process, a callback that relays whisper.cpp's log lines to the application
 * log under its own target, with line ends trimmed and engine levels translated to ours.
 */
#include "vad/engine_log.h"

#include <mutex>
#include <string_view>

#include <whisper.h>

#include "base/log.h"

namespace lirvane::vad {
namespace {

// Returns early when logging is off; any level other than error, warn and info, including debug,
// is logged as debug.
void forward(ggml_log_level level, const char* text, void*) {
  if (!text || !log::enabled()) return;
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return;
  log::Level ours = log::Level::debug;
  switch (level) {
    case GGML_LOG_LEVEL_ERROR: ours = log::Level::error; break;
    case GGML_LOG_LEVEL_WARN: ours = log::Level::warn; break;
    case GGML_LOG_LEVEL_INFO: ours = log::Level::info; break;
    default: ours = log::Level::debug; break;
  }
  log::write(ours, "lirvane::whisper", line);
}

}  // namespace

void route_engine_log() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(forward, nullptr); });
}

}  // namespace lirvane::vad
