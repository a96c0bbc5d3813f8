// The fixed application configuration.
#include <gtest/gtest.h>

#include "config/app_config.h"

using namespace lirvane::config;

// The configured version string is formatted from the package version, so the two cannot drift
// apart. The embedded assets must include the start document.
TEST(AppConfig, IdentityWindowAndVersion) {
  const AppContext ctx = build_app_context();
  EXPECT_EQ(ctx.config.product_name, "Lirvane");
  EXPECT_EQ(ctx.config.identifier, "com.lirvane.app");
  EXPECT_EQ(version_text(ctx.package.version), "0.2.0");
  EXPECT_EQ(ctx.config.version, version_text(ctx.package.version));
  const auto& w = ctx.config.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Lirvane");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1400, 900));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1200, 800));
  EXPECT_TRUE(w.center);
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(ctx.assets->get("/index.html").has_value()) << "the start document is embedded";
}

TEST(AppConfig, IconIsOpaqueInsideWithTransparentCorners) {
  const AppContext ctx = build_app_context();
  // The icon is stored row by row with four bytes per pixel, so the alpha of (x, y) is at (y *
  // icon_size + x) * 4 + 3.
  auto alpha = [&](int x, int y) { return ctx.icon[(y * icon_size + x) * 4 + 3]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  EXPECT_EQ(alpha(16, 2), 255);
  // The first three bytes of the same pixel are its colour channels.
  const std::uint8_t* edge = &ctx.icon[(2 * icon_size + 16) * 4];
  EXPECT_EQ(edge[0], 0x14);
  EXPECT_EQ(edge[1], 0x14);
  EXPECT_EQ(edge[2], 0x1a);
}
