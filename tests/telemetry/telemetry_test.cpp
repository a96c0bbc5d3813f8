/*
 * Exercises usage reporting: the settings file that switches it on or off, the on-disk queue of
 * usage events, and the sends that post the oldest queued events to a report endpoint and drop
 * them only on success. Each test builds a fresh TestApp, so its settings and queue files start
 * absent. A FakeHttpServer stands in for the service and records each request for inspection.
 * Helpers that read or write the queue directly hold lock_report_queue around the load or save.
 * Tests that replace the built-in endpoint set LIRVANE_USAGE_REPORT_URL and unset it once the send
 * has run.
 */
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>

#include "config/app_config.h"
#include "support/fake_http_server.h"
#include "support/test_app.h"
#include "support/text_files.h"

namespace lirvane {
namespace {

using namespace std::chrono;
using test::FakeHttpServer;
using testing::read_text;
using test::RecordedRequest;
using test::Reply;
using testing::TestApp;
using testing::write_text;

// Events with distinct times 1, 2, 3, ... so each can be told apart.
std::vector<UsageEvent> numbered_events(std::size_t count, std::uint64_t first = 1) {
  // Even indexes get kind transcription and odd ones export, with duration 1.5 × index. For count
  // 3 and first 1 this gives (transcription, 0, 1), (export, 1.5, 2) and (transcription, 3.0, 3),
  // all on the same day.
  std::vector<UsageEvent> events;
  for (std::size_t i = 0; i < count; ++i) {
    events.push_back({i % 2 ? "export" : "transcription", 1.5 * static_cast<double>(i), first + i, "2025-04-01"});
  }
  return events;
}

// Reduces events to their times, so a whole queue can be compared against a range() in one
// expectation.
std::vector<std::uint64_t> times_of(const std::vector<UsageEvent>& events) {
  std::vector<std::uint64_t> out;
  for (const auto& e : events) out.push_back(e.at);
  return out;
}

// Inclusive at both ends: range(101, 250) holds 150 values. The result is empty when first exceeds
// last.
std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t v = first; v <= last; ++v) out.push_back(v);
  return out;
}

// The lock object lives until the function returns, so it covers the whole load.
std::vector<UsageEvent> queue_of(const AppHandle& app) {
  auto lock = lock_report_queue();
  return load_report_queue(app);
}

// ASSERT_TRUE in a void helper only returns from this helper on failure. The calling test carries
// on, so a failed save also shows up as a later mismatch.
void store_queue(const AppHandle& app, const std::vector<UsageEvent>& events) {
  auto lock = lock_report_queue();
  ASSERT_TRUE(save_report_queue(app, events));
}

// Parses the recorded JSON body and collects each event's at in the order sent, so tests can check
// exactly which events a request carried.
std::vector<std::uint64_t> sent_times(const RecordedRequest& request) {
  std::vector<std::uint64_t> out;
  const nlohmann::json body = nlohmann::json::parse(request.body);
  for (const auto& e : body["events"]) out.push_back(e["at"].get<std::uint64_t>());
  return out;
}

// The default 15-second limit equals the one usage_report_endpoint gives, as
// TheEnvironmentOverridesTheBuiltInEndpoint checks.
ReportEndpoint endpoint_of(const FakeHttpServer& server, milliseconds timeout = seconds(15)) {
  return ReportEndpoint{server.url(), timeout};
}

// Only a JSON object whose enabled member is the boolean false switches reporting off. A missing
// file, a missing or non-boolean member, text that is not JSON and a non-object all leave it on.
TEST(UsageReporting, TheSettingsFileDecidesWhetherReportingIsOn) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool enabled;
  };
  const Case cases[] = {
      {"no file", {}, true},
      {"switched off", R"({"enabled":false})", false},
      {"switched on", R"({"enabled":true})", true},
      {"off with other members", R"({"theme":"dark","enabled":false})", false},
      {"no enabled member", "{}", true},
      {"not a flag", R"({"enabled":"no"})", true},
      {"not JSON", "enabled=false", true},
      {"an array", "[false]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh app per case keeps one case's settings file out of the next.
    TestApp t;
    AppHandle app = t.handle();
    if (c.file) write_text(reporting_settings_path(app), *c.file);
    EXPECT_EQ(is_reporting_enabled(app), c.enabled);
  }
}

TEST(UsageReporting, SwitchingOffWritesTheSettingAndDiscardsTheQueue) {
  TestApp t;
  AppHandle app = t.handle();
  store_queue(app, numbered_events(3));
  // Switching off both writes the exact setting text and deletes the queue file, so the three
  // stored events are gone.
  ASSERT_TRUE(set_usage_reporting(app, false));
  EXPECT_EQ(read_text(reporting_settings_path(app)), R"({"enabled":false})");
  EXPECT_FALSE(is_reporting_enabled(app));
  EXPECT_FALSE(std::filesystem::exists(report_queue_path(app)));

  // While off, events are not recorded.
  EXPECT_FALSE(queue_usage_event(app, "export", 10));
  EXPECT_FALSE(std::filesystem::exists(report_queue_path(app)));

  // Switching on again leaves an existing queue alone.
  store_queue(app, numbered_events(2));
  // Switching on rewrites the setting but, unlike switching off, keeps the two events stored just
  // before.
  ASSERT_TRUE(set_usage_reporting(app, true));
  EXPECT_EQ(read_text(reporting_settings_path(app)), R"({"enabled":true})");
  EXPECT_EQ(queue_of(app).size(), 2u);
}

TEST(UsageReporting, ASettingThatCannotBeWrittenNamesTheCause) {
  TestApp t;
  AppHandle app = t.handle();
  // A directory at the settings path makes the write fail. The expected error is the operating
  // system's message with its error number.
  std::filesystem::create_directories(reporting_settings_path(app));
  Result<void> r = set_usage_reporting(app, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
}

TEST(UsageQueue, EventsAreStoredInTheirFileOrderAndDurationsAreNeverNegative) {
  TestApp t;
  AppHandle app = t.handle();
  // 2025-04-01 00:00 UTC is 1743465600 seconds since the epoch, and 10 hours add 36000, giving the
  // 1743501600 every stored event must carry.
  const auto at = sys_days{year{2025} / 4 / 1} + hours{10};
  struct Case {
    double duration;
    double stored;
  };
  const Case cases[] = {{90.5, 90.5},
                        {-3, 0},
                        {0, 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 0}};
  // Negative, NaN and infinite durations are all stored as 0; the finite positive 90.5 is kept as
  // given.
  for (const Case& c : cases) ASSERT_TRUE(queue_usage_event(app, "transcription", c.duration, at));
  std::vector<UsageEvent> queue = queue_of(app);
  ASSERT_EQ(queue.size(), std::size(cases));
  for (std::size_t i = 0; i < queue.size(); ++i) {
    EXPECT_EQ(queue[i].duration_secs, cases[i].stored) << i;
    EXPECT_EQ(queue[i].at, 1743501600u);
  }
  // The text up to the first closing brace is the first event as written, which pins the member
  // order kind, duration_secs, at, day in the file.
  std::string text = read_text(report_queue_path(app));
  EXPECT_EQ(text.substr(0, text.find('}') + 1),
            R"([{"kind":"transcription","duration_secs":90.5,"at":1743501600,"day":")" + queue[0].day + "\"}");
}

TEST(UsageQueue, KeepsTheNewest500Events) {
  TestApp t;
  AppHandle app = t.handle();
  store_queue(app, numbered_events(500));
  // 500 events with times 1..500 fill the queue. Adding time 1000 drops the oldest, time 1, so the
  // queue runs from 2 to 1000 and still holds 500.
  ASSERT_TRUE(queue_usage_event(app, "export", 1, system_clock::time_point(seconds(1000))));
  std::vector<UsageEvent> queue = queue_of(app);
  ASSERT_EQ(queue.size(), 500u);
  EXPECT_EQ(queue.front().at, 2u);
  EXPECT_EQ(queue.back().at, 1000u);
}

TEST(UsageQueue, AnUnreadableQueueIsEmptyAndAnEmptyQueueHasNoFile) {
  struct Case {
    const char* name;
    const char* text;
  };
  // A single bad event, a negative time or a top-level object makes the whole file read as empty,
  // not just the bad entry.
  const Case cases[] = {
      {"not JSON", "[{"},
      {"one event misses its day", R"([{"kind":"export","duration_secs":1,"at":5,"day":"x"},{"kind":"export","duration_secs":1,"at":5}])"},
      {"a negative time", R"([{"kind":"export","duration_secs":1,"at":-5,"day":"x"}])"},
      {"an object", R"({"kind":"export"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    AppHandle app = t.handle();
    write_text(report_queue_path(app), c.text);
    EXPECT_TRUE(queue_of(app).empty());
  }
  TestApp t;
  AppHandle app = t.handle();
  store_queue(app, numbered_events(1));
  ASSERT_TRUE(std::filesystem::exists(report_queue_path(app)));
  // Saving an empty list deletes the file instead of writing an empty array.
  store_queue(app, {});
  EXPECT_FALSE(std::filesystem::exists(report_queue_path(app)));
}

TEST(UsageReport, DeviceIdIsAKeyedDigestOfTheMachineId) {
  // Known answer, computed independently with Python's hmac module.
  const std::string expected = "9af5a31a39587e3916d27ed294431fe2937059b8bbea31a636c94d5d972b6851";
  EXPECT_EQ(device_id_from_machine_id("0123456789abcdef0123456789abcdef"), expected);
  // A trailing newline on the machine id leaves the digest unchanged, while a different last
  // character changes it.
  EXPECT_EQ(device_id_from_machine_id("0123456789abcdef0123456789abcdef\n"), expected);
  EXPECT_NE(device_id_from_machine_id("0123456789abcdef0123456789abcdee"), expected);

  ReportIdentity identity = report_identity();
  // Two calls give the same device id, so it is stable within a run.
  EXPECT_EQ(identity.device_id, report_identity().device_id);
  EXPECT_EQ(identity.device_id.size(), 64u);
  // When the host has a machine id, its first 32 characters must not appear verbatim in the device
  // id.
  if (auto id = read_text("/etc/machine-id"); !id.empty()) {
    EXPECT_EQ(identity.device_id.find(id.substr(0, 32)), std::string::npos);
  }
  EXPECT_EQ(identity.device_name, "User's Unknown");
  EXPECT_EQ(identity.platform, "linux");
  EXPECT_EQ(identity.os_info.rfind("linux ", 0), 0u);
}

TEST(UsageReport, StatesTheApplicationsOwnVersion) {
  // The reported version is the one a default-constructed AppConfig carries.
  EXPECT_EQ(report_identity().app_version, config::AppConfig{}.version);
}

TEST(UsageReport, TheStartUpSendIsRegisteredWithTheApplication) {
  // The application's table carries the start-up send: with a queue and a local service, the
  // table's start-up tasks deliver it.
  TestApp t;
  FakeHttpServer server;
  server.route("/api/usage/report", Reply::json(200, "{}"));
  store_queue(t.handle(), numbered_events(2));
  setenv("LIRVANE_USAGE_REPORT_URL", server.url().c_str(), 1);
  ASSERT_FALSE(app::command_table().startup_tasks().empty());
  // Runs every registered start-up task, not only the report one. With the environment pointing at
  // the fake server, exactly one request results and the queue is emptied.
  for (const auto& task : app::command_table().startup_tasks()) task(t.handle());
  // Unset right after the tasks run, so later tests get the built-in endpoint.
  unsetenv("LIRVANE_USAGE_REPORT_URL");
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_TRUE(queue_of(t.handle()).empty());
}

TEST(UsageReport, TheBodyListsKeysInAscendingOrder) {
  ReportIdentity identity{"0.2.0", "abc", "User's Unknown", "linux x86_64", "linux"};
  std::vector<UsageEvent> batch = {{"transcription", 12.5, 1743501600, "2025-04-01"}, {"export", 0, 7, "2025-04-02"}};
  // nlohmann::json keeps object keys sorted, so both the identity members and each event's members
  // come out alphabetically. The zero duration dumps as 0.0 because it is held as a double.
  EXPECT_EQ(usage_report_body(identity, batch).dump(),
            R"({"app_version":"0.2.0","device_id":"abc","device_name":"User's Unknown","events":[)"
            R"({"at":1743501600,"day":"2025-04-01","duration_secs":12.5,"kind":"transcription"},)"
            R"({"at":7,"day":"2025-04-02","duration_secs":0.0,"kind":"export"}],)"
            R"("os_info":"linux x86_64","platform":"linux"})");
}

TEST(UsageReport, SendsTheOldest100AndRemovesThemOnSuccess) {
  TestApp t;
  AppHandle app = t.handle();
  FakeHttpServer server;
  server.route("/api/usage/report", Reply::json(200, "{}"));
  store_queue(app, numbered_events(250));

  // With 250 queued, the first send carries times 1..100 and leaves 101..250 in the queue.
  EXPECT_EQ(send_usage_report(app, endpoint_of(server)), ReportOutcome::Sent);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/usage/report");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent_times(requests[0]), range(1, 100));
  ReportIdentity identity = report_identity();
  // The body must match, byte for byte, what usage_report_body produces for the first 100 events
  // with the current identity.
  EXPECT_EQ(requests[0].body, usage_report_body(identity, numbered_events(100)).dump());
  EXPECT_EQ(times_of(queue_of(app)), range(101, 250));

  // The second send carries 101..200 and the third carries the remaining 201..250. After that the
  // file is gone, and a fourth send reports NothingQueued without making a request.
  EXPECT_EQ(send_usage_report(app, endpoint_of(server)), ReportOutcome::Sent);
  EXPECT_EQ(send_usage_report(app, endpoint_of(server)), ReportOutcome::Sent);
  EXPECT_FALSE(std::filesystem::exists(report_queue_path(app)));
  EXPECT_EQ(send_usage_report(app, endpoint_of(server)), ReportOutcome::NothingQueued);
  ASSERT_EQ(server.request_count(), 3u);
  EXPECT_EQ(sent_times(server.requests()[2]), range(201, 250));
}

// An HTTP error status counts as Refused, and a transport failure (nothing listening, or no answer
// in time) counts as Failed. In every case all 120 events stay queued, which is more than one
// batch.
TEST(UsageReport, KeepsEveryEventWhenTheSendFails) {
  struct Case {
    const char* name;
    std::optional<Reply> reply;  // none: nothing listens
    ReportOutcome outcome;
  };
  Reply stalled = Reply::json(200, "{\"ok\":true}");
  stalled.stall_after = 2;
  const Case cases[] = {
      {"404", Reply::text(404, "no"), ReportOutcome::Refused},
      {"503", Reply::text(503, "busy"), ReportOutcome::Refused},
      {"connection refused", std::nullopt, ReportOutcome::Failed},
      {"time-out", stalled, ReportOutcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    AppHandle app = t.handle();
    store_queue(app, numbered_events(120));
    FakeHttpServer server;
    // Starts from an address with nothing listening, which is what the case without a reply uses.
    ReportEndpoint endpoint{test::unreachable_url(), milliseconds(300)};
    if (c.reply) {
      server.route("/api/usage/report", *c.reply);
      // Only the stalled reply waits out the time limit; the refusals get the usual one, so a
      // busy machine answering late cannot turn them into time-outs.
      endpoint = c.reply->stall_after ? endpoint_of(server, milliseconds(300)) : endpoint_of(server);
    }
    EXPECT_EQ(send_usage_report(app, endpoint), c.outcome);
    EXPECT_EQ(times_of(queue_of(app)), range(1, 120));
  }
}

TEST(UsageReport, AnEmptyEndpointSendsNothingAndKeepsTheQueue) {
  TestApp t;
  AppHandle app = t.handle();
  store_queue(app, numbered_events(5));
  // An empty base URL returns NoEndpoint and leaves all 5 events queued.
  EXPECT_EQ(send_usage_report(app, ReportEndpoint{"", seconds(1)}), ReportOutcome::NoEndpoint);
  EXPECT_EQ(queue_of(app).size(), 5u);
}

TEST(UsageReport, TheEnvironmentOverridesTheBuiltInEndpoint) {
  setenv("LIRVANE_USAGE_REPORT_URL", "http://127.0.0.1:9/", 1);
  // The trailing slash of the variable's value is dropped, and the override keeps the 15-second
  // limit.
  EXPECT_EQ(usage_report_endpoint().base_url, "http://127.0.0.1:9");
  EXPECT_EQ(usage_report_endpoint().timeout, seconds(15));
  unsetenv("LIRVANE_USAGE_REPORT_URL");
}

// Four concurrent sends run alongside a thread that queues 20 new events. Across all requests,
// each of times 1..230 and 1000..1019 must arrive exactly once, no request may carry more than
// 100, and the queue must end empty. A multiset catches both duplicates and losses.
TEST(UsageReport, OverlappingSendsCarryEveryEventExactlyOnce) {
  TestApp t;
  AppHandle app = t.handle();
  // A slow service, so the sends and the new events overlap.
  FakeHttpServer server([](const RecordedRequest&) {
    std::this_thread::sleep_for(milliseconds(30));
    return Reply::json(200, "{}");
  });
  store_queue(app, numbered_events(230));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] { (void)send_usage_report(app, endpoint_of(server)); });
  }
  // Events queued while the sends run are kept for a later send, never dropped.
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) queue_usage_event(app, "export", 1, system_clock::time_point(seconds(1000 + i)));
  });
  for (auto& th : threads) th.join();
  // Drains whatever the concurrent sends left, stopping at the first outcome other than Sent.
  while (send_usage_report(app, endpoint_of(server)) == ReportOutcome::Sent) {
  }
  std::multiset<std::uint64_t> received;
  for (const auto& request : server.requests()) {
    auto times = sent_times(request);
    EXPECT_LE(times.size(), 100u);
    received.insert(times.begin(), times.end());
  }
  std::multiset<std::uint64_t> expected;
  for (auto v : range(1, 230)) expected.insert(v);
  for (auto v : range(1000, 1019)) expected.insert(v);
  EXPECT_EQ(received, expected);
  EXPECT_FALSE(std::filesystem::exists(report_queue_path(app)));
}

TEST(UsageReport, TrackingAnEventSendsItInTheBackground) {
  TestApp t;
  AppHandle app = t.handle();
  FakeHttpServer server;
  server.route("/api/usage/report", Reply::json(200, "{}"));
  setenv("LIRVANE_USAGE_REPORT_URL", server.url().c_str(), 1);
  // track_usage_event queues the event and sends it on another thread, so the test polls for the
  // queue file to disappear, in steps of 10 ms for at most 6000 steps.
  track_usage_event(app, "transcription", 42);
  // Wait (up to a minute) for the background send to empty the queue.
  for (int i = 0; i < 6000 && std::filesystem::exists(report_queue_path(app)); ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  unsetenv("LIRVANE_USAGE_REPORT_URL");
  EXPECT_FALSE(std::filesystem::exists(report_queue_path(app)));
  ASSERT_EQ(server.request_count(), 1u);
  auto body = nlohmann::json::parse(server.requests()[0].body);
  // Only the one tracked event is sent, and its duration arrives as 42.0.
  ASSERT_EQ(body["events"].size(), 1u);
  EXPECT_EQ(body["events"][0]["kind"], "transcription");
  EXPECT_EQ(body["events"][0]["duration_secs"], 42.0);
}

TEST(UsageReport, StartupSendHappensOnlyWhenReportingIsOn) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    TestApp t;
    AppHandle app = t.handle();
    FakeHttpServer server;
    // A 204 reply with an empty body is treated as success, since the queue empties when reporting
    // is on.
    server.route("/api/usage/report", Reply::json(204, ""));
    store_queue(app, numbered_events(3));
    write_text(reporting_settings_path(app), enabled ? R"({"enabled":true})" : R"({"enabled":false})");
    setenv("LIRVANE_USAGE_REPORT_URL", server.url().c_str(), 1);
    // With reporting off, the start-up task makes no request and keeps all three events.
    startup_report_task(app);
    unsetenv("LIRVANE_USAGE_REPORT_URL");
    EXPECT_EQ(server.request_count(), enabled ? 1u : 0u);
    EXPECT_EQ(queue_of(app).size(), enabled ? 0u : 3u);
  }
}

}  // namespace
}  // namespace lirvane
