// The canonical spelling of a path through the real command row: links resolved in the part
// that exists, the rest folded, nothing created, and clear refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_app.h"

namespace lirvane {
namespace {

namespace fs = std::filesystem;
using lirvane::testing::TempDir;
using lirvane::testing::TestApp;

TEST(CanonicalPath, ResolvesLinksInTheExistingPartAndFoldsTheRest) {
  TempDir dir;
  const fs::path t = fs::canonical(dir.path());  // $TMPDIR may itself be reached through a link
  const std::string root = t.string();
  fs::create_directories(t / "a" / "b");
  std::ofstream(t / "a" / "b" / "clip.mp4") << "x";
  fs::create_symlink(t / "a" / "b" / "clip.mp4", t / "file_link");
  fs::create_symlink(t / "a" / "b", t / "folder_link");
  fs::create_symlink("a/b", t / "relative_link");
  fs::create_symlink(t / "loop", t / "loop");

  struct Case {
    std::string path;
    std::string resolved;  // empty when an error is expected
    std::string error;
  } cases[] = {
      {root + "/file_link", root + "/a/b/clip.mp4", ""},
      {root + "/folder_link/clip.mp4", root + "/a/b/clip.mp4", ""},
      {root + "/relative_link/clip.mp4", root + "/a/b/clip.mp4", ""},
      {root + "/folder_link/new.mp4", root + "/a/b/new.mp4", ""},
      {root + "/folder_link/missing/deeper.mp4", root + "/a/b/missing/deeper.mp4", ""},
      // ".." after a linked folder leaves the folder the link points to, not the link's own.
      {root + "/folder_link/../clip.mp4", root + "/a/clip.mp4", ""},
      // A missing folder undone by ".." still lets the link after it resolve.
      {root + "/missing/../file_link", root + "/a/b/clip.mp4", ""},
      {root + "/a/./b//clip.mp4", root + "/a/b/clip.mp4", ""},
      {root + "/folder_link/", root + "/a/b", ""},
      {root + "/a/b/Clip.mp4", root + "/a/b/Clip.mp4", ""},  // letter case is kept
      {"/", "/", ""},
      {"", "", "The path to resolve is empty."},
      {"a/b/clip.mp4", "", "The path to resolve is not absolute: a/b/clip.mp4"},
      {"./clip.mp4", "", "The path to resolve is not absolute: ./clip.mp4"},
      {std::string("/tmp/a\0/b", 9), "", "The path to resolve contains a NUL character."},
      {root + "/loop/x.mp4", "", "Could not resolve " + root + "/loop/x.mp4: Too many levels of symbolic links (os error 40)"},
  };
  TestApp app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto out = app.call("canonical_path", {{"path", c.path}});
    if (c.error.empty()) {
      ASSERT_TRUE(out.ok) << out.error;
      EXPECT_EQ(out.value, c.resolved);
    } else {
      ASSERT_FALSE(out.ok) << out.value_text();
      EXPECT_EQ(out.error, c.error);
    }
  }
  // Resolving names that do not exist creates nothing.
  EXPECT_FALSE(fs::exists(t / "a" / "b" / "new.mp4"));
  EXPECT_FALSE(fs::exists(t / "a" / "b" / "missing"));
  EXPECT_FALSE(fs::exists(t / "missing"));
}

}  // namespace
}  // namespace lirvane
