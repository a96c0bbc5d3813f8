#pragma once
// The desktop layer's own commands ("plugin:<group>|<command>") that the interface uses:
// the version, the open and save dialogs, existence tests, text writes on picked paths and
// external links. Every call first passes the allow-list of window "main".
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "host/access.h"

namespace lirvane::host {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<DialogFilter> filters;
  std::string default_path;
};

// Reads {"options": {...}} of a dialog call; absent members keep their defaults.
DialogOptions dialog_options(const json& args);

// The toolkit side: dialogs answer with the chosen paths (none when closed); links open in the
// desktop's default handler.
struct DesktopServices {
  std::string version;
  std::filesystem::path home;
  PickedPaths* picked = nullptr;
  std::function<void(const DialogOptions&, std::function<void(std::optional<std::vector<std::string>>)>)> open_dialog;
  std::function<void(const DialogOptions&, std::function<void(std::optional<std::string>)>)> save_dialog;
  std::function<Result<void>(const std::string& url)> open_url;
  // Set only when the application runs under automation: feeds a text/uri-list to the window's
  // drop handler. Without it the automation command is refused like any key outside the allow-list.
  std::function<void(const std::string& uri_list)> automation_drop;
};

// The automation command that drops a text/uri-list ({"uriList": "..."}) on the window.
inline constexpr std::string_view automation_drop_command = "plugin:automation|drop_uri_list";

using FrameworkReply = std::function<void(Result<ordered_json>)>;

bool is_framework_command(std::string_view name);
// Answers exactly once, possibly later (dialogs).
void handle_framework_call(DesktopServices& services, const std::string& name, const json& args, FrameworkReply reply);

}  // namespace lirvane::host
