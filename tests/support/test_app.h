#pragma once
// In-process application for native tests: a temporary folder with data, cache and resource
// folders, an event emitter that records what is emitted, and synchronous command calls
// through the real dispatcher.
//
//   lirvane::testing::TestApp app;
//   auto out = app.call("cancel_enhance", {{"slot", "batch"}});
//   EXPECT_TRUE(out.ok) << out.error;
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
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

  app::Services& services() { return *services_; }
  AppHandle& handle() { return services_->app; }
  const std::filesystem::path& root() const { return dir_.path(); }

  // Dispatches one call and waits for its reply (quick or task alike).
  CallOutcome call(const std::string& name, const json& args = json::object());
  CallOutcome call_raw(const std::string& name, std::string body, std::vector<app::Header> headers = {});
  CallOutcome call(app::Call call);

  // Events emitted so far, in order. Thread-safe.
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(const std::string& name) const;
  // Waits until at least `count` events have been emitted (false when `limit` passes first).
  bool wait_for_events(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) const;

 private:
  TempDir dir_;
  const app::CommandTable& table_;
  std::unique_ptr<app::Services> services_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

}  // namespace lirvane::testing
