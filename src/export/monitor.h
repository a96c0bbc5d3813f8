#pragma once
// Watching a running export: FFmpeg's progress lines, its last error lines, and removal of
// what a failed or cancelled export leaves.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lirvane::exporting {

struct Progress {
  double percent = 0;
  double current_time = 0;  // seconds of output encoded so far
};

// Turns FFmpeg's "-progress" key=value lines into reports: a report only when the
// percentage rose by at least half a point, capped at 99 until the export is finished.
class ProgressTracker {
 public:
  explicit ProgressTracker(double output_seconds)
      : total_us_(std::max(1'000'000.0 * output_seconds, 1.0)) {}
  std::optional<Progress> feed(std::string_view line);

 private:
  double total_us_;
  double last_ = -1;
};

// The last `n` non-blank lines of `bytes` (invalid UTF-8 repaired), joined by "\n".
std::string tail_lines(std::string_view bytes, std::size_t n);

// Removes a folder with everything in it, or a file. Failures are ignored.
void remove_path(const std::filesystem::path& path);

}  // namespace lirvane::exporting
