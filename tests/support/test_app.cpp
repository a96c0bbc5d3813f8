#include "support/test_app.h"

#include <future>
#include <random>

#include <gtest/gtest.h>

namespace lirvane::testing {

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("lirvane-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("could not create a temporary folder under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestApp::TestApp() : TestApp(app::command_table()) {}

TestApp::TestApp(const app::CommandTable& table)
    : dir_(std::make_unique<TempDir>()), table_(table), services_(std::make_unique<app::Services>()) {
  auto& h = services_->app;
  h.data_dir = dir_->path() / "data";
  h.cache_dir = dir_->path() / "cache";
  h.resource_dir = dir_->path() / "resources";
  for (const auto& d : {h.data_dir, h.cache_dir, h.resource_dir}) std::filesystem::create_directories(d);
  // The log, not the app: copies of the handle (threads a command leaves behind) may emit
  // after the app has gone.
  h.emit = [log = log_](const std::string& name, const ordered_json& payload) {
    std::lock_guard lock(log->mutex);
    log->events.push_back({name, payload});
    log->changed.notify_all();
  };
}

TestApp::~TestApp() {
  // A call the test gave up on still runs on its worker thread with these services and this
  // folder. Stop what can be stopped, as closing the window does, then wait for it to end.
  app::run_shutdown_hooks(table_, *services_);
  std::unique_lock lock(unfinished_->mutex);
  if (unfinished_->replied.wait_for(lock, reply_limit_, [&] { return unfinished_->calls.empty(); })) return;
  std::string names;
  for (const auto& [id, name] : unfinished_->calls) names += (names.empty() ? "" : ", ") + name;
  // Freeing them under a running task would let it write into freed memory: they are left
  // to it, and the folder stays where it is.
  ADD_FAILURE() << "calls still running when the test app went: " << names << "; " << dir_->path()
                << " and the app's services are left to them";
  (void)services_.release();
  (void)dir_.release();
}

void TestApp::set_reply_limit(std::chrono::milliseconds limit) { reply_limit_ = limit; }

std::vector<std::string> TestApp::unfinished_calls() const {
  std::lock_guard lock(unfinished_->mutex);
  std::vector<std::string> out;
  for (const auto& [id, name] : unfinished_->calls) out.push_back(name);
  return out;
}

CallOutcome TestApp::call(app::Call c) {
  auto promise = std::make_shared<std::promise<app::Reply>>();
  auto future = promise->get_future();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(unfinished_->mutex);
    id = unfinished_->next_id++;
    unfinished_->calls.emplace_back(id, c.name);
  }
  // Answered once, perhaps after this call has stopped waiting, perhaps after the app went.
  auto responder = [promise, unfinished = unfinished_, id](app::Reply r) {
    promise->set_value(std::move(r));
    std::lock_guard lock(unfinished->mutex);
    std::erase_if(unfinished->calls, [id](const auto& entry) { return entry.first == id; });
    unfinished->replied.notify_all();
  };
  app::dispatch(table_, *services_, std::move(c), std::move(responder));
  // A guard so a command that never answers fails the test instead of hanging it.
  if (future.wait_for(reply_limit_) != std::future_status::ready) {
    ADD_FAILURE() << "the command never replied";
    return {false, nullptr, "no reply"};
  }
  auto reply = future.get();
  if (reply) return {true, std::move(*reply), {}};
  return {false, nullptr, reply.error()};
}

CallOutcome TestApp::call(const std::string& name, const json& args) {
  app::Call c;
  c.name = name;
  c.args = args;
  return call(std::move(c));
}

CallOutcome TestApp::call_raw(const std::string& name, std::string body, std::vector<app::Header> headers) {
  app::Call c;
  c.name = name;
  c.raw = true;
  c.body = std::move(body);
  c.headers = std::move(headers);
  return call(std::move(c));
}

std::vector<RecordedEvent> TestApp::events() const {
  std::lock_guard lock(log_->mutex);
  return log_->events;
}

std::vector<RecordedEvent> TestApp::events_named(const std::string& name) const {
  std::vector<RecordedEvent> out;
  for (auto& e : events())
    if (e.name == name) out.push_back(e);
  return out;
}

bool TestApp::wait_for_events(std::size_t count, std::chrono::seconds limit) const {
  std::unique_lock lock(log_->mutex);
  return log_->changed.wait_for(lock, limit, [&] { return log_->events.size() >= count; });
}

}  // namespace lirvane::testing
