/*
 * Opens a path or an address with the desktop's default handler through GIO, turning GLib errors
 * into failures that carry GIO's message.
 */
#include "desktop/open.h"

#include <gio/gio.h>

namespace lirvane::desktop {

namespace {

// Frees the GError that a failing GIO call fills in, once the owner goes out of scope.
struct GErrorOwner {
  GError* error = nullptr;
  ~GErrorOwner() {
    if (error) g_error_free(error);
  }
  std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

struct GCharOwner {
  gchar* text = nullptr;
  ~GCharOwner() { g_free(text); }
};

}  // namespace

Result<void> open_with_default_app(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // g_filename_to_uri takes only an absolute name, so when absolute() fails the path is passed on
  // as given and may fail there.
  if (ec) absolute = path;
  GErrorOwner error;
  GCharOwner uri{g_filename_to_uri(absolute.c_str(), nullptr, &error.error)};
  if (!uri.text) return fail(error.message());
  if (!g_app_info_launch_default_for_uri(uri.text, nullptr, &error.error)) return fail(error.message());
  return {};
}

Result<void> open_uri(const std::string& uri) {
  GErrorOwner error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error.error)) return fail(error.message());
  return {};
}

}  // namespace lirvane::desktop
