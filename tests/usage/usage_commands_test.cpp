// The usage and reporting commands through the application's command table.
#include <gtest/gtest.h>

#include "support/test_app.h"
#include "support/text_files.h"
#include "telemetry/telemetry.h"
#include "usage/usage_commands.h"

namespace lirvane {
namespace {

using testing::TestApp;

TEST(UsageCommands, HistoryDaysMustBeAWholeNonNegativeCount) {
  TestApp app;
  struct Case {
    json days;
    bool ok;
    std::size_t length;
  };
  // 4294967295, the largest 32-bit unsigned count, is clamped to 400 days rather than rejected,
  // and 0 still yields one day. Fractional, negative and string counts are rejected.
  const Case cases[] = {{30.5, false, 0}, {-1, false, 0}, {"7", false, 0}, {0, true, 1}, {7, true, 7},
                        {4294967295u, true, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days.dump());
    auto out = app.call("get_usage_history", {{"days", c.days}});
    ASSERT_EQ(out.ok, c.ok) << out.error;
    if (c.ok) {
      EXPECT_EQ(out.value.size(), c.length);
      // In every accepted case the series ends with today's date.
      EXPECT_EQ(out.value.back()["date"], today_string());
    } else {
      // Only the fixed prefix naming the argument and the command is compared; the text after it
      // is left free.
      EXPECT_EQ(out.error.rfind("invalid args `days` for command `get_usage_history`: ", 0), 0u) << out.error;
    }
  }
}

TEST(UsageCommands, RecordExportNeedsItsDurationAndRecordsNothingWithout) {
  TestApp app;
  // With reporting off no usage event is queued, so the history file is the only thing a call
  // could write.
  ASSERT_TRUE(app.call("set_usage_reporting", {{"enabled", false}}).ok);
  auto missing = app.call("record_export", json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error,
            "invalid args `durationSecs` for command `record_export`: command record_export missing required key "
            "durationSecs");
  // An explicit null durationSecs is rejected like a missing one, and neither call creates the
  // history file.
  auto null = app.call("record_export", {{"durationSecs", nullptr}});
  EXPECT_FALSE(null.ok);
  EXPECT_FALSE(std::filesystem::exists(usage_history_path(app.handle())));

  auto recorded = app.call("record_export", {{"durationSecs", 90}});
  ASSERT_TRUE(recorded.ok) << recorded.error;
  EXPECT_TRUE(recorded.value.is_null());
  auto status = app.call("get_usage_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.value["videos_exported_today"], 1);
  // 90 seconds show as 90 / 60 = 1.5 minutes exported this month.
  EXPECT_EQ(status.value["minutes_exported_this_month"], 1.5);
  // The status object's first key is videos_processed_today, so its members come in a fixed order
  // rather than sorted.
  EXPECT_EQ(status.value.begin().key(), "videos_processed_today");
}

TEST(UsageCommands, RecordExportTakesOnlyTheLengthOfARealExport) {
  // Outside 0 s to a day the call is answered as usual and nothing is kept: no exported video,
  // no minutes, no usage event (reporting stays on, so an event would be queued).
  struct Case {
    double seconds;
    bool recorded;
  };
  // Accepted durations run from 0 to 86400 seconds inclusive. 86400.5 and -0.001 lie just outside,
  // and 1e300 and 1e308 are very large finite values.
  const Case cases[] = {{1e308, false}, {1e300, false}, {86400.5, false}, {-10, false},
                        {-0.001, false}, {0, true},       {90, true},      {86400, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    TestApp app;
    auto out = app.call("record_export", {{"durationSecs", c.seconds}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.value.is_null());
    EXPECT_EQ(std::filesystem::exists(usage_history_path(app.handle())), c.recorded);
    EXPECT_EQ(std::filesystem::exists(report_queue_path(app.handle())), c.recorded);
    auto status = app.call("get_usage_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value["videos_exported_today"], c.recorded ? 1 : 0);
    // Exported minutes are seconds / 60; for example, 86400 s give 1440.
    EXPECT_EQ(status.value["minutes_exported_this_month"], c.recorded ? c.seconds / 60 : 0.0);
  }
}

TEST(UsageCommands, ReportingIsOnUntilSwitchedOff) {
  TestApp app;
  auto on = app.call("get_usage_reporting");
  ASSERT_TRUE(on.ok);
  EXPECT_EQ(on.value, true);
  // Reporting is on by default, so queuing an event creates the queue file.
  ASSERT_TRUE(queue_usage_event(app.handle(), "export", 3));
  ASSERT_TRUE(std::filesystem::exists(report_queue_path(app.handle())));

  auto set = app.call("set_usage_reporting", {{"enabled", false}});
  ASSERT_TRUE(set.ok) << set.error;
  EXPECT_TRUE(set.value.is_null());
  EXPECT_EQ(app.call("get_usage_reporting").value, false);
  // Switching off through the command also deletes the queue file.
  EXPECT_FALSE(std::filesystem::exists(report_queue_path(app.handle())));

  // The string "no" is not accepted where a boolean is required.
  auto wrong = app.call("set_usage_reporting", {{"enabled", "no"}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.error.rfind("invalid args `enabled` for command `set_usage_reporting`: ", 0), 0u);
}

}  // namespace
}  // namespace lirvane

namespace lirvane {
namespace {

TEST(UsageUpdates, EachUpdateQueuesExactlyOneEventOfItsKind) {
  TestApp app;
  ASSERT_TRUE(record_transcription_usage(app.handle(), 120));
  // A negative export duration still queues one event, stored with duration 0. The events appear
  // in the order they were recorded.
  ASSERT_TRUE(record_export(app.handle(), -5));
  auto lock = lock_report_queue();
  std::vector<UsageEvent> queue = load_report_queue(app.handle());
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].kind, "transcription");
  EXPECT_EQ(queue[0].duration_secs, 120);
  EXPECT_EQ(queue[1].kind, "export");
  EXPECT_EQ(queue[1].duration_secs, 0);
  EXPECT_EQ(queue[0].day, today_string());
}

}  // namespace
}  // namespace lirvane
