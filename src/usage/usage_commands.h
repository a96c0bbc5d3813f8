#pragma once
// The usage commands of the home screen: the day-by-day series, the summed figures, and the
// record of a finished export.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"
#include "base/result.h"
#include "usage/usage_history.h"

namespace lirvane {

struct UsageStatus {
  std::uint32_t videos_processed_today = 0;
  double minutes_transcribed_today = 0;
  std::uint32_t videos_exported_today = 0;
  std::uint32_t videos_processed_this_month = 0;
  double minutes_transcribed_this_month = 0;
  std::uint32_t videos_exported_this_month = 0;
  double minutes_exported_this_month = 0;
  std::uint32_t videos_processed_all_time = 0;
  double minutes_transcribed_all_time = 0;
  std::uint32_t videos_exported_all_time = 0;
  std::string first_use;
  std::uint32_t active_days = 0;
};

nlohmann::ordered_json usage_status_json(const UsageStatus& status);

// Sums a history into the figures of `today` ("%Y-%m-%d") and `month` ("%Y-%m").
UsageStatus usage_status(const UsageHistory& history, std::string_view today, std::string_view month);

// `days` consecutive calendar days (clamped to 1..400) ending with today, oldest first: the
// stored record of each date, or a zero day. Writes nothing.
nlohmann::ordered_json get_usage_history(const AppHandle& app, std::uint32_t days, Clock::time_point now = Clock::now());

// The summed figures of the stored history; never fails and writes nothing.
UsageStatus get_usage_status(const AppHandle& app, Clock::time_point now = Clock::now());

// Adds one exported video of `duration_secs` to today and queues an "export" usage event
// (whether or not the save worked). The error is the save's system error text.
Result<void> record_export(const AppHandle& app, double duration_secs, Clock::time_point now = Clock::now());

// The lengths of a real export the command records: 0 to one day. The command ignores any
// other (nothing is recorded, and it answers null as usual, since its callers never look).
inline constexpr double kMaxExportSeconds = 24 * 60 * 60;
inline bool is_recordable_export_length(double seconds) { return seconds >= 0 && seconds <= kMaxExportSeconds; }

}  // namespace lirvane
