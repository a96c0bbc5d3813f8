/*
 * Turns request paths of the command channel and of documents into command names and asset keys,
 * builds the content policy of the app's documents, and batches events for the page.
 * ipc_command_name and asset_key_for_path both decode through percent_decode. EventQueue stores
 * each event already written as JSON, so take_script only joins the stored texts.
 */
#include "host/channel.h"

namespace lirvane::host {

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two characters after '%': "%4" (size 2, i=0) gives nothing, while "%41"
    // passes.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For example, "%2F" gives 2*16+15 = 47, which is '/'.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> ipc_command_name(std::string_view path) {
  constexpr std::string_view prefix = "/__ipc/";
  if (!path.starts_with(prefix)) return std::nullopt;
  auto rest = path.substr(prefix.size());
  // The check for '/' runs before decoding, so a name holding "%2F" is still taken, and its
  // decoded name holds '/'.
  if (rest.find('/') != std::string_view::npos) return std::nullopt;
  return percent_decode(rest);
}

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(app_origin) && uri.size() > app_origin.size() && uri[app_origin.size()] == '/';
}

std::string asset_key_for_path(std::string_view path) {
  if (path.empty() || path == "/") return "/index.html";
  auto decoded = percent_decode(path);
  // A malformed escape keeps the path as given: "/a%zz" stays "/a%zz".
  std::string key = decoded ? *decoded : std::string(path);
  if (!key.starts_with('/')) key.insert(key.begin(), '/');
  return key;
}

std::string content_security_policy(std::string_view file_origin) {
  const std::string self = "'self' " + std::string(app_origin);
  const std::string files(file_origin);
  return "default-src " + self + "; script-src " + self + "; style-src " + self +
         " 'unsafe-inline'; img-src " + self + " data: blob: " + files + "; media-src " + self + " blob: " + files +
         "; font-src " + self + " data: " + files + "; connect-src " + self + " " + files + "; worker-src " + self +
         " blob:; object-src 'none'; base-uri 'self'; form-action 'none'";
}

bool EventQueue::push(const std::string& name, const ordered_json& payload) {
  ordered_json item = ordered_json::array({name, payload});
  std::string text = write_json(item);
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(text));
  // True only when the queue goes from empty to one item, so a burst of pushes asks for a single
  // flush.
  return pending_.size() == 1;
}

std::string EventQueue::take_script() {
  std::vector<std::string> items;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock leaves the queue empty, and the script is built after the lock is
    // released, so push is not held up.
    items.swap(pending_);
  }
  if (items.empty()) return {};
  std::string script = "window.__lirvane_events&&window.__lirvane_events([";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) script += ',';
    script += items[i];
  }
  script += "])";
  return script;
}

}  // namespace lirvane::host
