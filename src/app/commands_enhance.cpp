// Command rows of the audio clean-up.
#include "app/command.h"
#include "enhance/enhance.h"
#include "enhance/enhancer.h"

namespace lirvane::app {

void add_commands_enhance(CommandRegistry& registry) {
  // A task row, so the clean-up runs on a worker thread; the optional slot goes to enhance_audio
  // together with the shared enhancer, the same one cancel_enhance below receives.
  registry.add({"enhance_audio", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(path, in.media_path("path"));
                  LIRVANE_ARG(cleanup, in.record<records::Cleanup>("cleanup"));
                  LIRVANE_ARG(slot, in.optional_text("slot"));
                  auto cleaned = enhance::enhance_audio(in.app(), in.enhancer(), path, cleanup, slot);
                  if (!cleaned) return std::move(cleaned).take_error();
                  return *cleaned;
                }});
  // Quick, so it runs on the delivering thread before dispatch returns and can reach a clean-up
  // still busy on its worker; it replies null whatever cancel_slot finds.
  registry.add({"cancel_enhance", Kind::quick, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(slot, in.optional_text("slot"));
                  cancel_slot(in.enhancer(), slot);
                  return nullptr;
                }});
}

}  // namespace lirvane::app
