/*
 * Removes the slot's cancel token from the enhancer's map under its lock, then cancels that token.
 */
#include "enhance/enhancer.h"

namespace lirvane {

void cancel_slot(Enhancer& enhancer, const std::optional<std::string>& slot) {
  const std::string name = slot.value_or(default_enhance_slot);
  std::shared_ptr<CancelToken> removed;
  {
    std::lock_guard lock(enhancer.mutex);
    auto it = enhancer.slots.find(name);
    if (it == enhancer.slots.end()) return;
    removed = std::move(it->second);
    enhancer.slots.erase(it);
  }
  // Cancelling after the lock is released keeps the lock held only for the map change.
  if (removed) removed->cancel();
}

}  // namespace lirvane
