// The font commands through the real command table.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/process.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace lirvane::fonts {
namespace {

using lirvane::testing::TestApp;

// Runs one font through the command table in order: the fixture is generated, then imported,
// imported again, listed, removed twice and removed with a wrongly spelled argument key, so each
// step depends on the state the previous one left.
TEST(FontCommands, ImportListAndRemoveThroughTheTable) {
  TestApp app;
  const fs::path source = app.root() / "Brand-Bold.ttf";
  nlohmann::json spec = nlohmann::json::array(
      {{{"path", source.string()},
        {"names", {{3, 1, 1033, 1, "Brand"}, {3, 1, 1033, 2, "Bold"}, {3, 1, 1033, 4, "Brand Bold"}}},
        {"variable", false}}});
  std::ofstream(app.root() / "spec.json") << spec.dump();
  // The fixture writer runs under python3; if it cannot start or exits unsuccessfully, the test
  // stops and shows its error output.
  auto made = run_collect("/usr/bin/python3", {MAKE_FONTS, (app.root() / "spec.json").string()});
  ASSERT_TRUE(made.ok() && made->success()) << (made.ok() ? made->err : made.error());

  auto before = app.call("get_fonts");
  ASSERT_TRUE(before.ok) << before.error;
  ASSERT_TRUE(before.value.is_array());
  // The listing may already hold application fonts, so later counts are compared with this one
  // rather than with a fixed number.
  const size_t listed_before = before.value.size();

  auto imported = app.call("import_font", {{"path", source.string()}});
  ASSERT_TRUE(imported.ok) << imported.error;
  std::vector<std::string> keys;
  for (auto it = imported.value.begin(); it != imported.value.end(); ++it) keys.push_back(it.key());
  // Iterating the reply follows its stored key order, so this checks the exact order of the four
  // fields, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "family_name", "custom"}));
  EXPECT_EQ(imported.value["family_name"], "Brand Bold");
  EXPECT_EQ(imported.value["custom"], true);
  const std::string copy = imported.value["path"];
  EXPECT_EQ(fs::path(copy).parent_path(), app.handle().data_dir / "fonts");

  // The same source again is refused by its family name, before anything is copied.
  auto again = app.call("import_font", {{"path", source.string()}});
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error, "Brand Bold is already in your fonts");

  auto after = app.call("get_fonts");
  ASSERT_TRUE(after.ok);
  ASSERT_EQ(after.value.size(), listed_before + 1);

  auto removed = app.call("remove_font", {{"familyName", "Brand Bold"}});
  ASSERT_TRUE(removed.ok) << removed.error;
  // A successful removal answers null, and the copy made by the import is deleted.
  EXPECT_TRUE(removed.value.is_null());
  EXPECT_FALSE(fs::exists(copy));
  auto twice = app.call("remove_font", {{"familyName", "Brand Bold"}});
  ASSERT_FALSE(twice.ok);
  EXPECT_EQ(twice.error, "Brand Bold is not one of your added fonts");
  // The table checks argument names before the font code runs: only the key familyName is
  // accepted, and only the start of the resulting message is fixed.
  auto wrong_key = app.call("remove_font", {{"family_name", "Brand Bold"}});
  ASSERT_FALSE(wrong_key.ok);
  EXPECT_EQ(wrong_key.error.rfind("invalid args `familyName` for command `remove_font`: ", 0), 0u) << wrong_key.error;
}

}  // namespace
}  // namespace lirvane::fonts
