/*
 * Tests the atomic file helpers and the lookup of the temporary folder. Each AtomicFile test gets
 * a fresh folder, so counting its entries shows whether a write left a temporary sibling behind.
 * The cases cover replacing a file, failures that report the system's error text and leave the old
 * file in place, renames that refuse an existing target, and writes that refuse to pass through a
 * link. The Folders test changes TMPDIR and puts it back at the end.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/folders.h"

namespace fs = std::filesystem;

namespace lirvane {
namespace {

// Reads the file as raw bytes, so a NUL inside the content survives the comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps parallel test processes apart, and remove_all clears
    // anything a run with the same id left behind.
    dir_ = fs::temp_directory_path() / ("lirvane-atomic-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts only direct entries; a count above what the test made means a temporary sibling was
  // left behind.
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

TEST_F(AtomicFile, WritesAndReplacesLeavingNoTemporarySibling) {
  const fs::path target = dir_ / "project.json";
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  EXPECT_EQ(slurp(target), "first");
  // The length argument keeps the NUL as content instead of letting it end the string, so all 12
  // bytes must arrive.
  ASSERT_TRUE(write_file_atomic(target, std::string("second\0bytes", 12)).ok());
  EXPECT_EQ(slurp(target), std::string("second\0bytes", 12));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, AFailedWriteKeepsTheOldFileAndReportsTheSystemError) {
  auto r = write_file_atomic(dir_ / "no-such-folder" / "x.json", "data");
  ASSERT_FALSE(r.ok());
  // Errors read as the system text followed by the errno number.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  // A target that is a folder cannot be replaced by a file: the folder stays, no debris.
  fs::create_directories(dir_ / "taken");
  auto r2 = write_file_atomic(dir_ / "taken", "data");
  ASSERT_FALSE(r2.ok());
  EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
  // The one entry is the folder taken itself, so the failed write left no temporary file.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, TemporarySiblingsAreDistinctAndBesideTheTarget) {
  const fs::path target = dir_ / "a.ttf";
  // Two calls for the same target give different names, each ending in .part, in the target's own
  // folder.
  fs::path s1 = temp_sibling(target), s2 = temp_sibling(target);
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s1.parent_path(), dir_);
  EXPECT_EQ(s1.extension(), ".part");
}

TEST_F(AtomicFile, RenameWithoutReplaceRefusesAnExistingTarget) {
  std::ofstream(dir_ / "a") << "new";
  std::ofstream(dir_ / "b") << "old";
  auto r = rename_no_replace(dir_ / "a", dir_ / "b");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File exists (os error 17)");
  EXPECT_EQ(slurp(dir_ / "b"), "old");
  ASSERT_TRUE(rename_no_replace(dir_ / "a", dir_ / "c").ok());
  EXPECT_EQ(slurp(dir_ / "c"), "new");
  EXPECT_FALSE(fs::exists(dir_ / "a"));
}

TEST_F(AtomicFile, WithoutLinksAWriteOrTestNeverPassesALinkOnTheWay) {
  // A path resolved and checked, then a link put in its way: the folders are opened one by one
  // without following one, so the write fails instead of reaching the link's target. A link at
  // the last name is replaced as a name, and tested as itself.
  const fs::path root = fs::canonical(dir_);
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(root / "real");
  std::ofstream(elsewhere / "kept.txt") << "kept";
  fs::create_directory_symlink(elsewhere, root / "swapped");
  fs::create_symlink(elsewhere / "kept.txt", root / "real" / "named.txt");
  struct Case {
    fs::path target;
    std::string error;   // empty: written
    std::optional<bool> exists;  // the answer of exists_without_links before the write; none: an error
  };
  // swapped is a link to a folder, so both names under it fail with error 20. named.txt is a link
  // at the last name: it counts as existing and is replaced as a plain file. A .. step is refused
  // with error 22. Under a missing folder the test answers false, but the write fails with error
  // 2.
  const Case cases[] = {
      {root / "swapped" / "kept.txt", "Not a directory (os error 20)", std::nullopt},
      {root / "swapped" / "new.txt", "Not a directory (os error 20)", std::nullopt},
      {root / "real" / "named.txt", "", true},
      {root / "real" / "plain.txt", "", false},
      {root / "real" / ".." / "x.txt", "Invalid argument (os error 22)", std::nullopt},
      {root / "missing" / "x.txt", "No such file or directory (os error 2)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    auto found = exists_without_links(c.target);
    ASSERT_EQ(found.ok(), c.exists.has_value()) << (found.ok() ? "" : found.error());
    if (c.exists) EXPECT_EQ(*found, *c.exists);
    auto written = write_file_atomic_without_links(c.target, "new");
    if (c.error.empty()) {
      ASSERT_TRUE(written.ok()) << written.error();
      EXPECT_FALSE(fs::is_symlink(c.target));
      EXPECT_EQ(slurp(c.target), "new");
    } else {
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), c.error);
    }
  }
  // The link target is untouched, and real holds only named.txt and plain.txt.
  EXPECT_EQ(slurp(elsewhere / "kept.txt"), "kept");
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(elsewhere), {})), 1u) << "nothing created there";
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(root / "real"), {})), 2u) << "no temporary file left";
}

TEST(Folders, TheTemporaryFolderFollowsTmpdir) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp/lirvane-x", 1);
  EXPECT_EQ(temp_dir(), fs::path("/var/tmp/lirvane-x"));
  // An empty TMPDIR counts as unset and falls back to /tmp.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(temp_dir(), fs::path("/tmp"));
  unsetenv("TMPDIR");
  EXPECT_EQ(temp_dir(), fs::path("/tmp"));
  // An old value is put back only if there was one; otherwise TMPDIR stays unset.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace lirvane
