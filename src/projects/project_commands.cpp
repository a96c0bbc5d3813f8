#include "projects/project_commands.h"

#include <sys/stat.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/number.h"
#include "base/os_error.h"
#include "base/process.h"
#include "base/utf8.h"
#include "desktop/open.h"

namespace lirvane {

using nlohmann::json;

namespace {

// Reads the whole number that starts at `at` in `text`.
std::optional<unsigned long> number_at(std::string_view text, std::size_t at) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Line and column (both from 1) of the byte before `offset`, for readers that give no position.
std::pair<unsigned long, unsigned long> position_of(std::string_view text, std::size_t offset) {
  unsigned long line = 1, column = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return {line, column};
}

std::string trim(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

// Captures of one project run one after another; captures of different projects do not wait.
class CaptureLocks {
 public:
  class Guard {
   public:
    Guard(CaptureLocks& locks, std::string id) : locks_(locks), id_(std::move(id)) {
      std::unique_lock lock(locks_.mutex_);
      locks_.released_.wait(lock, [&] { return !locks_.busy_.count(id_); });
      locks_.busy_.insert(id_);
    }
    ~Guard() {
      {
        std::lock_guard lock(locks_.mutex_);
        locks_.busy_.erase(id_);
      }
      locks_.released_.notify_all();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    CaptureLocks& locks_;
    std::string id_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> busy_;
};

CaptureLocks& capture_locks() {
  static CaptureLocks locks;
  return locks;
}

bool non_empty_file(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Removes a temporary file on every path that does not move it into place.
struct TempFile {
  std::filesystem::path path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

std::string json_fault_text(std::string_view text, const JsonFault& fault) {
  if (fault.too_deep) return fault.message;
  // nlohmann's text: "[json.exception.parse_error.101] parse error at line L, column C: message".
  std::string_view what = fault.message;
  std::string message(what);
  std::optional<unsigned long> line, column;
  if (auto at = what.find(" at line "); at != std::string_view::npos) {
    line = number_at(what, at + 9);
    if (auto col = what.find(", column ", at); col != std::string_view::npos) column = number_at(what, col + 9);
    if (auto colon = what.find(": ", at); colon != std::string_view::npos) message = what.substr(colon + 2);
  }
  if (!line || !column) {
    auto [l, c] = position_of(text, fault.byte);
    line = l;
    column = c;
  }
  return message + " at line " + format_uint(*line) + " column " + format_uint(*column);
}

Result<json> read_project(const AppHandle& app, std::string_view id) {
  auto dir = project_dir(app, id);
  if (!dir) return std::move(dir).take_error();
  remove_stale_temp_files(*dir);
  auto text = read_file(*dir / "project.json");
  if (!text) return fail("This project's file is missing");
  JsonFault fault;
  json value = parse_json(*text, &fault);
  if (value.is_discarded()) return fail("This project's file is damaged: " + json_fault_text(*text, fault));
  return value;
}

Result<void> write_project(const AppHandle& app, std::string_view id, const json& meta, const json& data) {
  auto dir = project_dir(app, id);
  if (!dir) return std::move(dir).take_error();
  auto data_text = pretty_json(data);
  auto meta_text = pretty_json(meta);
  for (const auto* text : {&data_text, &meta_text})
    if (!*text) return fail("This project cannot be saved: it is " + text->error() + ".");
  if (auto made = create_dirs(*dir); !made) return fail("Could not create the project folder: " + made.error());
  remove_stale_temp_files(*dir);
  const std::filesystem::path document = *dir / "project.json";
  const std::filesystem::path summary = *dir / "meta.json";
  auto failed = [](const std::filesystem::path& path, const std::string& why) {
    return fail("Could not save " + path_text(path) + ": " + why);
  };
  auto lock = lock_project_folder(*dir);
  if (!lock) return failed(document, lock.error());
  // Both files are complete on disk, stamped with one time, before either is moved into place:
  // a stop between the two renames leaves a summary older than its document, and the list then
  // rebuilds the summary from the document.
  const struct timespec stamp = save_time(*dir);
  auto new_document = prepare_file_atomic(document, *data_text, &stamp);
  if (!new_document) return failed(document, new_document.error());
  auto new_summary = prepare_file_atomic(summary, *meta_text, &stamp);
  if (auto moved = new_document->commit(); !moved) return failed(document, moved.error());
  if (!new_summary) return failed(summary, new_summary.error());
  if (auto moved = new_summary->commit(); !moved) return failed(summary, moved.error());
  return {};
}

Result<void> delete_project(const AppHandle& app, std::string_view id) {
  auto dir = project_dir(app, id);
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  auto status = std::filesystem::symlink_status(*dir, ec);
  if (ec || !std::filesystem::exists(status)) return {};  // nothing there: deleting a missing project succeeds
  // remove_all looks at each entry without following links, so a link inside the folder
  // (or the folder being a link) is removed itself and its target is left alone.
  std::filesystem::remove_all(*dir, ec);
  if (ec) return fail("Could not delete the project: " + os_error_text(ec));
  return {};
}

Result<void> copy_project_thumbnail(const AppHandle& app, std::string_view from_id, std::string_view to_id) {
  auto from = project_dir(app, from_id);
  if (!from) return std::move(from).take_error();
  const std::filesystem::path source = *from / "thumb.jpg";
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return {};
  auto to = project_dir(app, to_id);
  if (!to) return std::move(to).take_error();
  if (auto made = create_dirs(*to); !made) return made;
  remove_stale_temp_files(*to);
  auto lock = lock_project_folder(*to);
  if (!lock) return fail("Could not copy the thumbnail: " + lock.error());
  const std::filesystem::path target = *to / "thumb.jpg";
  TempFile temp{temp_sibling(target)};
  std::error_code ec;
  std::filesystem::copy_file(source, temp.path, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) std::filesystem::rename(temp.path, target, ec);
  if (ec) return fail("Could not copy the thumbnail: " + os_error_text(ec));
  temp.path.clear();
  return {};
}

std::vector<std::string> thumbnail_command(double time_secs, const std::string& source, const std::string& output) {
  double t = time_secs > 0 ? time_secs : 0;  // NaN also seeks to 0
  return {"-hide_banner", "-loglevel", "error", "-ss", format_fixed(t, 3), "-i", source, "-frames:v", "1",
          "-vf", "scale=w=480:h=270:force_original_aspect_ratio=decrease", "-q:v", "4", "-y", output};
}

Result<std::string> capture_project_thumbnail(const AppHandle& app, std::string_view id, const std::string& video_path,
                                              double time_secs, const media::Tools& tools) {
  auto dir = project_dir(app, id);
  if (!dir) return std::move(dir).take_error();
  if (auto made = create_dirs(*dir); !made) return std::move(made).take_error();
  const std::filesystem::path output = *dir / "thumb.jpg";
  struct stat st;
  if (::stat(video_path.c_str(), &st) != 0) return fail("The source video is no longer at that path");
  if (auto usable = media::check_media_file(video_path); !usable) return std::move(usable).take_error();

  CaptureLocks::Guard guard(capture_locks(), std::string(id));
  remove_stale_temp_files(*dir);
  auto lock = lock_project_folder(*dir);
  if (!lock) return fail("Could not save " + path_text(output) + ": " + lock.error());
  // FFmpeg picks the image writer from the extension, so the temporary name ends in ".jpg".
  TempFile temp{temp_sibling(output, ".jpg")};
  const std::string source = media::input_arg(video_path);
  std::string last_error;
  for (double t : {time_secs, 0.0}) {
    auto run = run_collect_within(tools.ffmpeg, thumbnail_command(t, source, media::input_arg(temp.path.string())),
                                  tools.probe_limit);
    if (!run) return fail("Failed to run ffmpeg: " + run.error());
    // Another attempt would wait as long again. The temporary file goes with `temp`, the
    // capture lock and the folder lock with their guards, on this path as on every other.
    if (run->timed_out) return fail("Could not read a frame: " + media::time_limit_error("FFmpeg", tools.probe_limit));
    if (run->success() && non_empty_file(temp.path)) {
      std::error_code ec;
      std::filesystem::rename(temp.path, output, ec);
      if (ec) return fail("Could not save " + path_text(output) + ": " + os_error_text(ec));
      temp.path.clear();
      return path_text(output);
    }
    ::unlink(temp.path.c_str());  // a partial still from this attempt never survives
    last_error = run->err;
  }
  return fail("Could not read a frame: " + trim(utf8_repair(last_error)));
}

Result<void> reveal_projects_dir(const AppHandle& app) {
  const std::filesystem::path dir = projects_dir(app);
  if (auto made = create_dirs(dir); !made) return made;
  if (auto opened = desktop::open_with_default_app(dir); !opened) {
    return fail("Could not open the folder: " + opened.error());
  }
  return {};
}

}  // namespace lirvane
