/*
 * Reads FFmpeg's progress output into throttled percentage reports, cuts its error output down to
 * its last few non-blank lines, and deletes files or folders an export leaves behind.
 * ProgressTracker keeps the last reported percentage between calls to feed, so one tracker must
 * see one run's lines in order; the other two functions keep no state.
 */
#include "export/monitor.h"

#include <algorithm>
#include <vector>

#include "base/number.h"
#include "base/utf8.h"

namespace lirvane::exporting {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<Progress> ProgressTracker::feed(std::string_view line) {
  if (line.size() < 12 || !(line.starts_with("out_time_us=") || line.starts_with("out_time_ms="))) return std::nullopt;
  auto v = parse_int(trim(line.substr(12)));
  if (!v) return std::nullopt;
  // Both keys are read as microseconds: with a 10-second output (total 10,000,000),
  // out_time_us=2500000 gives 25, and because last_ starts at -1 the first valid line is reported
  // even at 0.
  double percent = std::min(99.0, std::max(0.0, double(*v) / total_us_ * 100));
  if (percent - last_ < 0.5) return std::nullopt;
  last_ = percent;
  return Progress{percent, double(*v) / 1'000'000};
}

std::string tail_lines(std::string_view bytes, std::size_t n) {
  std::string text = utf8_repair(bytes);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim(line).empty()) lines.push_back(line);
  }
  std::string out;
  for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
    if (!out.empty()) out += '\n';
    out += lines[i];
  }
  return out;
}

void remove_path(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status keeps a link to a folder from being followed, so only the link itself is
  // removed.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
    std::filesystem::remove_all(path, ec);
  else
    std::filesystem::remove(path, ec);
}

}  // namespace lirvane::exporting
