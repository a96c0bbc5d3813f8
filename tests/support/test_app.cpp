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

TestApp::TestApp(const app::CommandTable& table) : table_(table), services_(std::make_unique<app::Services>()) {
  auto& h = services_->app;
  h.data_dir = dir_.path() / "data";
  h.cache_dir = dir_.path() / "cache";
  h.resource_dir = dir_.path() / "resources";
  for (const auto& d : {h.data_dir, h.cache_dir, h.resource_dir}) std::filesystem::create_directories(d);
  h.emit = [this](const std::string& name, const ordered_json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({name, payload});
    changed_.notify_all();
  };
}

TestApp::~TestApp() = default;

CallOutcome TestApp::call(app::Call c) {
  auto promise = std::make_shared<std::promise<app::Reply>>();
  auto future = promise->get_future();
  app::dispatch(table_, *services_, std::move(c), [promise](app::Reply r) { promise->set_value(std::move(r)); });
  // A generous guard so a command that never answers fails the test instead of hanging it.
  if (future.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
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
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> TestApp::events_named(const std::string& name) const {
  std::vector<RecordedEvent> out;
  for (auto& e : events())
    if (e.name == name) out.push_back(e);
  return out;
}

bool TestApp::wait_for_events(std::size_t count, std::chrono::seconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
}

}  // namespace lirvane::testing
