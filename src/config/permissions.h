#pragma once
// What the interface of window "main" may call of the desktop layer's own commands
// ("plugin:<group>|<command>"). The application's commands are not listed and not checked.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lirvane::config {

struct Grant {
  std::string window = "main";  // window label pattern
  bool local_only = true;       // only documents served by the application itself
};

struct UiPermissions {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;  // by command key
  std::vector<std::string> global_scope = {"$HOME", "$HOME/*"};   // file-system plugin
};

// The fixed allow-list: 120 keys.
const UiPermissions& ui_permissions();

// Passes when a grant of the key names the calling window and the calling document is the
// application's own; otherwise "Command <key> not allowed by ACL".
Result<void> check_command(const UiPermissions& permissions, std::string_view key, std::string_view window,
                           bool local_document);

}  // namespace lirvane::config
