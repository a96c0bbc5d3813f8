// Command rows of the usage statistics.
#include "app/command.h"
#include "usage/usage_commands.h"

namespace lirvane::app {

// Registers three usage commands: get_usage_history as quick, so it runs and answers on the
// caller's thread, and the other two as tasks, so each runs on its own detached thread.
void add_commands_usage(CommandRegistry& registry) {
  registry.add({"get_usage_history", Kind::quick, [](Invocation& in) -> Reply {
                  // Days must be an unsigned 32-bit count; a negative or fractional value fails
                  // the read.
                  LIRVANE_ARG(days, in.count("days"));
                  return get_usage_history(in.app(), days);
                }});
  registry.add({"get_usage_status", Kind::task, [](Invocation& in) -> Reply {
                  return usage_status_json(get_usage_status(in.app()));
                }});
  registry.add({"record_export", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(duration, in.number("durationSecs"));
                  // A duration that is_recordable_export_length rejects is dropped without error:
                  // the call answers null and nothing is recorded.
                  if (!is_recordable_export_length(duration)) return nullptr;
                  // Only a failed save is reported; a successful one also answers null.
                  if (auto saved = record_export(in.app(), duration); !saved) return std::move(saved).take_error();
                  return nullptr;
                }});
}

}  // namespace lirvane::app
