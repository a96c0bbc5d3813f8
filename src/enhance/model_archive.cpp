/*
 * Supplies the voice model archive. It builds the archive's source from build settings and
 * environment overrides, finds or creates the models folder, and downloads, checks and stores the
 * archive. ensure_enhance_model keeps a process-wide table of running downloads, keyed by archive
 * path and guarded by one mutex. The first caller for a missing archive registers a shared future,
 * runs download outside the lock, removes the entry and then fulfils the promise, so waiting
 * callers receive the same outcome. download holds the whole body in memory, bounded by max_bytes,
 * compares its SHA-256 with the expected digest, and only then writes it to a uniquely named
 * temporary file that is renamed onto the archive.
 */
#include "enhance/model_archive.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/file_io.h"
#include "base/http.h"
#include "base/log.h"
#include "base/number.h"
#include "base/os_error.h"
#include "base/uuid.h"
#include "enhance/cache.h"

namespace lirvane::enhance {

namespace fs = std::filesystem;

namespace {

using Outcome = Result<fs::path>;

// The downloads in flight by archive path, shared by every caller that arrives while one runs.
struct Downloads {
  std::mutex mutex;
  std::map<fs::path, std::shared_future<Outcome>> running;
};
// A function-local static, so the table is built on first use and lasts for the whole process.
Downloads& downloads() {
  static Downloads d;
  return d;
}

// An unset variable and an empty one both yield the fallback.
std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::move(fallback);
}

// "HTTP status client error (404 Not Found) for url (...)".
std::string status_error(long status, const std::string& url) {
  // Statuses below 500 are called client errors. For example, 404 gives "client" and 503 gives
  // "server".
  const char* kind = status < 500 ? "client" : "server";
  return std::string("HTTP status ") + kind + " error (" + http::status_text(status) + ") for url (" + url + ")";
}

Outcome download(const fs::path& archive, const ProgressContext& progress, const ModelSource& source) {
  // The source is checked before any network use. A digest that is not exactly 64 characters long
  // counts as unset.
  if (source.url.empty()) return fail("The voice model could not be downloaded: no download address is set");
  if (source.sha256.size() != 64)
    return fail("The voice model could not be downloaded: no digest is set for " + source.url);

  std::string body;
  std::uint64_t announced = 0;
  // Starting at -1 means the first report comes once 1% is reached. Each later report needs 2 more
  // points, e.g. 1.2 and then 3.2 or more.
  double last_pct = -1;
  std::string refusal;  // why a handler stopped the transfer
  http::Options options;
  options.connect_timeout_ms = 20'000;
  options.max_redirects = 10;
  http::StreamHandlers handlers;
  // Returning false stops the transfer. refusal records the reason, and it is reported ahead of
  // the transfer's own error text.
  handlers.on_head = [&](const http::StreamHead& head) {
    if (head.status >= 400 && head.status <= 599) {
      refusal = "The voice model could not be downloaded: " + status_error(head.status, source.url);
      return false;
    }
    // A missing Content-Length leaves announced at 0. That turns off both the early size check
    // here and progress reporting in on_chunk.
    announced = head.content_length.value_or(0);
    if (source.max_bytes && announced > source.max_bytes) {
      refusal = "The voice model could not be downloaded: the archive is larger than " +
                format_uint(source.max_bytes) + " bytes";
      return false;
    }
    if (announced) body.reserve(announced);
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    // The size is checked on every chunk as well, since the announced length may be absent or
    // smaller than the real body.
    if (source.max_bytes && body.size() > source.max_bytes) {
      refusal = "The voice model could not be downloaded: the archive is larger than " +
                format_uint(source.max_bytes) + " bytes";
      return false;
    }
    if (announced > 0) {
      // Capped at 100 in case more bytes arrive than were announced.
      const double pct = std::min(static_cast<double>(body.size()) / static_cast<double>(announced) * 100.0, 100.0);
      if (pct - last_pct >= 2) {
        send_progress(progress, "download", pct);
        last_pct = pct;
      }
    }
    return true;
  };
  const http::StreamOutcome outcome = http::get_stream(source.url, handlers, options);
  // A handler's refusal is reported first. A missing head means no response was received. An error
  // after the head means the body stopped part way.
  if (!refusal.empty()) return fail(refusal);
  if (!outcome.head) return fail("The voice model could not be downloaded: " + outcome.error);
  if (!outcome.error.empty()) return fail("The voice model download was interrupted: " + outcome.error);

  // The digest is compared as text, so the expected value must be lower-case hex to equal
  // sha256_hex's output.
  if (sha256_hex(body) != source.sha256) return fail("The downloaded voice model is damaged. Try again.");

  // A name of its own, so two processes downloading at once never share a temporary file.
  fs::path temp = archive;
  // replace_extension swaps only the final ".gz", so "DeepFilterNet3_onnx.tar.gz" becomes
  // "DeepFilterNet3_onnx.tar.<uuid>.part".
  temp.replace_extension(uuid_v4() + ".part");
  {
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return fail(os_error_text(errno));
    const bool ok = std::fwrite(body.data(), 1, body.size(), f) == body.size();
    // errno is saved right after the write, before fclose can change it. A short write reports the
    // saved value; otherwise a failed close reports its own.
    const int err = errno;
    if (std::fclose(f) != 0 || !ok) {
      std::error_code ec;
      fs::remove(temp, ec);
      return fail(os_error_text(ok ? errno : err));
    }
  }
  if (std::rename(temp.c_str(), archive.c_str()) != 0) {
    const int err = errno;
    std::error_code ec;
    fs::remove(temp, ec);
    // If the rename fails but an archive now exists at the path, that archive is accepted and the
    // download counts as done. Otherwise the rename's error is returned.
    if (!fs::exists(archive, ec)) return fail(os_error_text(err));
  }
  log::info("lirvane::enhance", "Downloaded DeepFilterNet model to " + archive.string());
  return archive;
}

}  // namespace

// Each part falls back to its build-time value. The size limit is replaced only by a positive
// integer from the environment.
ModelSource enhance_model_source() {
  ModelSource s;
  s.url = env_or("LIRVANE_ENHANCE_MODEL_URL", LIRVANE_ENHANCE_MODEL_URL);
  s.sha256 = env_or("LIRVANE_ENHANCE_MODEL_SHA256", LIRVANE_ENHANCE_MODEL_SHA256);
  s.max_bytes = LIRVANE_ENHANCE_MODEL_MAX_BYTES;
  if (auto v = parse_int(env_or("LIRVANE_ENHANCE_MODEL_MAX_BYTES", "")); v && *v > 0)
    s.max_bytes = static_cast<std::uint64_t>(*v);
  return s;
}

Result<fs::path> enhance_models_dir(const AppHandle& app) {
  const fs::path dir = app.data_dir / "models";
  if (auto made = create_dirs(dir); !made) return fail("Failed to create models directory: " + made.error());
  return dir;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // For SHA-256, len is 32. Each byte becomes two hex digits, high nibble first, giving 64
  // characters.
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xf];
  }
  return out;
}

Result<fs::path> ensure_enhance_model(const AppHandle& app, const ProgressContext& progress,
                                      const ModelSource& source) {
  auto dir = enhance_models_dir(app);
  if (!dir) return std::move(dir).take_error();
  const fs::path archive = *dir / kModelArchiveName;

  Downloads& d = downloads();
  std::promise<Outcome> promise;
  {
    // The existence check and the table look-up share one lock. A finishing download renames the
    // archive before erasing its entry, so no window exists where neither is visible.
    std::unique_lock lock(d.mutex);
    std::error_code ec;
    if (fs::exists(archive, ec)) return archive;
    if (auto it = d.running.find(archive); it != d.running.end()) {
      std::shared_future<Outcome> running = it->second;
      // The lock is released before waiting, so the running download can take it to remove its
      // entry.
      lock.unlock();
      return running.get();
    }
    d.running.emplace(archive, promise.get_future().share());
  }
  // A fallback outcome, replaced by download's result or by the text of a caught exception.
  Outcome outcome = fail("The voice model could not be downloaded: the download ended abnormally");
  try {
    outcome = download(archive, progress, source);
  } catch (const std::exception& e) {
    outcome = fail(std::string("The voice model could not be downloaded: ") + e.what());
  }
  {
    std::lock_guard lock(d.mutex);
    // The entry is removed before the promise is set. A later caller then either finds the archive
    // on disk or starts a fresh attempt after a failure, while callers already waiting get this
    // outcome.
    d.running.erase(archive);
  }
  promise.set_value(outcome);
  return outcome;
}

}  // namespace lirvane::enhance
