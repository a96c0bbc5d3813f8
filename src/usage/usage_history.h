#pragma once
// Per-day usage statistics kept in "usage_history.json" in the data folder: videos transcribed
// and exported and the minutes of media they covered, one record per local calendar day.
//
// Every load-change-save of the file happens under one process-wide lock, and the file is
// replaced through a temporary sibling, so two updates finishing together never lose an
// increment and a reader never sees half a file. Callers that change the history use
// `update_usage_history` (or the two updates below); `lock_usage_history` is there for code
// that must compose load, `today_index` and save by hand.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"
#include "base/result.h"

namespace lirvane {

struct UsageDay {
  std::string date;  // local date, "%Y-%m-%d"
  std::uint32_t videos_processed = 0;
  double minutes_transcribed = 0;
  std::uint32_t videos_exported = 0;
  double minutes_exported = 0;
};

struct UsageHistory {
  std::uint32_t version = 1;
  std::string first_use;  // local date of the first recorded use
  std::vector<UsageDay> days;  // in the order they were added, at most 400 after a day is added
};

inline constexpr std::size_t kUsageHistoryMaxDays = 400;

using Clock = std::chrono::system_clock;

// Members in their fixed order; a non-finite number is written as null.
nlohmann::ordered_json usage_day_json(const UsageDay& day);
nlohmann::ordered_json usage_history_json(const UsageHistory& history);

// Strict reading: every member required, a member given twice is an error, other members are
// ignored. A null minutes value reads as 0 so that one bad number never hides the whole file.
std::optional<UsageHistory> parse_usage_history(std::string_view text);
// The older "daily_usage.json": {date, videos_processed}.
std::optional<UsageDay> parse_legacy_daily_usage(std::string_view text);

std::string today_string(Clock::time_point now = Clock::now());   // local "%Y-%m-%d"
std::string current_month(Clock::time_point now = Clock::now());  // local "%Y-%m"

std::filesystem::path usage_history_path(const AppHandle& app);

// The history as stored, else the one migrated from "daily_usage.json", else an empty one
// whose `first_use` is today. Never fails and writes nothing.
UsageHistory load_usage_history(const AppHandle& app, Clock::time_point now = Clock::now());

// Writes the history compactly through a temporary file renamed over "usage_history.json".
// The error is the system's error text.
Result<void> save_usage_history(const AppHandle& app, const UsageHistory& history);

// Index of today's day in `days`, appending a zero day when today is missing; on an append the
// oldest days are dropped so that at most 400 remain.
std::size_t today_index(UsageHistory& history, Clock::time_point now = Clock::now());
std::size_t today_index(UsageHistory& history, std::string_view today);

// Minutes of media for a duration in seconds: max(d, 0) / 60, with a non-finite duration
// counting 0.
double duration_minutes(double duration_secs);
// total + minutes of `duration_secs`, kept finite.
double add_minutes(double total, double duration_secs);
// Sum of two minute totals (or counts), kept finite.
double finite_sum(double a, double b);
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b);

// The process-wide lock held around every load-change-save and every statistics read.
std::unique_lock<std::mutex> lock_usage_history();

// Under the lock: load, let `change` modify the history, save. Returns the save's outcome.
Result<void> update_usage_history(const AppHandle& app, const std::function<void(UsageHistory&)>& change,
                                  Clock::time_point now = Clock::now());

// The update after a successful transcription: +1 video and its minutes on today's day, then a
// "transcription" usage event when reporting is on. The save's error is returned for callers
// that want it; transcription ignores it.
Result<void> record_transcription_usage(const AppHandle& app, double duration_secs,
                                        Clock::time_point now = Clock::now());

// The history half of `record_export`: +1 exported video and its minutes on today's day.
Result<void> add_export_usage(const AppHandle& app, double duration_secs, Clock::time_point now = Clock::now());

}  // namespace lirvane
