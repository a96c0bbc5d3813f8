#include "config/app_config.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/number.h"

namespace lirvane::config {

namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// The logo drawn at 32 x 32: a dark rounded square (#14141A) with two caption bars and a
// play mark; the corner pixels stay fully transparent.
WindowIcon draw_icon() {
  WindowIcon px{};
  const Rgba dark{0x14, 0x14, 0x1a, 0xff};
  const Rgba accent{0x8b, 0x5c, 0xf6, 0xff};
  const Rgba light{0xf4, 0xf4, 0xf5, 0xff};
  const double radius = 7.0;
  auto set = [&](int x, int y, Rgba c) {
    auto* p = &px[(y * icon_size + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  };
  for (int y = 0; y < icon_size; ++y) {
    for (int x = 0; x < icon_size; ++x) {
      // Distance outside the rounded square, measured from pixel centres.
      const double cx = std::clamp(x + 0.5, radius, icon_size - radius);
      const double cy = std::clamp(y + 0.5, radius, icon_size - radius);
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d > radius) continue;
      Rgba c = dark;
      if (d > radius - 1.0) c.a = static_cast<std::uint8_t>(255 * (radius - d));
      set(x, y, c);
    }
  }
  // Play triangle.
  for (int y = 7; y < 17; ++y)
    for (int x = 12; x < 12 + (5 - std::abs(y - 11.5)) * 1.4; ++x) set(x, y, light);
  // Two caption bars.
  for (int x = 7; x < 25; ++x) set(x, 20, accent), set(x, 21, accent);
  for (int x = 10; x < 22; ++x) set(x, 24, light), set(x, 25, light);
  return px;
}

}  // namespace

AppContext build_app_context() {
  AppContext ctx;
  ctx.icon = draw_icon();
  ctx.assets = &embedded_asset_table();
  return ctx;
}

AppContext app_context() { return build_app_context(); }

std::string version_text(const SemVer& v) {
  return format_uint(v.major) + "." + format_uint(v.minor) + "." + format_uint(v.patch);
}

}  // namespace lirvane::config
