#pragma once
// In-process application for native tests: a temporary folder with data, cache and resource
// folders, an event emitter that records what is emitted, and synchronous command calls
// through the real dispatcher.
//
//   lirvane::testing::TestApp app;
//   auto out = app.call("cancel_enhance", {{"slot", "batch"}});
//   EXPECT_TRUE(out.ok) << out.error;
//
// A call that does not reply within the reply limit fails the test, but its task goes on
// using the app's services and folder: the app, when it goes, runs the table's shutdown
// hooks (as closing the window does) and then waits for every call that has not replied.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatcher.h"

namespace lirvane::testing {

// A fresh folder under $TMPDIR, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RecordedEvent {
  std::string name;
  ordered_json payload;
};

// The outcome of one call: resolved with `value`, or rejected with `error`.
struct CallOutcome {
  bool ok = false;
  ordered_json value;
  std::string error;
  std::string value_text() const { return write_json(value); }
};

class TestApp {
 public:
  // Uses the application's own command table, or the given one (tests of the dispatcher).
  TestApp();
  explicit TestApp(const app::CommandTable& table);
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  app::Services& services() { return *services_; }
  AppHandle& handle() { return services_->app; }
  const std::filesystem::path& root() const { return dir_->path(); }

  // Dispatches one call and waits for its reply (quick or task alike). A call with no reply
  // within the reply limit fails the test and gives the error "no reply".
  CallOutcome call(const std::string& name, const json& args = json::object());
  CallOutcome call_raw(const std::string& name, std::string body, std::vector<app::Header> headers = {});
  CallOutcome call(app::Call call);

  // How long a call waits for its reply (5 minutes unless set), and how long the app, when
  // it goes, waits for calls that have not replied before it gives up on them (see below).
  void set_reply_limit(std::chrono::milliseconds limit);
  // Names of the calls dispatched that have not replied yet, in the order they were made.
  std::vector<std::string> unfinished_calls() const;

  // Events emitted so far, in order. Thread-safe; the emitter stays safe to call from a
  // copy of the handle that outlives the app (what it emits then is dropped).
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(const std::string& name) const;
  // Waits until at least `count` events have been emitted (false when `limit` passes first).
  bool wait_for_events(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) const;

 private:
  // Shared with the emitter and with the responders of calls, which may outlive the app.
  struct EventLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RecordedEvent> events;
  };
  struct Unfinished {
    std::mutex mutex;
    std::condition_variable replied;
    std::vector<std::pair<std::uint64_t, std::string>> calls;  // id, command name
    std::uint64_t next_id = 0;
  };

  std::unique_ptr<TempDir> dir_;
  const app::CommandTable& table_;
  std::unique_ptr<app::Services> services_;
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::shared_ptr<Unfinished> unfinished_ = std::make_shared<Unfinished>();
  std::chrono::milliseconds reply_limit_ = std::chrono::minutes(5);
};

}  // namespace lirvane::testing
