/*
 * Turns an export's summed stage times and counters into one JSON line and reports it to the debug
 * log and, when an environment variable names a file, appends it there. The stage sums are read
 * with relaxed loads, so a report taken while other threads still add gives a snapshot rather than
 * a settled sum.
 */
#include "export/timings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/json.h"
#include "base/log.h"

namespace lirvane::exporting {

std::string ExportTimings::to_json(const std::string& job) const {
  ordered_json j;
  j["job"] = job;
  // The total is wall time since the struct was created, not the sum of the stages, so stages that
  // overlap across threads can add up to more than it.
  j["total"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  for (auto [name, stage] : {std::pair{"plan", &plan}, {"spawn", &spawn}, {"decode", &decode}, {"queue", &queue},
                             {"idle", &idle}, {"composite", &composite}, {"pipe", &pipe}, {"ffmpeg", &ffmpeg}})
    j[name] = stage->ms();
  j["frames"] = frames.load();
  j["bytes"] = bytes.load();
  return write_json(j);
}

void report_timings(const ExportTimings& timings, const std::string& job) {
  const char* file = std::getenv("LIRVANE_EXPORT_TIMINGS");
  bool to_file = file && *file;
  // The JSON is built only when the log or the file will take it.
  if (!to_file && !log::enabled()) return;
  std::string line = timings.to_json(job);
  log::debug("lirvane::export", "export timings: " + line);
  if (!to_file) return;
  line += '\n';
  int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write of one line: lines of exports that end together never interleave.
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace lirvane::exporting
