// Command rows of the usage report setting.
#include "app/command.h"
#include "telemetry/telemetry.h"

namespace lirvane::app {

void add_commands_telemetry(CommandRegistry& registry) {
  // Once per start, on a task of its own: send what was queued while the application was closed.
  registry.on_startup([](AppHandle app) { startup_report_task(std::move(app)); });
  registry.add({"get_usage_reporting", Kind::quick,
                [](Invocation& in) -> Reply { return is_reporting_enabled(in.app()); }});
  registry.add({"set_usage_reporting", Kind::quick, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(enabled, in.flag("enabled"));
                  if (auto written = set_usage_reporting(in.app(), enabled); !written) {
                    return std::move(written).take_error();
                  }
                  return nullptr;
                }});
}

}  // namespace lirvane::app
