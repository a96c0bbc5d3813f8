#pragma once
// Where an export's time goes on the native side: each stage adds the time it spent, from
// whichever thread runs it, and the finished job reports the sums (see report_timings).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace lirvane::exporting {

// Microseconds summed over every call of one stage.
class StageTime {
 public:
  void add(std::chrono::steady_clock::duration d) {
    us_.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(d).count(), std::memory_order_relaxed);
  }
  double ms() const { return double(us_.load(std::memory_order_relaxed)) / 1000.0; }

 private:
  std::atomic<std::int64_t> us_{0};
};

// Adds the time from its creation to its end to a stage (nothing when the stage is null).
class StageTimer {
 public:
  explicit StageTimer(StageTime* stage) : stage_(stage), started_(std::chrono::steady_clock::now()) {}
  ~StageTimer() {
    if (stage_) stage_->add(std::chrono::steady_clock::now() - started_);
  }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  StageTime* stage_;
  std::chrono::steady_clock::time_point started_;
};

struct ExportTimings {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  StageTime plan;       // checks and probes of the start
  StageTime spawn;      // graph file and FFmpeg's start
  StageTime decode;     // inflating and parsing caption batches
  StageTime queue;      // batches waiting for room in the frame channel
  StageTime idle;       // the frame writer waiting for records
  StageTime composite;  // the frame writer drawing patches into its picture
  StageTime pipe;       // the frame writer writing pictures to FFmpeg
  StageTime ffmpeg;     // FFmpeg's start to its exit
  std::atomic<std::int64_t> frames{0};
  std::atomic<std::int64_t> bytes{0};

  // One JSON object of the sums in milliseconds, with the frames and bytes written.
  std::string to_json(const std::string& job) const;
};

// Logs the timings at debug level and, when LIRVANE_EXPORT_TIMINGS names a file, appends
// them to it as one line (the export benchmark reads them there).
void report_timings(const ExportTimings& timings, const std::string& job);

}  // namespace lirvane::exporting
