/*
 * Keeps a JSON file of per-day usage counters. It has a strict reader that rejects a record with a
 * missing, mistyped or repeated known member, a writer, and a read-modify-write path under one
 * process-wide mutex. Loading falls back to an older single-day file and then to an empty history
 * starting today. Because updates save whatever was loaded, an unreadable history file is replaced
 * on the next update. The day list is capped at kUsageHistoryMaxDays by dropping the oldest
 * positions when a day is added.
 */
#include "usage/usage_history.h"

#include <cmath>
#include <limits>
#include <set>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/local_date.h"
#include "telemetry/telemetry.h"

namespace lirvane {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Records whose member names the strict reader checks for repeats.
enum class Frame { History, DaysArray, Day, Other };

bool is_history_member(const std::string& key) {
  return key == "version" || key == "first_use" || key == "days";
}

bool is_day_member(const std::string& key) {
  return key == "date" || key == "videos_processed" || key == "minutes_transcribed" || key == "videos_exported" ||
         key == "minutes_exported";
}

// Parses JSON text and reports whether a member of the history or of a day occurs twice
// (the JSON reader itself keeps the last value silently).
std::optional<json> parse_checking_repeats(std::string_view text) {
  // Tracks one open object or array: its role, the checked names seen so far, and the last key
  // read, which decides whether the next array is the days list.
  struct Level {
    Frame frame;
    std::set<std::string> seen;
    std::string last_key;
  };
  std::vector<Level> stack;
  bool repeated = false;
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: {
        // The outermost object is the history, and an object directly inside the days array is a
        // day. Every other object is Other and is not checked.
        Frame f = stack.empty() ? Frame::History
                  : stack.back().frame == Frame::DaysArray ? Frame::Day
                                                           : Frame::Other;
        stack.push_back({f, {}, {}});
        break;
      }
      case json::parse_event_t::array_start: {
        // An array is the days list only when it opens directly under the history right after the
        // key "days". An array nested inside that list is Other.
        Frame f = (!stack.empty() && stack.back().frame == Frame::History && stack.back().last_key == "days")
                      ? Frame::DaysArray
                      : Frame::Other;
        stack.push_back({f, {}, {}});
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case json::parse_event_t::key: {
        if (stack.empty()) break;
        Level& top = stack.back();
        top.last_key = parsed.get<std::string>();
        bool checked = (top.frame == Frame::History && is_history_member(top.last_key)) ||
                       (top.frame == Frame::Day && is_day_member(top.last_key));
        // A second insert of the same checked name within one object rejects the whole text.
        if (checked && !top.seen.insert(top.last_key).second) repeated = true;
        break;
      }
      case json::parse_event_t::value:
        break;
    }
    // Returning true keeps every element, so the callback only watches and never changes the
    // parsed value.
    return true;
  };
  json value = parse_json(text, callback);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

// Accepts only JSON integers in 0..UINT32_MAX. A float such as 3.0, a negative number or a larger
// one gives nullopt.
std::optional<std::uint32_t> member_u32(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  auto v = it->get<std::int64_t>();
  if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// A missing member gives nullopt and so rejects the day; a stored number that is not finite reads
// as 0.
std::optional<double> member_minutes(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_null()) return 0.0;  // a non-finite value written by an older build
  if (!it->is_number()) return std::nullopt;
  double v = it->get<double>();
  return std::isfinite(v) ? v : 0.0;
}

std::optional<std::string> member_string(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<UsageDay> read_day(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto date = member_string(value, "date");
  auto processed = member_u32(value, "videos_processed");
  auto transcribed = member_minutes(value, "minutes_transcribed");
  auto exported = member_u32(value, "videos_exported");
  auto exported_minutes = member_minutes(value, "minutes_exported");
  if (!date || !processed || !transcribed || !exported || !exported_minutes) return std::nullopt;
  return UsageDay{std::move(*date), *processed, *transcribed, *exported, *exported_minutes};
}

// Uses a function-local static, so there is one mutex per process, built on first use.
std::mutex& usage_history_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

ordered_json usage_day_json(const UsageDay& day) {
  ordered_json j;
  j["date"] = day.date;
  j["videos_processed"] = day.videos_processed;
  j["minutes_transcribed"] = day.minutes_transcribed;
  j["videos_exported"] = day.videos_exported;
  j["minutes_exported"] = day.minutes_exported;
  return j;
}

ordered_json usage_history_json(const UsageHistory& history) {
  ordered_json days = ordered_json::array();
  for (const UsageDay& d : history.days) days.push_back(usage_day_json(d));
  ordered_json j;
  j["version"] = history.version;
  j["first_use"] = history.first_use;
  j["days"] = std::move(days);
  return j;
}

// One bad day rejects the whole history. Unknown members are ignored, and `version` is read but
// not compared with anything.
std::optional<UsageHistory> parse_usage_history(std::string_view text) {
  auto value = parse_checking_repeats(text);
  if (!value || !value->is_object()) return std::nullopt;
  auto version = member_u32(*value, "version");
  auto first_use = member_string(*value, "first_use");
  auto days = value->find("days");
  if (!version || !first_use || days == value->end() || !days->is_array()) return std::nullopt;
  UsageHistory history{*version, std::move(*first_use), {}};
  history.days.reserve(days->size());
  for (const json& d : *days) {
    auto day = read_day(d);
    if (!day) return std::nullopt;
    history.days.push_back(std::move(*day));
  }
  return history;
}

// Reads the older single-day format with a plain parse and no repeat check. Only the date and the
// processed count carry over; the other counters stay zero.
std::optional<UsageDay> parse_legacy_daily_usage(std::string_view text) {
  json value = parse_json(text);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto date = member_string(value, "date");
  auto processed = member_u32(value, "videos_processed");
  if (!date || !processed) return std::nullopt;
  UsageDay day;
  day.date = std::move(*date);
  day.videos_processed = *processed;
  return day;
}

std::string today_string(Clock::time_point now) { return format_day(local_date(now)); }

std::string current_month(Clock::time_point now) { return format_month(local_date(now)); }

std::filesystem::path usage_history_path(const AppHandle& app) { return app.data_dir / "usage_history.json"; }

// Tries the history file, then the older daily file as a one-day history, then a fresh history
// whose first use is today. Nothing is written here.
UsageHistory load_usage_history(const AppHandle& app, Clock::time_point now) {
  if (auto text = read_file(usage_history_path(app))) {
    if (auto history = parse_usage_history(*text)) return std::move(*history);
  }
  UsageHistory history;
  if (auto text = read_file(app.data_dir / "daily_usage.json")) {
    if (auto day = parse_legacy_daily_usage(*text)) {
      history.first_use = day->date;
      history.days.push_back(std::move(*day));
      return history;
    }
  }
  history.first_use = today_string(now);
  return history;
}

Result<void> save_usage_history(const AppHandle& app, const UsageHistory& history) {
  const std::filesystem::path path = usage_history_path(app);
  // Makes the directory first so the save works when it does not exist yet; a failure there is
  // returned as is.
  if (auto made = create_dirs(path.parent_path()); !made) return made;
  return write_file_atomic(path, write_json(usage_history_json(history)));
}

// Returns the index of today's day, appending a zero day when none has that date. It returns an
// index rather than a reference because push_back may move the elements.
std::size_t today_index(UsageHistory& history, std::string_view today) {
  for (std::size_t i = 0; i < history.days.size(); ++i) {
    if (history.days[i].date == today) return i;
  }
  auto& days = history.days;
  if (days.size() >= kUsageHistoryMaxDays) {
    // Keep the newest 399 by position, so 400 remain with today.
    days.erase(days.begin(), days.begin() + static_cast<std::ptrdiff_t>(days.size() - (kUsageHistoryMaxDays - 1)));
  }
  UsageDay day;
  day.date = std::string(today);
  days.push_back(std::move(day));
  return days.size() - 1;
}

std::size_t today_index(UsageHistory& history, Clock::time_point now) {
  return today_index(history, today_string(now));
}

double duration_minutes(double duration_secs) {
  // Non-finite or non-positive durations add nothing; 90 seconds gives 1.5 minutes.
  if (!std::isfinite(duration_secs) || duration_secs <= 0) return 0;
  return duration_secs / 60;
}

// A result past the double range clamps to the largest or lowest double, so max plus max gives
// max. A NaN sum keeps `a` if it is finite, else 0.
double finite_sum(double a, double b) {
  double r = a + b;
  if (std::isfinite(r)) return r;
  if (std::isnan(r)) return std::isfinite(a) ? a : 0;
  return r > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
}

double add_minutes(double total, double duration_secs) { return finite_sum(total, duration_minutes(duration_secs)); }

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  // Unsigned addition wraps, so a result below `a` shows overflow. E.g. UINT32_MAX + 1 wraps to 0
  // and the function returns UINT32_MAX.
  std::uint32_t r = a + b;
  return r < a ? std::numeric_limits<std::uint32_t>::max() : r;
}

std::unique_lock<std::mutex> lock_usage_history() { return std::unique_lock<std::mutex>(usage_history_mutex()); }

Result<void> update_usage_history(const AppHandle& app, const std::function<void(UsageHistory&)>& change,
                                  Clock::time_point now) {
  // Holding the lock across load, change and save stops two updates in this process from losing
  // each other's counts. `change` runs under the lock and must not take it again, since std::mutex
  // is not recursive.
  auto lock = lock_usage_history();
  UsageHistory history = load_usage_history(app, now);
  change(history);
  return save_usage_history(app, history);
}

namespace {

// One more video and its minutes on today's day, in the given pair of counters.
Result<void> add_video(const AppHandle& app, std::uint32_t UsageDay::*videos, double UsageDay::*minutes,
                       double duration_secs, Clock::time_point now) {
  // The member pointers choose which counter pair of today's day grows by one video and its
  // minutes.
  return update_usage_history(
      app,
      [&](UsageHistory& history) {
        UsageDay& day = history.days[today_index(history, now)];
        day.*videos = saturating_add(day.*videos, 1);
        day.*minutes = add_minutes(day.*minutes, duration_secs);
      },
      now);
}

}  // namespace

Result<void> record_transcription_usage(const AppHandle& app, double duration_secs, Clock::time_point now) {
  Result<void> saved = add_video(app, &UsageDay::videos_processed, &UsageDay::minutes_transcribed, duration_secs, now);
  // The event is queued even when the save failed, and the save's result is returned.
  track_usage_event(app, "transcription", duration_secs);
  return saved;
}

Result<void> add_export_usage(const AppHandle& app, double duration_secs, Clock::time_point now) {
  return add_video(app, &UsageDay::videos_exported, &UsageDay::minutes_exported, duration_secs, now);
}

}  // namespace lirvane
