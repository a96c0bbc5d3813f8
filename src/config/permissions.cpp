/*
 * Builds the fixed allow-list of desktop-layer commands once and checks each call against it. Each
 * group's commands become keys "plugin:<group>|<command>", each with its number of default grants.
 * check_command looks up the key and accepts the call when one grant names the calling window and
 * allows the calling document.
 */
#include "config/permissions.h"

#include <utility>

namespace lirvane::config {
namespace {

struct GroupCommands {
  const char* group;
  // The count only sets how many grants are made; all of them are default grants, so it does not
  // change who may call.
  std::vector<std::pair<const char*, int>> commands;  // command and its number of grants
};

UiPermissions build() {
  // The default sets of the core groups, the dialog plugin, the file-system plugin (all but
  // its size query) and the shell plugin's open.
  const std::vector<GroupCommands> groups = {
      {"app", {{"bundle_type", 2}, {"identifier", 2}, {"name", 2}, {"register_listener", 2}, {"remove_listener", 2}, {"version", 2}, {"app_version", 2}}},
      {"event", {{"emit", 2}, {"emit_to", 2}, {"listen", 2}, {"unlisten", 2}}},
      {"image", {{"from_bytes", 2}, {"from_path", 2}, {"new", 2}, {"rgba", 2}, {"size", 2}}},
      {"menu", {{"append", 2}, {"create_default", 2}, {"get", 2}, {"insert", 2}, {"is_checked", 2}, {"is_enabled", 2}, {"items", 2}, {"new", 2}, {"popup", 2}, {"prepend", 2}, {"remove", 2}, {"remove_at", 2}, {"set_accelerator", 2}, {"set_as_app_menu", 2}, {"set_as_help_menu_for_nsapp", 2}, {"set_as_window_menu", 2}, {"set_as_windows_menu_for_nsapp", 2}, {"set_checked", 2}, {"set_enabled", 2}, {"set_icon", 2}, {"set_text", 2}, {"text", 2}}},
      {"path", {{"basename", 2}, {"dirname", 2}, {"extname", 2}, {"is_absolute", 2}, {"join", 2}, {"normalize", 2}, {"resolve", 2}, {"resolve_directory", 2}}},
      {"resources", {{"close", 2}}},
      {"tray", {{"get_by_id", 2}, {"new", 2}, {"remove_by_id", 2}, {"set_icon", 2}, {"set_icon_as_template", 2}, {"set_menu", 2}, {"set_show_menu_on_left_click", 2}, {"set_temp_dir_path", 2}, {"set_title", 2}, {"set_tooltip", 2}, {"set_visible", 2}}},
      {"webview", {{"get_all_webviews", 2}, {"internal_toggle_devtools", 2}, {"webview_position", 2}, {"webview_size", 2}}},
      {"window", {{"available_monitors", 2}, {"current_monitor", 2}, {"cursor_position", 2}, {"get_all_windows", 2}, {"inner_position", 2}, {"inner_size", 2}, {"internal_toggle_maximize", 2}, {"is_always_on_top", 2}, {"is_closable", 2}, {"is_decorated", 2}, {"is_enabled", 2}, {"is_focused", 2}, {"is_fullscreen", 2}, {"is_maximizable", 2}, {"is_maximized", 2}, {"is_minimizable", 2}, {"is_minimized", 2}, {"is_resizable", 2}, {"is_visible", 2}, {"monitor_from_point", 2}, {"outer_position", 2}, {"outer_size", 2}, {"primary_monitor", 2}, {"scale_factor", 2}, {"theme", 2}, {"title", 2}}},
      {"dialog", {{"ask", 1}, {"confirm", 1}, {"message", 1}, {"open", 2}, {"save", 2}}},
      {"fs", {{"copy_file", 1}, {"create", 1}, {"exists", 2}, {"fstat", 1}, {"ftruncate", 1}, {"lstat", 2}, {"mkdir", 2}, {"open", 1}, {"read", 1}, {"read_dir", 3}, {"read_file", 3}, {"read_text_file", 2}, {"read_text_file_lines", 1}, {"read_text_file_lines_next", 1}, {"remove", 2}, {"rename", 2}, {"seek", 1}, {"stat", 2}, {"truncate", 1}, {"unwatch", 1}, {"watch", 1}, {"write", 1}, {"write_file", 1}, {"write_text_file", 2}, {"scope-app-index", 1}, {"scope-app-recursive", 1}}},
      {"shell", {{"open", 1}}},
  };
  UiPermissions p;
  for (const auto& g : groups)
    for (const auto& [command, grants] : g.commands)
      p.allowed.emplace("plugin:" + std::string(g.group) + "|" + command, std::vector<Grant>(grants));
  return p;
}

}  // namespace

const UiPermissions& ui_permissions() {
  // Built on first use; the initialisation of a static local is thread-safe in C++11 and later.
  static const UiPermissions permissions = build();
  return permissions;
}

Result<void> check_command(const UiPermissions& permissions, std::string_view key, std::string_view window,
                           bool local_document) {
  // Looking up by string_view needs no string copy, because the map's comparator is std::less<>.
  auto it = permissions.allowed.find(key);
  if (it != permissions.allowed.end()) {
    // The window label must match exactly, and a local-only grant also needs a local document; the
    // first grant that fits passes.
    for (const auto& grant : it->second)
      if (grant.window == window && (local_document || !grant.local_only)) return {};
  }
  // An unknown key and a refused grant give the same message.
  return fail("Command " + std::string(key) + " not allowed by ACL");
}

}  // namespace lirvane::config
