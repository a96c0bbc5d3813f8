#pragma once
// Opening files and folders with the desktop's default application (a folder opens in the
// file manager). Goes through GIO's handler lookup, never through a shell, so a path can never
// become a command.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace lirvane::desktop {

// Starts the default application for `path` without waiting for it. Error: GIO's message
// (for example when no application handles the type).
Result<void> open_with_default_app(const std::filesystem::path& path);
// Opens a web, mail or phone address in the desktop's default handler, as one address.
Result<void> open_uri(const std::string& uri);

}  // namespace lirvane::desktop
