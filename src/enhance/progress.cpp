/*
 * Builds the enhance-progress payload in slot, stage, percent order and sends it through the
 * application's emit callback.
 */
#include "enhance/progress.h"

#include <cmath>

namespace lirvane::enhance {

void send_progress(const ProgressContext& ctx, std::string_view stage, double percent) {
  // Without an emit callback, the event is dropped.
  if (!ctx.app.emit) return;
  nlohmann::ordered_json payload;
  payload["slot"] = ctx.slot;
  payload["stage"] = std::string(stage);
  payload["percent"] = std::isfinite(percent) ? nlohmann::ordered_json(percent) : nlohmann::ordered_json(nullptr);
  ctx.app.emit("enhance-progress", payload);
}

}  // namespace lirvane::enhance
