// Command rows of the user font library.
#include "app/command.h"
#include "fonts/fonts.h"

namespace lirvane::app {

void add_commands_fonts(CommandRegistry& registry) {
  // All three font rows are quick and run on the thread that delivered the call. The reply is a
  // JSON array of each font's record, in the order get_fonts returns them, and empty when there
  // are none.
  registry.add({"get_fonts", Kind::quick, [](Invocation& in) -> Reply {
                  ordered_json out = ordered_json::array();
                  for (const auto& f : fonts::get_fonts(in.app())) out.push_back(records::to_json(f));
                  return out;
                }});
  registry.add({"import_font", Kind::quick, [](Invocation& in) -> Reply {
                  // The path is refused if it holds a NUL character, before import_font sees it;
                  // the imported font's record is the reply.
                  LIRVANE_ARG(path, in.path("path"));
                  auto font = fonts::import_font(in.app(), path);
                  if (!font) return std::move(font).take_error();
                  return records::to_json(*font);
                }});
  registry.add({"remove_font", Kind::quick, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(family, in.text("familyName"));
                  auto removed = fonts::remove_font(in.app(), family);
                  // A removal error rejects the call; success replies null.
                  if (!removed) return std::move(removed).take_error();
                  return nullptr;
                }});
}

}  // namespace lirvane::app
