#pragma once
// Sends whisper.cpp's and ggml's log lines to our logging facade (target "lirvane::whisper").

namespace lirvane::vad {

// Installs the route once; later calls do nothing. Thread-safe.
void route_engine_log();

}  // namespace lirvane::vad
