/*
 * Tests the per-day usage history: how transcription and export updates rewrite the stored file,
 * how an old single-day file is migrated, when the day list is trimmed, and how the daily series
 * and the status sums are read. Tests that depend on local dates pin the process time zone with
 * ScopedTz and build instants in UTC with utc(), so each case's today is fixed. Expected files are
 * assembled with day_json, so member order and the printed form of each number are compared as
 * text. Update tests switch reporting off first, so the history file is the only thing they write.
 */
#include "usage/usage_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <thread>

#include "base/local_date.h"
#include "support/test_app.h"
#include "support/text_files.h"
#include "telemetry/telemetry.h"
#include "usage/usage_commands.h"

namespace lirvane {
namespace {

using namespace std::chrono;
using testing::read_text;
using testing::TestApp;
using testing::write_text;

// Sets the process time zone for one test and restores the previous one.
class ScopedTz {
 public:
  // TZ is remembered only if it was set; an empty old_ makes the destructor unset it.
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library re-read TZ, so local-time conversions use the new zone at once.
    tzset();
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The default of noon keeps the local date equal to the UTC date under UTC; hour and minute place
// an instant near a date boundary.
system_clock::time_point utc(int y, unsigned m, unsigned d, int hour = 12, int minute = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute};
}

std::string day_json(std::string_view date, int processed, std::string_view transcribed, int exported,
                     std::string_view exported_minutes) {
  // Minute values are passed as text, so expectations pin their printed form, such as 1.5 or 0.0.
  return std::string("{\"date\":\"") + std::string(date) + "\",\"videos_processed\":" + std::to_string(processed) +
         ",\"minutes_transcribed\":" + std::string(transcribed) + ",\"videos_exported\":" + std::to_string(exported) +
         ",\"minutes_exported\":" + std::string(exported_minutes) + "}";
}

// A history of `count` days, 2020-01-01 onwards, each with one processed video.
std::string history_of_days(int count) {
  std::string days;
  for (int i = 0; i < count; ++i) {
    if (i) days += ',';
    // days_before with a negative count steps forward, giving consecutive dates;
    // history_of_days(3) holds 2020-01-01, 2020-01-02 and 2020-01-03.
    days += day_json(format_day(days_before(LocalDate{2020, 1, 1}, -i)), 1, "0.0", 0, "0.0");
  }
  return "{\"version\":1,\"first_use\":\"2020-01-01\",\"days\":[" + days + "]}";
}

enum class Update { Transcription, Export };

struct UpdateCase {
  const char* name;
  std::optional<std::string> history;  // "usage_history.json" before the update
  std::optional<std::string> legacy;   // "daily_usage.json" before the update
  system_clock::time_point now;
  Update update;
  double duration;
  std::string expected;  // the whole file afterwards
};

TEST(UsageHistory, UpdatesTheFileAsTheTableSays) {
  // Under UTC, every utc() instant falls on the date it names.
  ScopedTz tz("UTC");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Two stored days, the start of several cases below.
  const std::string stored = "{\"version\":1,\"first_use\":\"2025-03-01\",\"days\":[" +
                             day_json("2025-03-01", 2, "3.0", 0, "0.0") + "," +
                             day_json("2025-03-05", 1, "0.5", 1, "2.0") + "]}";
  // Durations are seconds and the file stores minutes: 90 s is written as 1.5, 120 s added to 2.0
  // gives 4.0, and 6 s gives 0.1. A file that fails to parse, lacks a required member or repeats a
  // known one is treated as absent, so the update starts a fresh history dated today. A new day
  // reached after the clock moves back goes last, not in date order.
  const std::vector<UpdateCase> cases = {
      {"first use writes a fresh history", {}, {}, utc(2025, 3, 7), Update::Transcription, 90,
       "{\"version\":1,\"first_use\":\"2025-03-07\",\"days\":[" + day_json("2025-03-07", 1, "1.5", 0, "0.0") + "]}"},
      {"the old daily file is migrated", {}, R"({"date":"2025-01-02","videos_processed":3,"extra":true})",
       utc(2025, 3, 7), Update::Transcription, 30,
       "{\"version\":1,\"first_use\":\"2025-01-02\",\"days\":[" + day_json("2025-01-02", 3, "0.0", 0, "0.0") + "," +
           day_json("2025-03-07", 1, "0.5", 0, "0.0") + "]}"},
      {"a current history wins over the old file", stored, R"({"date":"2024-01-02","videos_processed":9})",
       utc(2025, 3, 5), Update::Export, 120,
       "{\"version\":1,\"first_use\":\"2025-03-01\",\"days\":[" + day_json("2025-03-01", 2, "3.0", 0, "0.0") + "," +
           day_json("2025-03-05", 1, "0.5", 2, "4.0") + "]}"},
      {"clock moved back to a stored day updates that day", stored, {}, utc(2025, 3, 1), Update::Transcription, 60,
       "{\"version\":1,\"first_use\":\"2025-03-01\",\"days\":[" + day_json("2025-03-01", 3, "4.0", 0, "0.0") + "," +
           day_json("2025-03-05", 1, "0.5", 1, "2.0") + "]}"},
      {"clock moved back to a new day appends it last", stored, {}, utc(2025, 3, 3), Update::Export, 6,
       "{\"version\":1,\"first_use\":\"2025-03-01\",\"days\":[" + day_json("2025-03-01", 2, "3.0", 0, "0.0") + "," +
           day_json("2025-03-05", 1, "0.5", 1, "2.0") + "," + day_json("2025-03-03", 0, "0.0", 1, "0.1") + "]}"},
      {"a NaN duration counts a video and no minutes", stored, {}, utc(2025, 3, 5), Update::Transcription, nan,
       "{\"version\":1,\"first_use\":\"2025-03-01\",\"days\":[" + day_json("2025-03-01", 2, "3.0", 0, "0.0") + "," +
           day_json("2025-03-05", 2, "0.5", 1, "2.0") + "]}"},
      {"an infinite duration counts no minutes", stored, {}, utc(2025, 3, 5), Update::Export, inf,
       "{\"version\":1,\"first_use\":\"2025-03-01\",\"days\":[" + day_json("2025-03-01", 2, "3.0", 0, "0.0") + "," +
           day_json("2025-03-05", 1, "0.5", 2, "2.0") + "]}"},
      {"a negative duration counts no minutes", {}, {}, utc(2025, 3, 7), Update::Export, -10,
       "{\"version\":1,\"first_use\":\"2025-03-07\",\"days\":[" + day_json("2025-03-07", 0, "0.0", 1, "0.0") + "]}"},
      {"a day without minutes_exported makes the file absent",
       R"({"version":1,"first_use":"2025-03-01","days":[{"date":"2025-03-01","videos_processed":2,"minutes_transcribed":1.0,"videos_exported":0}]})",
       {}, utc(2025, 3, 7), Update::Transcription, 60,
       "{\"version\":1,\"first_use\":\"2025-03-07\",\"days\":[" + day_json("2025-03-07", 1, "1.0", 0, "0.0") + "]}"},
      {"a member given twice makes the file absent",
       "{\"version\":1,\"first_use\":\"2025-03-01\",\"days\":[{\"date\":\"2025-03-01\",\"videos_processed\":2,"
       "\"videos_processed\":3,\"minutes_transcribed\":1.0,\"videos_exported\":0,\"minutes_exported\":0}]}",
       {}, utc(2025, 3, 7), Update::Transcription, 60,
       "{\"version\":1,\"first_use\":\"2025-03-07\",\"days\":[" + day_json("2025-03-07", 1, "1.0", 0, "0.0") + "]}"},
      {"repeated unknown members are ignored, a future version is kept, null minutes read 0",
       "{\"version\":7,\"first_use\":\"2025-03-01\",\"x\":1,\"x\":2,\"days\":[{\"date\":\"2025-03-07\","
       "\"videos_processed\":2,\"minutes_transcribed\":null,\"videos_exported\":0,\"minutes_exported\":1}]}",
       {}, utc(2025, 3, 7), Update::Transcription, 60,
       "{\"version\":7,\"first_use\":\"2025-03-01\",\"days\":[" + day_json("2025-03-07", 3, "1.0", 0, "1.0") + "]}"},
      {"text that is not JSON makes the file absent", "{\"version\":1,", {}, utc(2025, 3, 7), Update::Export, 60,
       "{\"version\":1,\"first_use\":\"2025-03-07\",\"days\":[" + day_json("2025-03-07", 0, "0.0", 1, "1.0") + "]}"},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    AppHandle app = t.handle();
    // Reporting off, so updates queue no usage events.
    ASSERT_TRUE(set_usage_reporting(app, false));
    if (c.history) write_text(usage_history_path(app), *c.history);
    if (c.legacy) write_text(app.data_dir / "daily_usage.json", *c.legacy);
    Result<void> saved = c.update == Update::Transcription ? record_transcription_usage(app, c.duration, c.now)
                                                           : record_export(app, c.duration, c.now);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_text(usage_history_path(app)), c.expected);
    if (c.legacy) {
      EXPECT_EQ(read_text(app.data_dir / "daily_usage.json"), *c.legacy);  // never rewritten
    }
  }
}

TEST(UsageHistory, KeepsTheNewest400DaysOnlyWhenADayIsAppended) {
  ScopedTz tz("UTC");
  struct Case {
    int stored;
    system_clock::time_point now;
    std::size_t expected_days;
    std::string expected_first;
  };
  // The generated days run from 2020-01-01; 2020-01-10 is stored in every case.
  const Case cases[] = {
      {400, utc(2025, 1, 1), 400, "2020-01-02"},  // a new day pushes out the oldest
      {399, utc(2025, 1, 1), 400, "2020-01-01"},  // room for one more
      {450, utc(2020, 1, 10), 450, "2020-01-01"},  // updating a stored day trims nothing
      {450, utc(2025, 1, 1), 400, "2020-02-21"},  // 51 oldest removed on an append
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TestApp t;
    AppHandle app = t.handle();
    write_text(usage_history_path(app), history_of_days(c.stored));
    UsageHistory history = load_usage_history(app, c.now);
    // Loading keeps every stored day, even above 400; trimming happens only in today_index.
    ASSERT_EQ(history.days.size(), static_cast<std::size_t>(c.stored));
    // today_index may append today and then drop the oldest days beyond 400. With 450 stored, the
    // append makes 451 and removes 51, so the first day becomes 2020-01-01 plus 51 days,
    // 2020-02-21. i is today's position after that.
    std::size_t i = today_index(history, c.now);
    EXPECT_EQ(history.days.size(), c.expected_days);
    EXPECT_EQ(history.days.front().date, c.expected_first);
    EXPECT_EQ(history.days[i].date, today_string(c.now));
  }
}

TEST(UsageHistory, LoadingWritesNothing) {
  TestApp t;
  AppHandle app = t.handle();
  write_text(app.data_dir / "daily_usage.json", R"({"date":"2025-01-02","videos_processed":3})");
  // The legacy daily file is read in memory, supplying first_use and the single day, but no
  // history file is written.
  UsageHistory history = load_usage_history(app, utc(2025, 3, 7));
  EXPECT_EQ(history.first_use, "2025-01-02");
  ASSERT_EQ(history.days.size(), 1u);
  EXPECT_EQ(history.days[0].videos_processed, 3u);
  EXPECT_FALSE(std::filesystem::exists(usage_history_path(app)));
}

TEST(UsageHistory, ASaveThatCannotReplaceTheFileKeepsTheOldOneAndNamesTheCause) {
  TestApp t;
  AppHandle app = t.handle();
  std::filesystem::create_directories(usage_history_path(app));  // a folder where the file should be
  UsageHistory history;
  history.first_use = "2025-03-07";
  Result<void> saved = save_usage_history(app, history);
  ASSERT_FALSE(saved);
  // The expected error is the operating system's message for the failed replace.
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(app.data_dir)) {
    // The only entry left is the directory occupying the history path.
    EXPECT_EQ(entry.path().filename(), "usage_history.json");
  }
}

TEST(UsageHistory, ConcurrentUpdatesKeepEveryIncrement) {
  TestApp t;
  AppHandle app = t.handle();
  ASSERT_TRUE(set_usage_reporting(app, false));
  // Four even threads each record 40 transcriptions of 60 s, and four odd threads each record 40
  // exports of 30 s. Today must end with 160 processed, 160 minutes transcribed, 160 exported and
  // 80 minutes exported; any lost concurrent update would show as a smaller count.
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (t % 2 == 0) {
          EXPECT_TRUE(record_transcription_usage(app, 60));
        } else {
          EXPECT_TRUE(record_export(app, 30));
        }
        if (i % 8 == 0) (void)get_usage_status(app);  // readers interleave with writers
      }
    });
  }
  for (auto& th : threads) th.join();
  UsageStatus status = get_usage_status(app);
  EXPECT_EQ(status.videos_processed_today, kThreads / 2 * kEach);
  EXPECT_DOUBLE_EQ(status.minutes_transcribed_today, kThreads / 2 * kEach * 1.0);
  EXPECT_EQ(status.videos_exported_today, kThreads / 2 * kEach);
  EXPECT_DOUBLE_EQ(status.minutes_exported_this_month, kThreads / 2 * kEach * 0.5);
}

struct WindowCase {
  const char* name;
  const char* tz;
  system_clock::time_point now;
  std::vector<std::string> dates;
};

TEST(UsageHistory, TheDailySeriesFollowsCalendarDaysAcrossDaylightSaving) {
  // Stepping back in 24-hour periods would skip or repeat a date across a clock change, so each
  // case expects three consecutive calendar dates. In the New York case, 02:00 UTC on 10 March
  // 2025 is 22:00 on 9 March local time, so today is the 9th.
  const std::vector<WindowCase> cases = {
      // 00:30 BST on the first day of summer time: 24 hours earlier is still 29 March.
      {"spring forward", "Europe/London", utc(2025, 3, 30, 23, 30), {"2025-03-29", "2025-03-30", "2025-03-31"}},
      // 23:30 GMT on the day summer time ends: 24 hours earlier is still 26 October.
      {"fall back", "Europe/London", utc(2025, 10, 26, 23, 30), {"2025-10-24", "2025-10-25", "2025-10-26"}},
      {"the local date, not the UTC one", "America/New_York", utc(2025, 3, 10, 2, 0),
       {"2025-03-07", "2025-03-08", "2025-03-09"}},
      {"over a month end", "UTC", utc(2024, 3, 1), {"2024-02-28", "2024-02-29", "2024-03-01"}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTz tz(c.tz);
    TestApp t;
    AppHandle app = t.handle();
    // One stored day inside the window, one outside it.
    write_text(usage_history_path(app), "{\"version\":1,\"first_use\":\"2020-01-01\",\"days\":[" +
                                            day_json("2020-01-01", 9, "9.0", 9, "9.0") + "," +
                                            day_json(c.dates[1], 2, "1.25", 1, "0.5") + "]}");
    // The 2020-01-01 day lies outside the three-day window and is left out, while dates with no
    // record appear as all-zero days.
    nlohmann::ordered_json series = get_usage_history(app, 3, c.now);
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    expected.push_back(nlohmann::ordered_json::parse(day_json(c.dates[0], 0, "0.0", 0, "0.0")));
    expected.push_back(nlohmann::ordered_json::parse(day_json(c.dates[1], 2, "1.25", 1, "0.5")));
    expected.push_back(nlohmann::ordered_json::parse(day_json(c.dates[2], 0, "0.0", 0, "0.0")));
    EXPECT_EQ(series.dump(), expected.dump());
  }
}

TEST(UsageHistory, TheDailySeriesLengthIsClampedTo1Through400) {
  ScopedTz tz("UTC");
  TestApp t;
  AppHandle app = t.handle();
  const auto now = utc(2025, 3, 7);
  struct Case {
    std::uint32_t asked;
    std::size_t length;
    const char* first;
  };
  // 400 days ending 2025-03-07 start on 2024-02-02, because the span includes 29 February 2024. A
  // request for 0 days is raised to 1, and 1000 is lowered to 400.
  for (const Case& c : {Case{0, 1, "2025-03-07"}, Case{1, 1, "2025-03-07"}, Case{400, 400, "2024-02-02"},
                        Case{1000, 400, "2024-02-02"}}) {
    SCOPED_TRACE(c.asked);
    nlohmann::ordered_json series = get_usage_history(app, c.asked, now);
    ASSERT_EQ(series.size(), c.length);
    EXPECT_EQ(series.front()["date"], c.first);
    EXPECT_EQ(series.back()["date"], "2025-03-07");
  }
  EXPECT_TRUE(std::filesystem::is_empty(app.data_dir));  // reading created nothing
}

TEST(UsageStatus, SumsTodayTheMonthAndAllTime) {
  ScopedTz tz("UTC");
  TestApp t;
  AppHandle app = t.handle();
  // Today is 2025-04-01. By the expected sums, 2025-03-31 counts only in all time, while the
  // 2025-04-01 entry and the 2025-04-0 entry count in the month, and active_days is 2 for the
  // three stored entries.
  write_text(usage_history_path(app), "{\"version\":1,\"first_use\":\"2025-03-31\",\"days\":[" +
                                          day_json("2025-03-31", 2, "0.0", 0, "0.0") + "," +
                                          day_json("2025-04-01", 0, "0.0", 1, "1.5") + "," +
                                          day_json("2025-04-0", 0, "7.0", 0, "0.0") + "]}");
  EXPECT_EQ(usage_status_json(get_usage_status(app, utc(2025, 4, 1))).dump(),
            "{\"videos_processed_today\":0,\"minutes_transcribed_today\":0.0,\"videos_exported_today\":1,"
            "\"videos_processed_this_month\":0,\"minutes_transcribed_this_month\":7.0,"
            "\"videos_exported_this_month\":1,\"minutes_exported_this_month\":1.5,"
            "\"videos_processed_all_time\":2,\"minutes_transcribed_all_time\":7.0,"
            "\"videos_exported_all_time\":1,\"first_use\":\"2025-03-31\",\"active_days\":2}");
}

TEST(UsageStatus, FirstStartGivesZerosAndCreatesNothing) {
  ScopedTz tz("UTC");
  TestApp t;
  AppHandle app = t.handle();
  // With nothing stored, first_use falls back to today's date and every count is zero.
  UsageStatus s = get_usage_status(app, utc(2025, 4, 1));
  EXPECT_EQ(usage_status_json(s).dump(),
            "{\"videos_processed_today\":0,\"minutes_transcribed_today\":0.0,\"videos_exported_today\":0,"
            "\"videos_processed_this_month\":0,\"minutes_transcribed_this_month\":0.0,"
            "\"videos_exported_this_month\":0,\"minutes_exported_this_month\":0.0,"
            "\"videos_processed_all_time\":0,\"minutes_transcribed_all_time\":0.0,"
            "\"videos_exported_all_time\":0,\"first_use\":\"2025-04-01\",\"active_days\":0}");
  EXPECT_TRUE(std::filesystem::is_empty(app.data_dir));
}

TEST(UsageStatus, HugeStoredMinutesSumToAFiniteNumber) {
  UsageHistory history;
  history.first_use = "2025-04-01";
  const double big = std::numeric_limits<double>::max();
  history.days = {{"2025-04-01", 1, big, 0, big}, {"2025-04-02", 1, big, 0, big}};
  // Adding two copies of the largest double would overflow to infinity; the sums must stay finite
  // instead.
  UsageStatus s = usage_status(history, "2025-04-02", "2025-04");
  EXPECT_TRUE(std::isfinite(s.minutes_transcribed_all_time));
  EXPECT_TRUE(std::isfinite(s.minutes_exported_this_month));
  // The history with such values still saves and reads back.
  auto back = parse_usage_history(usage_history_json(history).dump());
  ASSERT_TRUE(back);
  // The extreme value reads back exactly, not rounded.
  EXPECT_EQ(back->days[1].minutes_exported, big);
}

TEST(RecordExport, AFailedSaveIsReportedAndTheEventStillQueued) {
  ScopedTz tz("UTC");
  TestApp t;
  AppHandle app = t.handle();
  std::filesystem::create_directories(usage_history_path(app));
  // The history save fails because a directory holds its path. Even so, the export event is found
  // in the queue after the call returns the error.
  Result<void> r = record_export(app, 90, utc(2025, 4, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  auto lock = lock_report_queue();
  std::vector<UsageEvent> queue = load_report_queue(app);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].kind, "export");
  EXPECT_EQ(queue[0].duration_secs, 90);
}

}  // namespace
}  // namespace lirvane
