/*
 * Keeps a file-backed queue of usage events and posts them in batches to a reporting endpoint.
 * queue_usage_event appends under the queue lock (read the file, append, keep the newest
 * kReportQueueMax, write it back), and track_usage_event then starts a detached thread that runs
 * send_usage_report. A send holds the sender mutex throughout. It copies the oldest
 * kReportBatchMax events under the queue lock, releases that lock for the HTTP post, then locks
 * again and removes exactly the events it sent. The settings file decides whether events are
 * queued at all, and turning reporting off deletes the queue.
 */
#include "telemetry/telemetry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/json.h"
#include "base/http.h"
#include "base/local_date.h"
#include "base/os_error.h"

#ifndef LIRVANE_USAGE_REPORT_URL
#define LIRVANE_USAGE_REPORT_URL ""
#endif
#ifndef LIRVANE_APP_VERSION
#define LIRVANE_APP_VERSION "0.0.0"
#endif

namespace lirvane {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Function-local statics are built on first use with thread-safe initialisation, so the mutex is
// ready even when called during start-up from another thread.
std::mutex& report_queue_mutex() {
  static std::mutex m;
  return m;
}

// Held for a whole send, request included, so two sends never carry the same events.
std::mutex& report_sender_mutex() {
  static std::mutex m;
  return m;
}

// An entry is accepted only when all four members exist with the right JSON types. "at" must be an
// unsigned integer, so a negative or fractional value rejects the entry, and parse_report_queue
// then rejects the whole file. A duration that is not finite or not positive is kept but read as
// 0.
std::optional<UsageEvent> read_event(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto kind = value.find("kind");
  auto duration = value.find("duration_secs");
  auto at = value.find("at");
  auto day = value.find("day");
  if (kind == value.end() || !kind->is_string()) return std::nullopt;
  if (duration == value.end() || !duration->is_number()) return std::nullopt;
  if (at == value.end() || !at->is_number_unsigned()) return std::nullopt;
  if (day == value.end() || !day->is_string()) return std::nullopt;
  double d = duration->get<double>();
  return UsageEvent{kind->get<std::string>(), std::isfinite(d) && d > 0 ? d : 0.0, at->get<std::uint64_t>(),
                    day->get<std::string>()};
}

// Chosen at compile time from the predefined macros and used in os_info, for example "linux
// x86_64".
const char* architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

// The key of the device id: makes the id specific to this application, so it cannot be
// matched against the machine id other programs see.
constexpr std::string_view kDeviceIdKey = "lirvane usage report device id v1";

// Tries each path in turn and skips a file that is missing or empty. The text comes back
// untrimmed, because device_id_from_machine_id trims it.
std::string read_machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (auto text = read_file(path)) {
      if (!text->empty()) return *text;
    }
  }
  return {};
}

}  // namespace

std::filesystem::path reporting_settings_path(const AppHandle& app) { return app.data_dir / "usage_reporting.json"; }

std::filesystem::path report_queue_path(const AppHandle& app) { return app.data_dir / "usage_report_queue.json"; }

// Reporting defaults to on: a missing file, bad JSON, a non-object, or an absent or non-boolean
// "enabled" all return true, and only a stored false turns it off.
bool is_reporting_enabled(const AppHandle& app) {
  auto text = read_file(reporting_settings_path(app));
  if (!text) return true;
  json value = parse_json(*text);
  if (value.is_discarded() || !value.is_object()) return true;
  auto enabled = value.find("enabled");
  if (enabled == value.end() || !enabled->is_boolean()) return true;
  return enabled->get<bool>();
}

Result<void> set_usage_reporting(const AppHandle& app, bool enabled) {
  ordered_json settings;
  settings["enabled"] = enabled;
  const std::filesystem::path path = reporting_settings_path(app);
  // The settings are written before the queue is touched, so a failed write returns its error and
  // leaves the queue as it was.
  if (auto made = create_dirs(path.parent_path()); !made) return made;
  if (auto written = write_file_atomic(path, write_json(settings)); !written) return written;
  if (!enabled) {
    // The delete runs under the queue lock so it cannot interleave with another read-change-write
    // of the file. A removal error is ignored.
    auto lock = lock_report_queue();
    std::error_code ec;
    std::filesystem::remove(report_queue_path(app), ec);
  }
  return {};
}

// Keys are emitted in insertion order (kind, duration_secs, at, day), which are the members
// read_event requires.
ordered_json report_queue_json(const std::vector<UsageEvent>& events) {
  ordered_json out = ordered_json::array();
  for (const UsageEvent& e : events) {
    ordered_json j;
    j["kind"] = e.kind;
    j["duration_secs"] = e.duration_secs;
    j["at"] = e.at;
    j["day"] = e.day;
    out.push_back(std::move(j));
  }
  return out;
}

// All or nothing: a top level that is not an array, or any single bad entry, yields nullopt
// instead of a partial list.
std::optional<std::vector<UsageEvent>> parse_report_queue(std::string_view text) {
  json value = parse_json(text);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::vector<UsageEvent> events;
  events.reserve(value.size());
  for (const json& item : value) {
    auto event = read_event(item);
    if (!event) return std::nullopt;
    events.push_back(std::move(*event));
  }
  return events;
}

std::unique_lock<std::mutex> lock_report_queue() { return std::unique_lock<std::mutex>(report_queue_mutex()); }

// Every shown caller holds lock_report_queue around this call and the save that follows it.
std::vector<UsageEvent> load_report_queue(const AppHandle& app) {
  auto text = read_file(report_queue_path(app));
  if (!text) return {};
  auto events = parse_report_queue(*text);
  return events ? std::move(*events) : std::vector<UsageEvent>{};
}

Result<void> save_report_queue(const AppHandle& app, const std::vector<UsageEvent>& events) {
  // An empty queue removes the file instead of writing "[]". Removing a file that does not exist
  // sets no error, so this path also succeeds when there was no queue.
  if (events.empty()) {
    std::error_code ec;
    std::filesystem::remove(report_queue_path(app), ec);
    if (ec) return fail(os_error_text(ec));
    return {};
  }
  const std::filesystem::path path = report_queue_path(app);
  if (auto made = create_dirs(path.parent_path()); !made) return made;
  return write_file_atomic(path, write_json(report_queue_json(events)));
}

// A clock before 1970 clamps "at" to 0, and a NaN or negative duration becomes 0. "at" is UTC
// seconds while "day" is the local calendar date of the same instant.
UsageEvent make_usage_event(std::string_view kind, double duration_secs, std::chrono::system_clock::time_point now) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return UsageEvent{std::string(kind), std::isfinite(duration_secs) && duration_secs > 0 ? duration_secs : 0.0,
                    secs > 0 ? static_cast<std::uint64_t>(secs) : 0, format_day(local_date(now))};
}

bool queue_usage_event(const AppHandle& app, std::string_view kind, double duration_secs,
                       std::chrono::system_clock::time_point now) {
  // The enabled check reads the settings file before the queue lock is taken.
  if (!is_reporting_enabled(app)) return false;
  UsageEvent event = make_usage_event(kind, duration_secs, now);
  auto lock = lock_report_queue();
  std::vector<UsageEvent> queue = load_report_queue(app);
  queue.push_back(std::move(event));
  // With 500 events already queued, appending one gives 501, so one element is erased from the
  // front and the oldest event is dropped.
  if (queue.size() > kReportQueueMax) {
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - kReportQueueMax));
  }
  (void)save_report_queue(app, queue);  // a queue that cannot be written is dropped silently
  return true;
}

void track_usage_event(const AppHandle& app, std::string_view kind, double duration_secs) {
  if (!queue_usage_event(app, kind, duration_secs)) return;
  try {
    // The lambda captures app by value so it stays valid after the caller returns. The send's
    // outcome is discarded, and only an exception reported by catch_all is logged.
    std::thread([app] {
      if (catch_all([&] { send_usage_report(app); })) log::warn("lirvane::telemetry", "sending the usage report failed");
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the event stays queued for the next send.
  }
}

ReportEndpoint usage_report_endpoint() {
  ReportEndpoint endpoint;
  // A set variable overrides the build value even when it is empty, and an empty base makes
  // send_usage_report return NoEndpoint.
  const char* env = std::getenv("LIRVANE_USAGE_REPORT_URL");
  endpoint.base_url = env ? env : LIRVANE_USAGE_REPORT_URL;
  while (!endpoint.base_url.empty() && endpoint.base_url.back() == '/') endpoint.base_url.pop_back();
  return endpoint;
}

// Trimming keeps the trailing newline of the machine-id file out of the hash. SHA-256 gives 32
// bytes, and each byte becomes two hex digits, high nibble first (0xa7 becomes "a7"), for 64
// characters.
std::string device_id_from_machine_id(std::string_view machine_id) {
  std::string_view id = machine_id;
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.remove_suffix(1);
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.front()))) id.remove_prefix(1);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), kDeviceIdKey.data(), static_cast<int>(kDeviceIdKey.size()),
       reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest.data(), &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

ReportIdentity report_identity() {
  ReportIdentity identity;
  identity.app_version = LIRVANE_APP_VERSION;
  // The machine id is re-read and hashed on every send.
  identity.device_id = device_id_from_machine_id(read_machine_id());
  // The report carries no personal names: the fixed text for an unknown user and computer.
  identity.device_name = "User's Unknown";
  identity.os_info = std::string("linux ") + architecture();
  identity.platform = "linux";
  return identity;
}

// Plain json sorts object keys, so both the body and each event come out in ascending key order
// whatever order they are listed in.
json usage_report_body(const ReportIdentity& identity, const std::vector<UsageEvent>& batch) {
  json events = json::array();
  for (const UsageEvent& e : batch) {
    events.push_back(json{{"kind", e.kind}, {"duration_secs", e.duration_secs}, {"at", e.at}, {"day", e.day}});
  }
  return json{{"app_version", identity.app_version}, {"device_id", identity.device_id},
              {"device_name", identity.device_name}, {"events", std::move(events)},
              {"os_info", identity.os_info},         {"platform", identity.platform}};
}

ReportOutcome send_usage_report(const AppHandle& app, const ReportEndpoint& endpoint) {
  // The endpoint is checked before any lock is taken, so with no endpoint the queue is neither
  // read nor changed.
  if (endpoint.base_url.empty()) return ReportOutcome::NoEndpoint;
  // A second sender blocks here until the first has removed its events, and then loads a queue
  // that no longer holds them.
  std::lock_guard sender(report_sender_mutex());
  std::vector<UsageEvent> batch;
  {
    auto lock = lock_report_queue();
    batch = load_report_queue(app);
  }
  // Events are appended at the end, so keeping the first 100 sends the oldest ones.
  if (batch.size() > kReportBatchMax) batch.resize(kReportBatchMax);
  if (batch.empty()) return ReportOutcome::NothingQueued;

  http::Options options;
  options.timeout_ms = static_cast<long>(endpoint.timeout.count());
  auto response = http::post_json(endpoint.base_url + "/api/usage/report", usage_report_body(report_identity(), batch),
                                  options);
  // Failed means no response arrived and Refused means a non-2xx status. Both return before the
  // queue is touched, so the events stay queued for the next send.
  if (!response) return ReportOutcome::Failed;
  if (!response->success()) return ReportOutcome::Refused;

  auto lock = lock_report_queue();
  std::vector<UsageEvent> queue = load_report_queue(app);
  // Remove exactly the events that were sent: events queued during the request stay, and
  // events already pushed out of a full queue are simply not found.
  for (const UsageEvent& sent : batch) {
    // Matching uses the defaulted == over all four fields. Each sent entry removes only the first
    // equal queued entry, so two identical events queued once each are removed one per sent copy.
    auto it = std::find(queue.begin(), queue.end(), sent);
    if (it != queue.end()) queue.erase(it);
  }
  (void)save_report_queue(app, queue);
  return ReportOutcome::Sent;
}

// The endpoint is re-read from the environment on each call.
void send_usage_report(const AppHandle& app) { (void)send_usage_report(app, usage_report_endpoint()); }

void startup_report_task(AppHandle app) {
  // Runs one send, so at most kReportBatchMax events leave per start-up.
  if (is_reporting_enabled(app)) send_usage_report(app);
}

}  // namespace lirvane
