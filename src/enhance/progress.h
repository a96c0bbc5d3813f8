#pragma once
// Where a clean-up job reports: the application handle and the job's slot. The event is
// "enhance-progress" with {slot, stage, percent}; a non-finite percent is written as null.
#include <memory>
#include <string>
#include <string_view>

#include "base/app_handle.h"
#include "enhance/enhancer.h"

namespace lirvane::enhance {

struct ProgressContext {
  AppHandle app;
  std::string slot;
};

void send_progress(const ProgressContext& ctx, std::string_view stage, double percent);

// True when the job's token is set. A job without a token is never cancelled.
inline bool cancelled(const std::shared_ptr<CancelToken>& token) { return token && token->is_cancelled(); }

inline constexpr const char* kCancelledText = "Enhancement cancelled";

}  // namespace lirvane::enhance
