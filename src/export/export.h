#pragma once
// The native export job: what the export commands offer.
//
// An export starts FFmpeg on a plan (plan.h, graph.h), is fed caption batches while it
// runs (batch.h, writer.h), reports "export-progress", and ends with finish (the partial
// output moved into place) or cancel (the partial output removed).
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/app_handle.h"
#include "base/process.h"
#include "base/result.h"
#include "export/batch.h"
#include "export/channel.h"
#include "export/exports.h"
#include "export/plan.h"
#include "export/timings.h"
#include "export/writer.h"
#include "records/records.h"

namespace lirvane::exporting {

// How FFmpeg ended, published by the monitor once FFmpeg has exited and its error output
// is read: the verdict of the export.
struct Verdict {
  std::mutex mutex;
  std::condition_variable ready_cv;
  std::optional<Result<void>> result;

  void publish(Result<void> r);
  Result<void> wait();  // blocks until published
};

}  // namespace lirvane::exporting

namespace lirvane {

// One running export, shared between the Exports map and the commands that find it.
struct ExportJob {
  ExportJob() = default;
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;
  // A job dropped without finish or cancel is cancelled: FFmpeg is stopped, the threads
  // joined and the partial output removed.
  ~ExportJob();

  std::string id;
  std::filesystem::path part_output;
  std::filesystem::path final_output;
  std::optional<std::filesystem::path> graph_file;
  std::shared_ptr<Child> ffmpeg;
  std::shared_ptr<exporting::WriterError> writer_error = std::make_shared<exporting::WriterError>();
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<exporting::Verdict> verdict = std::make_shared<exporting::Verdict>();
  std::size_t batch_limit = exporting::batch_size_limit(0, 0);  // largest inflated caption batch accepted
  std::shared_ptr<exporting::ExportTimings> timings = std::make_shared<exporting::ExportTimings>();

  std::mutex sender_mutex;
  std::optional<exporting::Sender<exporting::CaptionRecord>> frame_sender;
  std::mutex writer_mutex;
  std::optional<std::thread> writer_thread;
  std::mutex monitor_mutex;
  std::optional<std::thread> monitor_thread;
};

}  // namespace lirvane

namespace lirvane::exporting {

inline constexpr const char* kNotRunning = "This export is not running.";
inline constexpr const char* kMissingFile = "The exported file is no longer there.";

// Starts an export and answers its job id.
Result<std::string> export_stream_start(const AppHandle& app, Exports& exports, const ExportRequest& request);
// Queues one caption batch (raw body, possibly compressed) on the job named by "x-job".
Result<void> export_stream_frames(Exports& exports, bool raw_body, std::string_view body,
                                  const std::optional<std::string>& job_header,
                                  const std::optional<std::string>& encoding_header);
// Ends the caption stream, waits for FFmpeg and moves the output into place: its path.
Result<std::string> export_stream_finish(const AppHandle& app, Exports& exports, const std::string& job);
// Stops the export and removes its partial output; an unknown job is no error.
void export_stream_cancel(Exports& exports, const std::string& job);
// Cancels every running export (the window is closing).
void cancel_all_exports(Exports& exports);

// Which H.264 encoder works here: NVIDIA, else Intel, else the CPU. Never fails.
records::GpuInfo detect_gpu();
// Shows the file selected in the file manager, else opens its folder.
Result<void> reveal_export(const std::string& path);
// Opens the file with the desktop's default application for it.
Result<void> open_export(const std::string& path);

// What the export learns of its source: the common probe plus the first sound stream's
// codec and the picture's sample aspect ratio.
Result<SourceMedia> probe_source(const std::string& video_path);

}  // namespace lirvane::exporting
