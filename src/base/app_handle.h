#pragma once
// The application handle that the dispatcher passes to every command that takes "app":
// the application's folders and the event emitter. Plain data, cheap to copy; tests build
// one over a temporary folder with an emitter that records events.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace lirvane {

using EventEmitter = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;

struct AppHandle {
  std::filesystem::path data_dir;   // per-user application data (models, projects, fonts, usage files)
  std::filesystem::path cache_dir;  // application cache (cleaned-audio cache, web view cache)
  std::filesystem::path resource_dir;  // folder of the running executable (sidecar tools, bundled fonts)
  EventEmitter emit;                // may be called from any thread
};

}  // namespace lirvane
