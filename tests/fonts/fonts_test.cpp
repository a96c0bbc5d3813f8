/*
 * Tests the font module: reading family names from a font's name table, listing fonts from the
 * application, working and user folders, turning a family into a file-name part, and importing and
 * removing user fonts. Each FontsTest test gets its own temporary root with the data, cache and
 * resource folders of an AppHandle placed under it, and removes it afterwards. Fixture fonts are
 * written by a python3 script from a JSON spec, one spec entry per file, so a single make_fonts
 * call builds every file a test needs. Application fonts live under resources/fonts and user fonts
 * under data/fonts.
 */
#include "fonts/fonts.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/process.h"

namespace fs = std::filesystem;

namespace lirvane::fonts {
namespace {

using Names = std::vector<nlohmann::json>;  // [platform, encoding, language, name ID, text]

// Builds one name entry on platform 3 with encoding 1 and language 1033, the form most cases use;
// entries for other platforms, encodings or languages are written out in full.
nlohmann::json win(int id, const std::string& text) { return {3, 1, 1033, id, text}; }

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep roots of concurrently running tests apart; remove_all
    // first clears anything a previous run left at that path.
    root_ = fs::temp_directory_path() / ("lirvane-fonts-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
    // Only these three folders are set; list_fonts and import_font derive the font folders from
    // them, as app_fonts and user_fonts do here.
    app_.data_dir = root_ / "data";
    app_.cache_dir = root_ / "cache";
    app_.resource_dir = root_ / "resources";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes fixture fonts with python3-fonttools: one entry per file.
  void make_fonts(const std::vector<std::tuple<fs::path, Names, bool>>& fonts) {
    // All files go into one spec so the script starts once per call; parent folders are made here
    // so that every path in the spec can be written.
    nlohmann::json spec = nlohmann::json::array();
    for (const auto& [path, names, variable] : fonts) {
      fs::create_directories(path.parent_path());
      spec.push_back({{"path", path.string()}, {"names", names}, {"variable", variable}});
    }
    const fs::path spec_file = root_ / "spec.json";
    std::ofstream(spec_file) << spec.dump();
    auto run = run_collect("/usr/bin/python3", {MAKE_FONTS, spec_file.string()});
    ASSERT_TRUE(run.ok() && run->success()) << (run.ok() ? run->err : run.error());
  }
  void make_font(const fs::path& path, const Names& names, bool variable = false) {
    make_fonts({{path, names, variable}});
  }
  fs::path app_fonts() const { return app_.resource_dir / "fonts"; }
  fs::path user_fonts() const { return app_.data_dir / "fonts"; }
  fs::path src(const std::string& name) const { return root_ / "src" / name; }
  // Counts the entries in the user folder; with the error code, a missing folder gives an empty
  // iteration and so 0 instead of an exception.
  size_t user_files() const {
    std::error_code ec;
    return static_cast<size_t>(std::distance(fs::directory_iterator(user_fonts(), ec), {}));
  }

  fs::path root_;
  AppHandle app_;
};

// Each case checks find_family_name, the plain family, and read_font_family, the family shown to
// the user. For example, family "Roboto" with style "Light Italic" and no full name gives "Roboto
// Light Italic"; with style Bold and full name "Roboto Bold" the full name is used; a Regular
// style, in any ASCII case, adds nothing.
TEST_F(FontsTest, FamilyNamesFollowTheNameTableRules) {
  struct Case {
    const char* what;
    Names names;
    bool variable;
    // std::nullopt means that no usable family name is found.
    std::optional<std::string> family, user_family;
  } cases[] = {
      {"static: ID 1 before 16", {win(1, "Roboto"), win(16, "Roboto Typo")}, false, "Roboto", "Roboto"},
      {"static without ID 1 takes 16", {win(2, "Regular"), win(16, "Typo Only")}, false, "Typo Only", "Typo Only"},
      {"variable: ID 16 before 1", {win(1, "Inter Variable"), win(2, "Bold"), win(16, "Inter")}, true, "Inter", "Inter"},
      {"variable without 16 takes 1", {win(1, "Solo Variable")}, true, "Solo Variable", "Solo Variable"},
      {"bold style takes the full name", {win(1, "Roboto"), win(2, "Bold"), win(4, "Roboto Bold")}, false, "Roboto",
       "Roboto Bold"},
      {"a style without full name is appended", {win(1, "Roboto"), win(2, "Light Italic")}, false, "Roboto",
       "Roboto Light Italic"},
      {"REGULAR in any ASCII case", {win(1, "Roboto"), win(2, "REGULAR"), win(4, "Roboto Regular")}, false, "Roboto",
       "Roboto"},
      {"no style at all", {win(1, "Plain"), win(4, "Plain Full")}, false, "Plain", "Plain"},
      {"Mac-only names give none", {{1, 0, 0, 1, "Mac Family"}, {1, 0, 0, 16, "Mac Typo"}}, false, std::nullopt,
       std::nullopt},
      {"Unicode platform, any encoding", {{0, 3, 0, 1, "Uni Family"}, win(1, "Win Family")}, false, "Uni Family",
       "Uni Family"},
      {"Windows symbol encoding counts", {{3, 0, 1033, 1, "Symbolic"}}, false, "Symbolic", "Symbolic"},
      {"Windows UCS-4 encoding is skipped", {{3, 10, 1033, 1, "Wide"}, win(16, "Narrow")}, false, "Narrow", "Narrow"},
      {"an unpaired surrogate is skipped",
       {{3, 1, 1031, 1, nlohmann::json{{"hex", "d800"}}}, {3, 1, 1033, 1, "After Bad"}}, false, "After Bad", "After Bad"},
      {"the first stored entry wins whatever its language",
       {{3, 1, 1031, 1, "Deutsch"}, {3, 1, 1033, 1, "English"}}, false, "Deutsch", "Deutsch"},
      {"non-BMP text decodes", {win(1, "Emoji \xF0\x9F\x98\x80")}, false, "Emoji \xF0\x9F\x98\x80",
       "Emoji \xF0\x9F\x98\x80"},
  };
  // All cases are written in one script run under numbered names.
  std::vector<std::tuple<fs::path, Names, bool>> files;
  int i = 0;
  for (const auto& c : cases) files.emplace_back(src("case" + std::to_string(i++) + ".ttf"), c.names, c.variable);
  make_fonts(files);
  // The second loop rebuilds the names in the same order, so index i pairs each file with its case
  // again.
  i = 0;
  for (const auto& c : cases) {
    const fs::path p = src("case" + std::to_string(i++) + ".ttf");
    EXPECT_EQ(find_family_name(p), c.family) << c.what;
    EXPECT_EQ(read_font_family(p), c.user_family) << c.what;
  }
  // Text that is not a font, a missing path and a folder each give std::nullopt rather than an
  // error.
  std::ofstream(src("Broken.ttf")) << "this is not a font";
  EXPECT_EQ(find_family_name(src("Broken.ttf")), std::nullopt);
  EXPECT_EQ(find_family_name(src("missing.ttf")), std::nullopt);
  EXPECT_EQ(find_family_name(root_ / "src"), std::nullopt);  // a folder
}

// Application fonts, user fonts and files the listing must leave out are written together; the
// expected list shows which survive, under which family, and in which order.
TEST_F(FontsTest, TheListingNamesShadowsAndSortsFonts) {
  make_fonts({
      {app_fonts() / "b-roboto.ttf", {win(1, "Roboto"), win(2, "Regular")}, false},
      {app_fonts() / "a-roboto-copy.TTF", {win(1, "Roboto"), win(2, "Bold")}, false},
      {app_fonts() / "zilla.otf", {win(1, "Zilla")}, false},
      {app_fonts() / "inter.ttf", {win(1, "Inter Variable"), win(16, "Inter")}, true},
      {app_fonts() / "skipped.woff2", {win(1, "Woff")}, false},
      {app_fonts() / "nested" / "deep.ttf", {win(1, "Deep")}, false},
      {user_fonts() / "Roboto_1a2b3c4d.ttf", {win(1, "Roboto")}, false},
      {user_fonts() / "Roboto_Bold_00000000.ttf", {win(1, "Roboto"), win(2, "Bold"), win(4, "Roboto Bold")}, false},
      {user_fonts() / "abc_11111111.ttf", {win(1, "abc")}, false},
  });
  // This unreadable file in the application folder is still listed, under its file stem; the user
  // file without an extension is not listed.
  std::ofstream(app_fonts() / "Broken.ttf") << "garbage";
  std::ofstream(user_fonts() / "noext") << "garbage";

  auto fonts = list_fonts(app_);
  std::vector<std::tuple<std::string, std::string, bool>> got;
  for (const auto& f : fonts) {
    // In the listing, name and family_name are always the same text.
    EXPECT_EQ(f.name, f.family_name);
    got.emplace_back(f.family_name, fs::path(f.path).filename().string(), f.custom);
  }
  // Application fonts keep their plain family (file-name order decides between two
  // files of one family); the user's Roboto is shadowed, its bold style is its own family;
  // bytewise order puts capitals first.
  const std::vector<std::tuple<std::string, std::string, bool>> want = {
      {"Broken", "Broken.ttf", false},
      {"Inter", "inter.ttf", false},
      {"Roboto", "a-roboto-copy.TTF", false},
      {"Roboto Bold", "Roboto_Bold_00000000.ttf", true},
      {"Zilla", "zilla.otf", false},
      {"abc", "abc_11111111.ttf", true},
  };
  // The comparison also covers what is left out: the .woff2 file, the font in the nested folder
  // and the user's plain Roboto, shadowed by the application's. The uppercase .TTF extension is
  // accepted.
  EXPECT_EQ(got, want);
  // The path reported is the full path inside the application folder, not just the file name.
  EXPECT_EQ(fonts[0].path, (app_fonts() / "Broken.ttf").string());
  // get_fonts reports the same number of entries as list_fonts for these folders.
  EXPECT_EQ(get_fonts(app_).size(), want.size());
}

TEST_F(FontsTest, TheWorkingFolderIsSearchedAndAMissingFolderIsSkipped) {
  // Only the working folder's fonts folder exists; the application and user folders are absent and
  // are skipped.
  make_font(root_ / "cwd" / "fonts" / "here.ttf", {win(1, "Here")});
  const fs::path old = fs::current_path();
  // The working folder is process-wide, so it is restored right after listing and before any
  // assertion can return early and leave it changed.
  fs::current_path(root_ / "cwd");
  auto fonts = list_fonts(app_);
  fs::current_path(old);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].family_name, "Here");
  // Fonts found under the working folder count as not custom.
  EXPECT_FALSE(fonts[0].custom);
  EXPECT_TRUE(fs::is_directory(user_fonts()));  // the user folder is created on demand
}

TEST_F(FontsTest, SafeFamiliesKeepLettersAndDigitsOfAnyScript) {
  struct Case {
    std::string family, safe;
  } cases[] = {
      {"Open Sans Bold", "Open_Sans_Bold"},
      {"Noto Sans JP 日本", "Noto_Sans_JP_日本"},
      {"Ünïcödé-Ω", "Ünïcödé_Ω"},
      {"Font #2 (v1.0)", "Font__2__v1_0_"},
      {"Arabic ٣", "Arabic_٣"},
      {std::string(98, 'a') + "é", std::string(98, 'a') + "é"},    // exactly 100 bytes
      {std::string(99, 'a') + "é", std::string(99, 'a')},          // é would pass 100 bytes
      {std::string(150, 'x'), std::string(100, 'x')},
  };
  // Every character that is not a letter or digit in some script becomes one underscore, and the
  // result is cut to at most 100 bytes only between whole characters. Thus "Font #2 (v1.0)" maps
  // the space, '#', space, '(', '.' and ')' to give "Font__2__v1_0_", and 99 'a' plus the two-byte
  // é (101 bytes) keeps only the 99 'a'.
  for (const auto& c : cases) EXPECT_EQ(safe_family(c.family), c.safe) << c.family;
}

TEST_F(FontsTest, ImportCopiesUnderAFreshSafeNameAndListsTheFont) {
  make_fonts({
      {src("Roboto-Bold.TTF"), {win(1, "Roboto"), win(2, "Bold"), win(4, "Roboto Bold")}, false},
      {src("Roboto-Regular.ttf"), {win(1, "Roboto"), win(2, "Regular")}, false},
  });
  // The source bytes are read before importing, to compare the copy with them byte for byte.
  const std::string original = [&] {
    std::ifstream in(src("Roboto-Bold.TTF"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  auto bold = import_font(app_, src("Roboto-Bold.TTF").string());
  ASSERT_TRUE(bold.ok()) << bold.error();
  EXPECT_EQ(bold->family_name, "Roboto Bold");
  EXPECT_EQ(bold->name, "Roboto Bold");
  EXPECT_TRUE(bold->custom);
  const std::string copy = fs::path(bold->path).filename().string();
  // The copy is named after the family, then an underscore and eight lowercase hex digits; its
  // extension is lowered to .ttf even though the source ends in .TTF.
  EXPECT_TRUE(std::regex_match(copy, std::regex("Roboto_Bold_[0-9a-f]{8}\\.ttf"))) << copy;
  EXPECT_EQ(fs::path(bold->path).parent_path(), user_fonts());
  std::ifstream in(bold->path, std::ios::binary);
  std::stringstream copied;
  copied << in.rdbuf();
  // The comparison is made with == so that a mismatch does not print the binary contents.
  EXPECT_TRUE(copied.str() == original);
  EXPECT_TRUE(fs::exists(src("Roboto-Bold.TTF")));  // the source stays

  // Importing plain Roboto after Roboto Bold succeeds because the two families differ.
  auto regular = import_font(app_, src("Roboto-Regular.ttf").string());
  ASSERT_TRUE(regular.ok()) << regular.error();
  EXPECT_EQ(regular->family_name, "Roboto");
  EXPECT_EQ(user_files(), 2u);  // no ".part" left behind

  // The listing sorts by family, so "Roboto" comes before "Roboto Bold".
  auto listed = list_fonts(app_);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, regular->path);
  EXPECT_EQ(listed[1].path, bold->path);
}

TEST_F(FontsTest, ImportRefusesWhatIsNotANewFont) {
  make_fonts({
      {src("roboto.ttf"), {win(1, "roboto")}, false},
      {src("mac-only.otf"), {{1, 0, 0, 1, "Mac"}}, false},
      {app_fonts() / "Roboto.ttf", {win(1, "Roboto")}, false},
  });
  std::ofstream(src("Broken.ttf")) << "not a font";
  std::ofstream(src("font.woff2")) << "wOF2";
  std::ofstream(src("font")) << "x";
  fs::create_directories(src("folder.ttf"));
  struct Case {
    std::string path, error;
  } cases[] = {
      {src("font.woff2").string(), "font.woff2 is not a .ttf or .otf font"},
      {src("font").string(), "font is not a .ttf or .otf font"},
      {src("missing.woff").string(), "missing.woff is not a .ttf or .otf font"},
      {src("Broken.ttf").string(), "Broken.ttf could not be read as a font"},
      {src("missing.ttf").string(), "missing.ttf could not be read as a font"},
      {src("mac-only.otf").string(), "mac-only.otf could not be read as a font"},
      {src("folder.ttf").string(), "folder.ttf could not be read as a font"},
      {src("roboto.ttf").string(), "roboto is already in your fonts"},  // Roboto differs only in case
  };
  for (const auto& c : cases) {
    auto r = import_font(app_, c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  // No refused import leaves a file behind in the user folder.
  EXPECT_EQ(user_files(), 0u);
}

TEST_F(FontsTest, ImportReportsFolderFailures) {
  make_font(src("a.ttf"), {win(1, "Alpha")});
  // Each failing handle is a copy of the fixture's with one field changed, so the other folders
  // stay valid.
  AppHandle no_data = app_;
  no_data.data_dir.clear();
  auto r1 = import_font(no_data, src("a.ttf").string());
  ASSERT_FALSE(r1.ok());
  // An empty data folder is refused with this message prefix; only the prefix is fixed.
  EXPECT_EQ(r1.error().rfind("Failed to get app data directory: ", 0), 0u) << r1.error();
  AppHandle blocked = app_;
  std::ofstream(root_ / "file") << "x";
  // The data folder is a regular file, so creating data/fonts below it fails and the system's
  // error text is passed on.
  blocked.data_dir = root_ / "file";
  auto r2 = import_font(blocked, src("a.ttf").string());
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error(), "Failed to create fonts directory: Not a directory (os error 20)");
  // A user folder we may not write to: the copy fails with the system's words.
  if (geteuid() != 0) {
    fs::create_directories(user_fonts());
    // With read and execute only, the folder can be listed but no file can be created in it.
    fs::permissions(user_fonts(), fs::perms::owner_read | fs::perms::owner_exec);
    auto r3 = import_font(app_, src("a.ttf").string());
    // Permissions are restored before asserting, so a failed assertion cannot leave a folder that
    // TearDown is unable to delete.
    fs::permissions(user_fonts(), fs::perms::owner_all);
    ASSERT_FALSE(r3.ok());
    EXPECT_EQ(r3.error(), "Failed to copy a.ttf: Permission denied (os error 13)");
  }
}

TEST_F(FontsTest, RemovalDeletesOnlyTheUsersOwnFonts) {
  make_fonts({
      {app_fonts() / "shared.ttf", {win(1, "Shared")}, false},
      {user_fonts() / "Shared_00000000.ttf", {win(1, "Shared")}, false},
      {user_fonts() / "Mine_11111111.ttf", {win(1, "Mine")}, false},
  });
  struct Case {
    std::string family, error;
  } refusals[] = {
      {"Shared", "Shared is not one of your added fonts"},  // the application font shadows the user's copy
      {"mine", "mine is not one of your added fonts"},      // exact match only
      {"Nothing", "Nothing is not one of your added fonts"},
  };
  // "Shared" is refused because the listing shows the application's font under that family;
  // matching is exact and case-sensitive, so "mine" does not find "Mine".
  for (const auto& c : refusals) {
    auto r = remove_font(app_, c.family);
    ASSERT_FALSE(r.ok()) << c.family;
    EXPECT_EQ(r.error(), c.error);
  }
  // None of the refused removals deleted a file.
  EXPECT_EQ(user_files(), 2u);
  // Removal finds the user file by its family, whatever hex suffix its name carries, and leaves
  // the other folders alone.
  ASSERT_TRUE(remove_font(app_, "Mine").ok());
  EXPECT_FALSE(fs::exists(user_fonts() / "Mine_11111111.ttf"));
  EXPECT_TRUE(fs::exists(user_fonts() / "Shared_00000000.ttf"));
  EXPECT_TRUE(fs::exists(app_fonts() / "shared.ttf"));
}

}  // namespace
}  // namespace lirvane::fonts
