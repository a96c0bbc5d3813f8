#pragma once
// The toolkit-free parts of the desktop layer: request paths of the command channel, the
// content policy of our documents, and the queue of events waiting for the page.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace lirvane::host {

inline constexpr std::string_view app_origin = "lirvane://localhost";

// Percent-decoding of one path or path segment; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// The command name of a channel path "/__ipc/<percent-encoded name>"; nothing for other paths.
std::optional<std::string> ipc_command_name(std::string_view path);

// True when `uri` is a document of our own origin.
bool is_app_uri(std::string_view uri);

// The asset key of a document request path ("/" is the start document).
std::string asset_key_for_path(std::string_view path);

// The Content-Security-Policy of our documents: this origin, inline styles, and the
// local-file server (`file_origin`, "http://127.0.0.1:<port>") for media, images, fonts and
// connections.
std::string content_security_policy(std::string_view file_origin);

// Events waiting for the page, in order. push() may be called from any thread and says when
// the queue was empty (the caller then schedules one flush); take_script() empties it into
// one script for the page.
class EventQueue {
 public:
  bool push(const std::string& name, const ordered_json& payload);
  // "window.__lirvane_events&&window.__lirvane_events([[name,payload],...])", or empty.
  std::string take_script();

 private:
  std::mutex mutex_;
  std::vector<std::string> pending_;  // each "[name,payload]"
};

}  // namespace lirvane::host
