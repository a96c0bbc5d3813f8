// Around an export: the hardware encoder probe, and showing or opening the result through
// the desktop (D-Bus file manager, GIO's default handlers), never through a shell.
#include <gio/gio.h>

#include <filesystem>

#include "base/process.h"
#include "export/export.h"
#include "media/tools.h"

namespace lirvane::exporting {

namespace {

// Encodes one second of a generated 256x256 picture with the named encoder into FFmpeg's null
// muxer. The encoder counts as working only when run_collect returns a result and that result
// reports success.
bool encoder_works(const std::string& ffmpeg, const char* encoder) {
  auto r = run_collect(ffmpeg, {"-f", "lavfi", "-i", "nullsrc=s=256x256:d=1", "-c:v", encoder, "-f", "null", "-"});
  return r && r->success();
}

// Any status error counts as the file being gone, not only a missing file.
bool still_there(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st);
}

// Owns a GError.
struct GErrorBox {
  GError* error = nullptr;
  ~GErrorBox() {
    if (error) g_error_free(error);
  }
  // Falls back to a fixed text when no GError was set.
  std::string text() const { return error ? error->message : "unknown error"; }
};

// A file:// address for a path (made absolute first).
std::string file_uri(const std::string& path) {
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  // When the path cannot be made absolute, the path is converted as given. A null URI from GLib
  // becomes an empty string.
  gchar* uri = g_filename_to_uri(ec ? path.c_str() : absolute.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Asks the session's file manager to show the item selected.
bool show_in_file_manager(const std::string& uri) {
  GErrorBox err;
  // Without a session bus the caller falls back to opening the folder.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
  if (!bus) return false;
  const gchar* uris[] = {uri.c_str(), nullptr};
  // NO_AUTO_START stops the bus from starting a file manager that is not already running, so the
  // call fails and the caller falls back. The timeout is 10 seconds, and the startup id is empty.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr,
      &err.error);
  // The bus is released on both paths; the reply serves only as a success flag.
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

Result<void> launch_default(const std::string& uri, const char* failure_prefix) {
  GErrorBox err;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err.error)) return fail(failure_prefix + err.text());
  return {};
}

}  // namespace

// Each encoder is tried in turn with a real trial encode, and the first one that works is chosen.
records::GpuInfo detect_gpu() {
  std::string ffmpeg = media::sidecar_path("ffmpeg");
  if (encoder_works(ffmpeg, "h264_nvenc")) return {true, "h264_nvenc", "NVIDIA NVENC"};
  if (encoder_works(ffmpeg, "h264_qsv")) return {true, "h264_qsv", "Intel QuickSync"};
  return {false, "libx264", "CPU"};
}

Result<void> reveal_export(const std::string& path) {
  if (!still_there(path)) return fail(kMissingFile);
  if (show_in_file_manager(file_uri(path))) return {};
  // Fallback when the file manager cannot show the item: open the containing folder with its
  // default handler.
  std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
  return launch_default(file_uri(parent.string()), "Could not open the folder: ");
}

Result<void> open_export(const std::string& path) {
  if (!still_there(path)) return fail(kMissingFile);
  return launch_default(file_uri(path), "Could not open the video: ");
}

}  // namespace lirvane::exporting
