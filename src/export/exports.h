#pragma once
// The registry of running exports: job id to its job. One of the two pieces of state shared
// between commands; created empty at start-up and owned by the application for its whole life.
// Lock `mutex` only for a single look-up, insert or remove, never while waiting on anything.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lirvane {

struct ExportJob;  // defined by the export feature

struct Exports {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<ExportJob>> jobs;
};

}  // namespace lirvane
