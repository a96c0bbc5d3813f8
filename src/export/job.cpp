// The running export: start, frame stream, monitor, finish and cancel.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <mutex>

#include "base/guard.h"
#include "base/json.h"
#include "base/log.h"
#include "base/number.h"
#include "base/os_error.h"
#include "base/uuid.h"
#include "export/export.h"
#include "export/graph.h"
#include "export/monitor.h"
#include "media/probe.h"
#include "media/tools.h"

namespace lirvane::exporting {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "lirvane::export";
constexpr std::size_t kErrorTailBytes = 64 * 1024;

// FFmpeg's major version decides how the graph file is passed; asked once per process.
const std::string& graph_option() {
  static const std::string option = [] {
    auto r = run_collect(media::sidecar_path("ffmpeg"), {"-hide_banner", "-version"});
    auto major = r ? parse_ffmpeg_major(r->out) : std::nullopt;
    return graph_file_option(major.value_or(7));
  }();
  return option;
}

void emit_progress(const AppHandle& app, const std::string& job, double percent, double current, double total) {
  if (!app.emit) return;
  ordered_json payload = records::to_json(records::ExportProgress{percent, current, total});
  payload["job"] = job;
  try {
    app.emit("export-progress", payload);
  } catch (...) {
    // A lost progress event is not worth failing the export for.
  }
}

// Reads FFmpeg's standard error to its end, keeping only the last 64 KiB. Should keeping
// fail, the rest is still read, so FFmpeg never blocks on a full pipe.
std::thread start_error_drain(Fd fd, std::shared_ptr<std::string> tail) {
  return std::thread([fd = std::move(fd), tail]() {
    char buf[8192];
    bool keep = true;
    while (true) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!keep) continue;
      keep = !catch_all([&] {
        tail->append(buf, static_cast<size_t>(n));
        if (tail->size() > 2 * kErrorTailBytes) tail->erase(0, tail->size() - kErrorTailBytes);
      });
    }
    if (tail->size() > kErrorTailBytes) tail->erase(0, tail->size() - kErrorTailBytes);
  });
}

struct MonitorInputs {
  AppHandle app;
  std::string job;
  std::optional<fs::path> graph_file;
  std::shared_ptr<Child> ffmpeg;
  std::thread error_drain;
  std::shared_ptr<std::string> error_tail;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::shared_ptr<ExportTimings> timings;
  Fd progress;
  double length = 0;
};

Result<void> run_export_monitor(MonitorInputs& in) {
  ProgressTracker tracker(in.length);
  LineReader lines(in.progress.get());
  while (auto line = lines.next()) {
    if (auto p = tracker.feed(*line)) emit_progress(in.app, in.job, p->percent, p->current_time, in.length);
  }
  in.progress.reset();
  ExitStatus status = in.ffmpeg->wait();
  in.timings->ffmpeg.add(std::chrono::steady_clock::now() - in.timings->started);
  if (in.error_drain.joinable()) in.error_drain.join();
  if (in.graph_file) {
    std::error_code ec;
    fs::remove(*in.graph_file, ec);
  }
  if (in.cancelled->load()) return fail("Export cancelled");
  if (status.success()) return {};
  return fail("FFmpeg failed:\n" + tail_lines(*in.error_tail, 8));
}

// The job's own reference under the map lock, or none.
std::shared_ptr<ExportJob> find_export_job(Exports& exports, const std::string& id) {
  std::lock_guard lock(exports.mutex);
  auto it = exports.jobs.find(id);
  return it == exports.jobs.end() ? nullptr : it->second;
}

std::shared_ptr<ExportJob> take_export_job(Exports& exports, const std::string& id) {
  std::lock_guard lock(exports.mutex);
  auto it = exports.jobs.find(id);
  if (it == exports.jobs.end()) return nullptr;
  auto job = std::move(it->second);
  exports.jobs.erase(it);
  return job;
}

void release_sender(ExportJob& job) {
  std::optional<Sender<CaptionRecord>> sender;
  {
    std::lock_guard lock(job.sender_mutex);
    sender.swap(job.frame_sender);
  }
}

std::optional<std::thread> take_thread(std::mutex& m, std::optional<std::thread>& slot) {
  std::lock_guard lock(m);
  std::optional<std::thread> t;
  t.swap(slot);
  return t;
}

void join_writer(ExportJob& job) {
  if (auto t = take_thread(job.writer_mutex, job.writer_thread); t && t->joinable()) t->join();
}

// Joins the monitor and answers FFmpeg's verdict.
Result<void> join_monitor(ExportJob& job) {
  auto t = take_thread(job.monitor_mutex, job.monitor_thread);
  if (!t) return fail("export was already finished");
  if (t->joinable()) t->join();
  return job.verdict->wait();
}

// The writer's failure as the user should see it: none when FFmpeg merely stopped taking
// frames because it finished the picture; FFmpeg's own verdict when it failed.
std::optional<std::string> writer_failure(ExportJob& job) {
  std::optional<std::string> text;
  bool stopped = false;
  {
    std::lock_guard lock(job.writer_error->mutex);
    text = job.writer_error->text;
    stopped = job.writer_error->ffmpeg_stopped;
  }
  if (!text || !stopped) return text;
  auto verdict = job.verdict->wait();
  if (verdict) return std::nullopt;
  return verdict.error();
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  auto ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  auto cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

// Media paths reach FFmpeg as inputs and as the output; a relative name such as "-y"
// must stay a file name.
ExportPlan with_safe_paths(ExportPlan plan) {
  plan.video_path = media::input_arg(plan.video_path);
  if (plan.audio_file) plan.audio_file = media::input_arg(*plan.audio_file);
  return plan;
}

// Creates `path`, a name of this job's own, and writes `text` into it; a file or a link
// already there is neither replaced nor followed.
IoStatus write_text_file(const fs::path& path, const std::string& text) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return IoStatus{errno};
  if (auto w = write_all(fd.get(), text.data(), text.size()); !w) return w;
  if (::close(fd.release()) != 0) return IoStatus{errno};
  return {};
}

// Undoes what a start created on disk before it failed.
struct StartCleanup {
  std::optional<fs::path> part_folder;
  std::optional<fs::path> graph_file;
  bool armed = true;
  ~StartCleanup() {
    if (!armed) return;
    if (graph_file) remove_path(*graph_file);
    if (part_folder) remove_path(*part_folder);
  }
};

}  // namespace

void Verdict::publish(Result<void> r) {
  {
    std::lock_guard lock(mutex);
    result = std::move(r);
  }
  ready_cv.notify_all();
}

Result<void> Verdict::wait() {
  std::unique_lock lock(mutex);
  ready_cv.wait(lock, [&] { return result.has_value(); });
  return *result;
}

Result<SourceMedia> probe_source(const std::string& video_path) {
  // One FFprobe run: its streams also hold the sound codec and the pixel shape. Without them
  // the sound is re-encoded and the pixels taken as square, which is always safe.
  auto out = media::probe_json(video_path);
  if (!out) return std::move(out).take_error();
  auto info = media::video_info_from_probe(video_path, *out);
  if (!info) return std::move(info).take_error();
  SourceMedia src;
  src.info = std::move(*info);
  json doc = parse_json(*out);
  if (!doc.is_object() || !doc["streams"].is_array()) return src;
  bool have_audio = false, have_video = false;
  for (const json& s : doc["streams"]) {
    if (!s.is_object()) continue;
    std::string type = s.value("codec_type", "");
    if (type == "audio" && !have_audio) {
      src.audio_codec = s.value("codec_name", "");
      have_audio = true;
    } else if (type == "video" && !have_video) {
      have_video = true;
      std::string sar = s.value("sample_aspect_ratio", "1:1");
      size_t colon = sar.find(':');
      if (colon == std::string::npos) continue;
      auto num = parse_int(std::string_view(sar).substr(0, colon));
      auto den = parse_int(std::string_view(sar).substr(colon + 1));
      if (num && den && *num > 0 && *den > 0 && *num < 100000 && *den < 100000) {
        src.sar_num = static_cast<std::uint32_t>(*num);
        src.sar_den = static_cast<std::uint32_t>(*den);
      }
    }
  }
  return src;
}

Result<std::string> export_stream_start(const AppHandle& app, Exports& exports, const ExportRequest& request) {
  if (request.audio_file && !request.audio_file->empty()) {
    std::error_code ec;
    auto st = fs::status(*request.audio_file, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st))
      return fail("The enhanced sound is missing. Turn Enhance voice off and on again.");
    if (auto usable = media::check_media_file(*request.audio_file); !usable) return std::move(usable).take_error();
  }
  auto timings = std::make_shared<ExportTimings>();
  std::optional<StageTimer> stage(&timings->plan);
  // The encoder probe runs while the source is probed; its answer is used only once the
  // request has passed every check.
  auto encoder = std::async(std::launch::async, [] { return detect_gpu().encoder; });
  PlanProbes probes{probe_source, [&encoder] { return encoder.get(); }};
  auto planned = plan_export(request, probes);
  if (!planned) return std::move(planned).take_error();
  ExportPlan plan = std::move(*planned);
  stage.emplace(&timings->spawn);

  std::string id = uuid_v4();
  fs::path final_output = request.output_path;
  fs::path part = part_path(final_output, plan.format, id.substr(0, 8));
  for (const fs::path& out : {final_output, part}) {
    bool overwrites = same_file(out, request.video_path) || (plan.audio_file && same_file(out, *plan.audio_file));
    if (overwrites) return fail("The export would overwrite its own source. Choose another name.");
  }
  StartCleanup cleanup;
  if (plan.format == OutputFormat::png) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(final_output, ec)))
      return fail(final_output.string() + " already exists. Choose a new folder name.");
    remove_path(part);
    fs::create_directories(part, ec);
    if (ec) return fail("Could not create " + part.string() + ": " + os_error_text(ec));
    cleanup.part_folder = part;
  }

  std::optional<std::string> graph = build_filter_graph(plan);
  std::optional<fs::path> graph_file;
  if (graph) {
    graph_file = graph_path(part, plan.format);
    cleanup.graph_file = graph_file;
    if (auto written = write_text_file(*graph_file, *graph); !written)
      return fail("Could not write the export's filter graph: " + os_error_text(written.error_number));
  }
  std::string part_arg = media::input_arg(part.string());
  auto args = build_ffmpeg_args(with_safe_paths(plan), part_arg,
                                graph_file ? std::optional<std::string>(graph_file->string()) : std::nullopt,
                                graph_option());
  if (log::enabled()) {
    std::string line = "export with " + plan.encoder + ": ffmpeg";
    for (const auto& a : args) line += " " + a;
    log::info(kLogTarget, line + " (graph: " + graph.value_or("none") + ")");
  }

  SpawnOptions options;
  options.pipe_stdin = plan.band.has_value();
  auto spawned = Child::spawn(media::sidecar_path("ffmpeg"), args, options);
  if (!spawned) return fail("FFmpeg could not start: " + spawned.error());
  auto child = std::make_shared<Child>(std::move(*spawned));
  if (!child->stdout_pipe()) return fail("Failed to capture stdout");
  if (!child->stderr_pipe()) return fail("Failed to capture stderr");
  stage.reset();
  // FFmpeg's time counts from its start.
  timings->started = std::chrono::steady_clock::now();

  auto job = std::make_shared<ExportJob>();
  job->timings = timings;
  job->id = id;
  job->part_output = part;
  job->final_output = final_output;
  job->graph_file = graph_file;
  job->ffmpeg = child;

  auto error_tail = std::make_shared<std::string>();
  std::thread drain = start_error_drain(std::move(child->stderr_pipe()), error_tail);

  if (plan.band && child->stdin_pipe()) {
    const Band band = *plan.band;
    // A band picture is often megabytes: a larger pipe lets FFmpeg take a frame in a few
    // reads instead of dozens. Failing to grow it only costs speed.
    (void)::fcntl(child->stdin_pipe().get(), F_SETPIPE_SZ, 1 << 20);
    job->batch_limit = batch_size_limit(band.w, band.h);
    auto [sender, receiver] = make_channel<CaptionRecord>(kFrameChannelCapacity);
    job->frame_sender = std::move(sender);
    job->writer_thread.emplace([receiver = std::move(receiver), input = std::move(child->stdin_pipe()), band,
                                error = job->writer_error, timings, layout = caption_pixels(plan)]() mutable {
      auto failed = catch_all([&] {
        run_frame_writer(
            std::move(receiver),
            [&input](const std::uint8_t* data, std::size_t size) { return bool(write_all(input.get(), data, size)); },
            band, error, timings.get(), layout);
      });
      if (failed) {
        std::lock_guard lock(error->mutex);
        error->text = "The caption frames could not be written: " + *failed;
        error->ffmpeg_stopped = false;
      }
      input.reset();  // tells FFmpeg the captions have ended
    });
  }

  auto monitor = std::make_shared<MonitorInputs>();
  monitor->app = app;
  monitor->job = id;
  monitor->graph_file = graph_file;
  monitor->ffmpeg = child;
  monitor->error_drain = std::move(drain);
  monitor->error_tail = error_tail;
  monitor->cancelled = job->cancelled;
  monitor->timings = timings;
  monitor->progress = std::move(child->stdout_pipe());
  monitor->length = plan.length;
  job->monitor_thread.emplace([monitor, verdict = job->verdict]() {
    // The verdict is always published: finish waits for it.
    std::optional<Result<void>> outcome;
    if (auto failed = catch_all([&] { outcome = run_export_monitor(*monitor); })) {
      outcome = fail("The export could not be watched: " + *failed);
      // Nothing watches FFmpeg any more: stop it and let its error output end.
      monitor->ffmpeg->kill();
      monitor->ffmpeg->wait();
      if (monitor->error_drain.joinable()) monitor->error_drain.join();
    }
    verdict->publish(std::move(*outcome));
  });

  // From here FFmpeg owns the partial output and the monitor the graph file.
  cleanup.armed = false;
  {
    std::lock_guard lock(exports.mutex);
    exports.jobs[id] = job;
  }
  return id;
}

Result<void> export_stream_frames(Exports& exports, bool raw_body, std::string_view body,
                                  const std::optional<std::string>& job_header,
                                  const std::optional<std::string>& encoding_header) {
  auto id = required_header(job_header, "x-job");
  if (!id) return std::move(id).take_error();
  auto job = find_export_job(exports, *id);
  if (!job) return fail(kNotRunning);
  if (auto failure = writer_failure(*job)) return fail(*failure);
  {
    // FFmpeg finished its picture and stopped taking frames: the rest are not needed.
    std::lock_guard lock(job->writer_error->mutex);
    if (job->writer_error->ffmpeg_stopped) return {};
  }
  if (!raw_body) return fail("expected raw caption frames");
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  std::optional<StageTimer> stage(&job->timings->decode);
  auto records = decode_caption_body(bytes, encoding_header, job->batch_limit);
  if (!records) return std::move(records).take_error();
  stage.emplace(&job->timings->queue);
  Sender<CaptionRecord> sender;
  {
    std::lock_guard lock(job->sender_mutex);
    if (!job->frame_sender) return fail("This export has stopped taking frames.");
    sender = *job->frame_sender;
  }
  for (CaptionRecord& r : *records) {
    if (!sender.send(std::move(r))) {
      sender.reset();
      if (auto failure = writer_failure(*job)) return fail(*failure);
      std::lock_guard lock(job->writer_error->mutex);
      if (job->writer_error->ffmpeg_stopped) return {};
      return fail(kStoppedReading);
    }
  }
  return {};
}

Result<std::string> export_stream_finish(const AppHandle& app, Exports& exports, const std::string& id) {
  auto job = take_export_job(exports, id);
  if (!job) return fail(kNotRunning);
  release_sender(*job);
  join_writer(*job);
  Result<void> outcome = join_monitor(*job);
  report_timings(*job->timings, id);
  if (outcome) {
    if (auto failure = writer_failure(*job)) outcome = fail(*failure);
  }
  if (!outcome) {
    remove_path(job->part_output);
    return std::move(outcome).take_error();
  }
  // rename replaces an existing file in one step, so the old output is never lost first.
  std::error_code ec;
  fs::rename(job->part_output, job->final_output, ec);
  if (ec) return fail("Could not save " + job->final_output.string() + ": " + os_error_text(ec));
  emit_progress(app, id, 100, 0, 0);
  return job->final_output.string();
}

namespace {

void stop_job(ExportJob& job) {
  job.cancelled->store(true);
  release_sender(job);
  if (job.ffmpeg) job.ffmpeg->kill();
  join_writer(job);
  auto t = take_thread(job.monitor_mutex, job.monitor_thread);
  if (t && t->joinable()) t->join();
  remove_path(job.part_output);
  if (job.graph_file) remove_path(*job.graph_file);
}

}  // namespace

}  // namespace lirvane::exporting

lirvane::ExportJob::~ExportJob() {
  bool running = (writer_thread && writer_thread->joinable()) || (monitor_thread && monitor_thread->joinable());
  if (running) exporting::stop_job(*this);
}

namespace lirvane::exporting {

void export_stream_cancel(Exports& exports, const std::string& id) {
  if (auto job = take_export_job(exports, id)) stop_job(*job);
}

void cancel_all_exports(Exports& exports) {
  std::vector<std::shared_ptr<ExportJob>> jobs;
  {
    std::lock_guard lock(exports.mutex);
    for (auto& [id, job] : exports.jobs) jobs.push_back(job);
    exports.jobs.clear();
  }
  // Stop every FFmpeg first so the jobs end together, then wait for each.
  for (auto& job : jobs) {
    job->cancelled->store(true);
    release_sender(*job);
    if (job->ffmpeg) job->ffmpeg->kill();
  }
  for (auto& job : jobs) stop_job(*job);
}

}  // namespace lirvane::exporting
