// Command rows of the audio clean-up.
#include "app/command.h"
#include "enhance/enhancer.h"

namespace lirvane::app {

void add_commands_enhance(CommandRegistry& registry) {
  registry.add({"cancel_enhance", Kind::quick, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(slot, in.optional_text("slot"));
                  cancel_slot(in.enhancer(), slot);
                  return nullptr;
                }});
}

}  // namespace lirvane::app
