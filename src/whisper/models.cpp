/*
 * Finds, lists, deletes and downloads Whisper model files named "ggml-<name>.bin". Lookups try the
 * user models folder under the app's data folder first, which models_dir creates on demand, then a
 * resource folder beside the program. Downloads are taken only for catalogue names, and only one
 * per name at a time in this process: RunningDownload keeps a mutex-guarded set of running names.
 * Bytes stream into a ".tmp" sibling, which TemporaryFile removes on every early return. That file
 * is renamed over the final name only after the status, the ggml magic, the length and
 * check_whisper_model all pass. Progress events are emitted every kProgressStep bytes.
 */
#include "whisper/models.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>

#include "base/fd.h"
#include "base/http.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "vad/vad.h"
#include "whisper/model_file.h"

#ifndef LIRVANE_WHISPER_REPOSITORY_URL
// The environment variable of the same name, read by repository_url on each call, overrides this
// build-time default without a rebuild.
#define LIRVANE_WHISPER_REPOSITORY_URL "https://huggingface.co/ggerganov/whisper.cpp"
#endif

namespace fs = std::filesystem;

namespace lirvane::whisper {
namespace {

// "Exists": the file system can report on the path (a folder of that name counts too).
bool path_exists(const fs::path& p) {
  // With an error code nothing throws: a status that cannot be read comes back as "none", which
  // fs::exists reports as absent.
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as present here.
  return fs::exists(fs::symlink_status(p, ec));
}

// A linear scan over the six rows; the pointer refers into the constexpr catalogue and stays valid
// for the whole run.
const CatalogueRow* find_row(std::string_view name) {
  auto it = std::find_if(kModelCatalogue.begin(), kModelCatalogue.end(),
                         [&](const CatalogueRow& r) { return r.name == name; });
  // nullptr tells download_whisper_model the name is unknown, so no transfer starts for names
  // outside the catalogue.
  return it == kModelCatalogue.end() ? nullptr : &*it;
}

// Names of the downloads running in this process.
std::mutex running_mutex;
// A name is in the set from a successful RunningDownload construction until that guard's
// destruction; every access holds running_mutex.
std::set<std::string, std::less<>> running;

// Scope guard for one download: owned is true only for the guard whose insert added the name, and
// only that guard erases it again.
struct RunningDownload {
  std::string name;
  bool owned = false;
  explicit RunningDownload(std::string_view n) : name(n) {
    std::lock_guard lock(running_mutex);
    // insert(...).second is false when the name is already present, for example a second "tiny"
    // request while the first still runs.
    owned = running.insert(name).second;
  }
  ~RunningDownload() {
    // A guard that found the name already taken must leave it, or the running download would lose
    // its mark and a third request could start.
    if (!owned) return;
    std::lock_guard lock(running_mutex);
    running.erase(name);
  }
};

// Removes the temporary file unless the download completed.
struct TemporaryFile {
  // Stays empty until on_head has opened the file, so a failure before that point removes nothing.
  fs::path path;
  bool keep = false;
  ~TemporaryFile() {
    // keep is set only after the rename, and the error-code form of remove ignores a file that is
    // already gone.
    if (keep || path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// Payload of "model-download-progress"; a total of 0 means no length was announced, so progress
// stays 0.
nlohmann::ordered_json progress_payload(std::string_view model, std::uint64_t downloaded, std::uint64_t total) {
  std::uint64_t percent = 0;
  if (total > 0) {
    // downloaded * 100 / total without overflow for any size.
    const long double p = static_cast<long double>(downloaded) * 100.0L / static_cast<long double>(total);
    // Clamped to the uint32 range before the cast below; for example 262144 of 1048576 bytes gives
    // 25.
    percent = p >= 4294967295.0L ? 4294967295ULL : static_cast<std::uint64_t>(p);
  }
  nlohmann::ordered_json j;
  j["downloaded"] = downloaded;
  // The name comes from the caller and may hold invalid UTF-8, which a JSON string cannot carry.
  j["model"] = utf8_repair(model);
  j["progress"] = static_cast<std::uint32_t>(percent);
  j["total"] = total;
  return j;
}

}  // namespace

// Integer MB times 900,000 is 90 % of a decimal MB: tiny's 75 gives 67,500,000 bytes.
std::uint64_t least_model_bytes(const CatalogueRow& row) { return row.size_mb * 900'000; }

// No validation here; callers run is_usable_model_name before touching the file system with the
// result.
std::string model_file_name(std::string_view name) { return "ggml-" + std::string(name) + ".bin"; }

bool is_usable_model_name(std::string_view name) {
  // "." and ".." would point at the models folder itself or at its parent.
  if (name.empty() || name == "." || name == "..") return false;
  // A '/' would reach another folder, and a NUL would cut the C path short for the system calls.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  return true;
}

std::string repository_url() {
  const char* env = std::getenv("LIRVANE_WHISPER_REPOSITORY_URL");
  // An empty variable counts as unset.
  if (env && *env) return env;
  return LIRVANE_WHISPER_REPOSITORY_URL;
}

// For example "tiny" gives <repository>/resolve/main/ggml-tiny.bin.
std::string download_url(std::string_view name) { return repository_url() + "/resolve/main/" + model_file_name(name); }

Result<fs::path> models_dir(const AppHandle& app) {
  // Without a data folder, "models" would be resolved against the working directory, so this is
  // refused instead.
  if (app.data_dir.empty()) return fail("Failed to get app data directory: no data folder is known");
  fs::path dir = app.data_dir / "models";
  if (path_exists(dir)) return dir;
  std::error_code ec;
  // Creates any missing parent folders too; failures are reported through ec rather than thrown.
  fs::create_directories(dir, ec);
  if (ec) return fail("Failed to create models directory: " + os_error_text(ec));
  return dir;
}

std::optional<fs::path> resource_models_dir(const AppHandle& app) {
  if (app.resource_dir.empty()) return std::nullopt;
  // The two layouts are tried in this order and the first one present wins.
  for (fs::path candidate : {app.resource_dir / "binaries" / "models", app.resource_dir / "../Resources/binaries/models"})
    if (path_exists(candidate)) return candidate;
  return std::nullopt;
}

Result<fs::path> model_path(const AppHandle& app, std::string_view name) {
  auto dir = models_dir(app);
  if (!dir) return std::move(dir).take_error();
  // An unusable name skips both lookups and gets the same not-found error as a missing file.
  if (is_usable_model_name(name)) {
    const std::string file = model_file_name(name);
    if (path_exists(*dir / file)) return *dir / file;
    // The resource copy is used only when the user folder holds none, so a downloaded model takes
    // precedence over a bundled one.
    if (auto res = resource_models_dir(app); res && path_exists(*res / file)) return *res / file;
  }
  return fail("Model " + std::string(name) + " not found. Please download it first.");
}

// Returns one entry per catalogue row, installed or not, in catalogue order; the resource folder
// is looked up once for all rows.
Result<std::vector<records::ModelInfo>> get_installed_models(const AppHandle& app) {
  auto dir = models_dir(app);
  if (!dir) return std::move(dir).take_error();
  const auto res = resource_models_dir(app);
  std::vector<records::ModelInfo> out;
  for (const auto& row : kModelCatalogue) {
    records::ModelInfo info{std::string(row.name), std::string(row.display_name), row.size_mb, false, std::nullopt,
                            download_url(row.name)};
    const std::string file = model_file_name(row.name);
    std::optional<fs::path> candidate;
    if (path_exists(*dir / file)) candidate = *dir / file;
    else if (res && path_exists(*res / file)) candidate = *res / file;
    if (candidate) {
      info.is_installed = true;
      std::error_code ec;
      const auto size = fs::file_size(*candidate, ec);
      // A size that cannot be read leaves file_size_bytes empty while the model still shows as
      // installed.
      if (!ec) info.file_size_bytes = size;
    }
    out.push_back(std::move(info));
  }
  return out;
}

Result<std::string> get_models_directory(const AppHandle& app) {
  auto dir = models_dir(app);
  if (!dir) return std::move(dir).take_error();
  // The path's bytes may not be valid UTF-8, and the result is sent on as text.
  return utf8_repair(dir->string());
}

Result<std::string> delete_whisper_model(const AppHandle& app, std::string_view name) {
  auto dir = models_dir(app);
  if (!dir) return std::move(dir).take_error();
  const fs::path file = *dir / model_file_name(name);
  // An unusable name gets the same "not installed" answer as a missing file, so it never reaches
  // unlink.
  if (!is_usable_model_name(name) || !path_exists(file)) return fail("Model " + std::string(name) + " is not installed");
  // unlink removes a link itself, not its target, and refuses a folder.
  if (::unlink(file.c_str()) != 0) return fail("Failed to delete model: " + os_error_text(errno));
  return "Model " + std::string(name) + " deleted successfully";
}

Result<std::string> download_whisper_model(const AppHandle& app, std::string_view name, const DownloadLimits& limits) {
  auto dir = models_dir(app);
  if (!dir) return std::move(dir).take_error();
  const std::string display(name);
  const fs::path dest = *dir / model_file_name(name);
  // Only the user folder is checked, so a copy in the resource folder does not prevent a download.
  if (is_usable_model_name(name) && path_exists(dest)) return fail("Model " + display + " is already installed");
  const CatalogueRow* row = find_row(name);
  if (!row) return fail("Unknown model: " + display);
  // Taken after the cheap checks and held until return, so the name stays marked through the
  // transfer, the model check and the rename.
  RunningDownload guard(name);
  if (!guard.owned) return fail("Model " + display + " is already downloading");

  fs::path tmp = dest;
  // "ggml-tiny.bin" becomes "ggml-tiny.tmp" in the same folder, which keeps the final rename
  // within one file system.
  tmp.replace_extension("tmp");
  TemporaryFile temporary;
  Fd out;
  // last_event is the byte count at the most recent progress event; total stays 0 when no length
  // is announced.
  std::uint64_t total = 0, downloaded = 0, last_event = 0;
  std::string magic;        // the first four bytes, checked before anything is kept
  std::string failure;      // set by a handler that stops the transfer

  http::Options options;
  options.connect_timeout_ms = limits.connect_timeout_ms;
  options.low_speed_bytes = limits.low_speed_bytes;
  options.low_speed_seconds = limits.low_speed_seconds;

  const std::string url = download_url(name);
  http::StreamHandlers handlers;
  handlers.on_head = [&](const http::StreamHead& head) {
    // A non-2xx answer is refused before any file is created, so it leaves nothing on disk.
    if (head.status < 200 || head.status > 299) {
      failure = "Download failed with status: " + http::status_text(head.status);
      return false;
    }
    // A missing Content-Length becomes 0, which the checks after the transfer read as "unknown".
    total = head.content_length.value_or(0);
    // O_TRUNC empties a ".tmp" left behind by an earlier run instead of appending to it.
    out = Fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) {
      failure = "Failed to create file: " + os_error_text(errno);
      return false;
    }
    // Set only once the file exists, so TemporaryFile removes it on any later failure.
    temporary.path = tmp;
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    // The four magic bytes may arrive split over several chunks, for example 1 + 3 bytes. They are
    // tested as soon as the fourth arrives, before the chunk that completes them is written.
    if (magic.size() < 4) {
      magic.append(chunk.substr(0, 4 - magic.size()));
      if (magic.size() == 4 && !vad::is_ggml_magic(magic)) {
        failure = "Download error: the file is not a ggml model";
        return false;
      }
    }
    if (IoStatus st = write_all(out.get(), chunk.data(), chunk.size()); !st) {
      failure = "Write error: " + os_error_text(st.error_number);
      return false;
    }
    downloaded += chunk.size();
    // Emits once at least kProgressStep (512 KiB) has arrived since the last event; a single 2 MiB
    // chunk still yields just one event.
    if (downloaded - last_event >= kProgressStep) {
      last_event = downloaded;
      if (app.emit) app.emit("model-download-progress", progress_payload(name, downloaded, total));
    }
    return true;
  };

  http::StreamOutcome outcome = http::get_stream(url, handlers, options);
  // stopped means a handler returned false, and failure already holds its reason.
  if (outcome.stopped) return fail(std::move(failure));
  // No head means the request failed before any response arrived.
  if (!outcome.head) return fail("Download failed: " + outcome.error);
  // An error after the head means the body broke off partway.
  if (!outcome.error.empty()) return fail("Download error: " + outcome.error);
  // Catches a body shorter than four bytes, including an empty one, which never reached the magic
  // test.
  if (magic.size() < 4) return fail("Download error: the file is not a ggml model");
  // For example 900 bytes received of 1000 announced is refused.
  if (total > 0 && downloaded != total)
    return fail("Download error: received " + std::to_string(downloaded) + " of " + std::to_string(total) + " bytes");
  // Without an announced length, a connection closed early looks like a normal end.
  if (total == 0 && downloaded < least_model_bytes(*row))
    return fail("Download error: received " + std::to_string(downloaded) + " bytes, the model is about " +
                std::to_string(row->size_mb) + " MB");
  // A last event so listeners see the final count when the end fell between two steps.
  if (last_event != downloaded && app.emit) app.emit("model-download-progress", progress_payload(name, downloaded, total));

  // release() hands the descriptor over so Fd does not close it a second time; close can report
  // write errors delayed until now.
  if (::close(out.release()) != 0) return fail("Flush error: " + os_error_text(errno));
  // The structural check reads the whole file, so it runs only after the descriptor is closed.
  if (auto checked = check_whisper_model(tmp); !checked)
    return fail("Download error: the downloaded file is not a whole Whisper model: " + checked.error());
  std::error_code ec;
  // The rename replaces dest if one appeared meanwhile; within one folder it is a single step.
  fs::rename(tmp, dest, ec);
  if (ec) return fail("Failed to finalize download: " + os_error_text(ec));
  // Set after the rename, when tmp no longer exists under its old name.
  temporary.keep = true;
  return "Model " + display + " downloaded successfully";
}

}  // namespace lirvane::whisper
