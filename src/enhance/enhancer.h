#pragma once
// The enhancement slots: slot name ("preview", "transcribe", "batch") to the cancel token of
// the job running there. One of the two pieces of state shared between commands; created
// empty at start-up. Lock `mutex` only for a single look-up, insert or remove.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace lirvane {

// Shared cancel flag of one enhancement job; setting it asks the job to stop.
struct CancelToken {
  std::atomic<bool> cancelled{false};
  void cancel() { cancelled.store(true, std::memory_order_release); }
  bool is_cancelled() const { return cancelled.load(std::memory_order_acquire); }
};

struct Enhancer {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<CancelToken>> slots;
};

inline constexpr const char* default_enhance_slot = "preview";

// Removes the slot's entry ("preview" when no slot is given) and then, outside the lock,
// cancels its token. A slot with no job is left as it is. Never fails.
void cancel_slot(Enhancer& enhancer, const std::optional<std::string>& slot);

}  // namespace lirvane
