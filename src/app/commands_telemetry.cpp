// Command rows of the usage report setting.
#include "app/command.h"
#include "telemetry/telemetry.h"

namespace lirvane::app {

void add_commands_telemetry(CommandRegistry& registry) {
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
