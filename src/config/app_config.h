#pragma once
// The application's fixed configuration: identity, the one window, package information, the
// default window icon and the embedded interface. Nothing of it is read at run time.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/asset_table.h"

namespace lirvane::config {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view url = "index.html";  // the asset table's entry "/index.html"
  std::string_view title = "Lirvane";
  int width = 1400;
  int height = 900;
  int min_width = 1200;
  int min_height = 800;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool center = true;
  bool create = true;
  bool drag_drop_enabled = true;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
  bool zoom_hotkeys = false;
};

struct AppConfig {
  std::string_view product_name = "Lirvane";
  std::string_view version = "0.2.0";
  std::string_view identifier = "com.lirvane.app";  // names the data and cache folders
  WindowConfig window;
};

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string_view name = "Lirvane";
  SemVer version{0, 2, 0};
  std::string_view authors = "Lirvane";
  std::string_view description = "Beautiful cross-platform video subtitling application";
  std::string_view package_name = "lirvane";
};

inline constexpr int icon_size = 32;
using WindowIcon = std::array<std::uint8_t, icon_size * icon_size * 4>;  // RGBA rows

struct AppContext {
  AppConfig config;
  PackageInfo package;
  WindowIcon icon{};
  const AssetTable* assets = nullptr;
};

// Fills every member from fixed data; reads nothing from disk or the environment.
AppContext build_app_context();
// The start-up entry: forwards to build_app_context.
AppContext app_context();

// "major.minor.patch" as text ("0.2.0").
std::string version_text(const SemVer& v);

}  // namespace lirvane::config
