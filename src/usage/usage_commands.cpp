/*
 * Builds the home screen's usage figures from the stored day-by-day history: a per-day series over
 * recent dates, and today, month and all-time totals. Both readers hold the history lock only
 * while loading, then compute from their own copy. Recording an export saves the count first and
 * then queues a usage event.
 */
#include "usage/usage_commands.h"

#include <algorithm>

#include "base/local_date.h"
#include "telemetry/telemetry.h"

namespace lirvane {

using nlohmann::ordered_json;

ordered_json usage_status_json(const UsageStatus& s) {
  ordered_json j;
  j["videos_processed_today"] = s.videos_processed_today;
  j["minutes_transcribed_today"] = s.minutes_transcribed_today;
  j["videos_exported_today"] = s.videos_exported_today;
  j["videos_processed_this_month"] = s.videos_processed_this_month;
  j["minutes_transcribed_this_month"] = s.minutes_transcribed_this_month;
  j["videos_exported_this_month"] = s.videos_exported_this_month;
  j["minutes_exported_this_month"] = s.minutes_exported_this_month;
  j["videos_processed_all_time"] = s.videos_processed_all_time;
  j["minutes_transcribed_all_time"] = s.minutes_transcribed_all_time;
  j["videos_exported_all_time"] = s.videos_exported_all_time;
  j["first_use"] = s.first_use;
  j["active_days"] = s.active_days;
  return j;
}

// Today's figures come from the first day whose date equals `today`. The month covers every day
// whose date string begins with `month`. Counts saturate and minutes go through finite_sum, so
// totals neither wrap nor become non-finite.
UsageStatus usage_status(const UsageHistory& history, std::string_view today, std::string_view month) {
  UsageStatus s;
  s.first_use = history.first_use;
  for (const UsageDay& d : history.days) {
    if (d.date == today) {
      s.videos_processed_today = d.videos_processed;
      s.minutes_transcribed_today = d.minutes_transcribed;
      s.videos_exported_today = d.videos_exported;
      break;
    }
  }
  for (const UsageDay& d : history.days) {
    if (d.date.size() >= month.size() && std::string_view(d.date).substr(0, month.size()) == month) {
      s.videos_processed_this_month = saturating_add(s.videos_processed_this_month, d.videos_processed);
      s.minutes_transcribed_this_month = finite_sum(s.minutes_transcribed_this_month, d.minutes_transcribed);
      s.videos_exported_this_month = saturating_add(s.videos_exported_this_month, d.videos_exported);
      s.minutes_exported_this_month = finite_sum(s.minutes_exported_this_month, d.minutes_exported);
    }
    s.videos_processed_all_time = saturating_add(s.videos_processed_all_time, d.videos_processed);
    s.videos_exported_all_time = saturating_add(s.videos_exported_all_time, d.videos_exported);
    s.minutes_transcribed_all_time = finite_sum(s.minutes_transcribed_all_time, d.minutes_transcribed);
    // A day is active when it has a processed or exported video; minutes alone do not count.
    if (d.videos_processed != 0 || d.videos_exported != 0) s.active_days = saturating_add(s.active_days, 1);
  }
  return s;
}

ordered_json get_usage_history(const AppHandle& app, std::uint32_t days, Clock::time_point now) {
  // Turns 0 into 1 and anything above kUsageHistoryMaxDays into that maximum.
  std::uint32_t n = std::clamp<std::uint32_t>(days, 1, kUsageHistoryMaxDays);
  UsageHistory history;
  {
    auto lock = lock_usage_history();
    history = load_usage_history(app, now);
  }
  LocalDate today = local_date(now);
  ordered_json out = ordered_json::array();
  // Counts k down so the array runs oldest first and ends with today. E.g. n = 3 gives today minus
  // 2, today minus 1, then today.
  for (int k = static_cast<int>(n) - 1; k >= 0; --k) {
    std::string date = format_day(days_before(today, k));
    auto it = std::find_if(history.days.begin(), history.days.end(),
                           [&](const UsageDay& d) { return d.date == date; });
    if (it != history.days.end()) {
      out.push_back(usage_day_json(*it));
    } else {
      // A date with no stored record is reported as a zero day carrying that date.
      UsageDay zero;
      zero.date = std::move(date);
      out.push_back(usage_day_json(zero));
    }
  }
  return out;
}

UsageStatus get_usage_status(const AppHandle& app, Clock::time_point now) {
  UsageHistory history;
  {
    auto lock = lock_usage_history();
    history = load_usage_history(app, now);
  }
  return usage_status(history, today_string(now), current_month(now));
}

Result<void> record_export(const AppHandle& app, double duration_secs, Clock::time_point now) {
  Result<void> saved = add_export_usage(app, duration_secs, now);
  track_usage_event(app, "export", duration_secs);
  return saved;
}

}  // namespace lirvane
