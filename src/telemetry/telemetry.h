#pragma once
// The optional usage report: one event per transcription and per export, queued in
// "usage_report_queue.json" and posted in batches of at most 100 to the reporting endpoint.
// Reporting is on unless "usage_reporting.json" says {"enabled":false}.
//
// The queue file is read and written only under `lock_report_queue`, never held during a
// request; a second, separate lock lets only one sender run at a time, and a sender removes
// from the queue exactly the events it sent, so overlapping triggers send each event once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"
#include "base/result.h"

namespace lirvane {

struct UsageEvent {
  std::string kind;  // "transcription" or "export"
  double duration_secs = 0;  // > 0, else 0
  std::uint64_t at = 0;  // seconds since 1970 (UTC)
  std::string day;  // local date, "%Y-%m-%d"

  bool operator==(const UsageEvent&) const = default;
};

inline constexpr std::size_t kReportQueueMax = 500;
inline constexpr std::size_t kReportBatchMax = 100;

std::filesystem::path reporting_settings_path(const AppHandle& app);
std::filesystem::path report_queue_path(const AppHandle& app);

// False only when "usage_reporting.json" was read and parsed and `enabled` is false.
bool is_reporting_enabled(const AppHandle& app);
// Writes {"enabled":b} atomically; turning reporting off also discards the queue. The error
// is the system's error text.
Result<void> set_usage_reporting(const AppHandle& app, bool enabled);

// Queue file: members kind, duration_secs, at, day. One bad event makes the file unreadable.
nlohmann::ordered_json report_queue_json(const std::vector<UsageEvent>& events);
std::optional<std::vector<UsageEvent>> parse_report_queue(std::string_view text);

// The lock around every read-change-write of the queue file.
std::unique_lock<std::mutex> lock_report_queue();
// Missing, unreadable or unparseable is an empty queue.
std::vector<UsageEvent> load_report_queue(const AppHandle& app);
// An empty queue deletes the file.
Result<void> save_report_queue(const AppHandle& app, const std::vector<UsageEvent>& events);

UsageEvent make_usage_event(std::string_view kind, double duration_secs, std::chrono::system_clock::time_point now);

// Appends an event (keeping the newest 500) when reporting is on; returns whether it did.
bool queue_usage_event(const AppHandle& app, std::string_view kind, double duration_secs,
                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Queues the event when reporting is on and starts a background send; never fails, never waits.
void track_usage_event(const AppHandle& app, std::string_view kind, double duration_secs);

// Where reports go. The base address is the build setting LIRVANE_USAGE_REPORT_URL (empty by
// default), overridden by the environment variable LIRVANE_USAGE_REPORT_URL when set; an empty
// base sends nothing and keeps the queue.
struct ReportEndpoint {
  std::string base_url;
  std::chrono::milliseconds timeout{15000};
};
ReportEndpoint usage_report_endpoint();

// Who is reporting: a keyed SHA-256 of the machine id (never the id itself) and fixed texts
// that carry no personal names.
struct ReportIdentity {
  std::string app_version;
  std::string device_id;
  std::string device_name;
  std::string os_info;
  std::string platform;
};
ReportIdentity report_identity();
// Lower-case hexadecimal HMAC-SHA256 of the machine id text (trimmed) under this app's key.
std::string device_id_from_machine_id(std::string_view machine_id);

// The body of one send; keys in ascending bytewise order at every level.
nlohmann::json usage_report_body(const ReportIdentity& identity, const std::vector<UsageEvent>& batch);

enum class ReportOutcome { NothingQueued, NoEndpoint, Failed, Refused, Sent };

// Sends the oldest (up to) 100 queued events once; on a 2xx answer removes exactly those events.
ReportOutcome send_usage_report(const AppHandle& app, const ReportEndpoint& endpoint);
void send_usage_report(const AppHandle& app);

// Run once at start-up on a task of its own: sends the queue when reporting is on.
void startup_report_task(AppHandle app);

}  // namespace lirvane
