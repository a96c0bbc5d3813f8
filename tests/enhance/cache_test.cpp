// Cache keys, file names, moving files into place and pruning.
#include "enhance/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace lirvane::enhance {
namespace {

namespace fs = std::filesystem;
using records::Cleanup;
using records::Hum;
using records::Strength;

// The first 16 characters of the file name, which are the key in hexadecimal.
std::string hex_key(std::uint64_t key) { return cache_file_name(key).substr(0, 16); }

// A fixed source identity of path, size and write time, so the expected keys below stay constant.
const SourceIdentity kTalk{"C:\\Videos\\talk.mp4", 1'000'000, 133'500'000'000'000'000};

// bytes is the expected length of cache_key_bytes, and key is the expected hexadecimal key.
struct KeyCase {
  const char* what;
  Cleanup options;
  std::size_t bytes;
  const char* key;
};

// Fixed expected values pin the key bytes and the hash, so any change to either shows up here.
TEST(EnhanceCacheKey, WorkedExamplesGiveTheirKeys) {
  const KeyCase cases[] = {
      {"denoise at medium", {.enhance = true, .strength = Strength::medium}, 77, "d9e7c36a3c873307"},
      {"denoise at medium with loudness",
       {.enhance = true, .strength = Strength::medium, .loudness = true}, 77, "eb57929c1d4d8c0c"},
      {"hum 60 and boost without denoise", {.hum = Hum::hz60, .boost = true}, 69, "76767aef4a7c01da"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cache_key_bytes(kTalk, c.options).size(), c.bytes) << c.what;
    EXPECT_EQ(hex_key(cache_key(kTalk, c.options)), c.key) << c.what;
  }
  EXPECT_EQ(cache_file_name(cache_key(kTalk, {.enhance = true, .strength = Strength::medium})),
            "d9e7c36a3c873307.flac");
  // The loudness job's intermediate is the plain denoised file.
  const Cleanup with_loudness{.enhance = true, .strength = Strength::medium, .loudness = true};
  // A loudness job's intermediate has the same key as plain denoising at the same strength, so the
  // two share one cached file.
  EXPECT_EQ(hex_key(cache_key(kTalk, intermediate_options(with_loudness))), "d9e7c36a3c873307");
}

// Strength changes the key only when enhance is set.
TEST(EnhanceCacheKey, StrengthCountsOnlyWhileDenoising) {
  const Cleanup off_light{.strength = Strength::light, .boost = true};
  const Cleanup off_strong{.strength = Strength::strong, .boost = true};
  EXPECT_EQ(cache_key(kTalk, off_light), cache_key(kTalk, off_strong));
  const Cleanup on_light{.enhance = true, .strength = Strength::light};
  const Cleanup on_strong{.enhance = true, .strength = Strength::strong};
  EXPECT_NE(cache_key(kTalk, on_light), cache_key(kTalk, on_strong));
}

// Six distinct keys come from the base, three path spellings, size + 1 and time + 1. The path
// therefore counts as an exact string, with no case or separator folding.
TEST(EnhanceCacheKey, EveryPartOfTheIdentityChangesTheKey) {
  const Cleanup opts{.hum = Hum::hz50};
  const std::uint64_t base = cache_key(kTalk, opts);
  std::set<std::uint64_t> keys{base};
  for (const char* path : {"c:\\videos\\talk.mp4", "C:/Videos/talk.mp4", "Videos\\talk.mp4"}) {
    keys.insert(cache_key({path, kTalk.size, kTalk.write_time}, opts));
  }
  keys.insert(cache_key({kTalk.path, kTalk.size + 1, kTalk.write_time}, opts));
  keys.insert(cache_key({kTalk.path, kTalk.size, kTalk.write_time + 1}, opts));
  EXPECT_EQ(keys.size(), 6u);
}

// The cases fit 116'444'736'000'000'000 + sec × 10'000'000 + nsec / 100 rounded down. For {1, 150}
// that is ...010'000'000 + 1, and for {-1, 0} it is 10'000'000 less than the epoch value.
TEST(EnhanceCacheKey, FileTimesCountHundredNanosecondsSince1601) {
  struct Case {
    std::int64_t sec, nsec, expected;
  } cases[] = {
      {0, 0, 116'444'736'000'000'000},
      {1, 150, 116'444'736'010'000'001},
      {1'704'067'200, 999'999'999, 133'485'408'009'999'999},  // 2024-01-01, last 100 ns rounded down
      {-1, 0, 116'444'735'990'000'000},
  };
  for (const auto& c : cases) EXPECT_EQ(file_time_from_unix(c.sec, c.nsec), c.expected) << c.sec;
}

// The key is zero-padded to 16 lower-case hexadecimal digits.
TEST(EnhanceCacheKey, ZeroPaddedFileName) { EXPECT_EQ(cache_file_name(0xabcull), "0000000000000abc.flac"); }

TEST(EnhanceCachePath, ReadsTheSourceAndCreatesTheFolder) {
  testing::TempDir dir;
  AppHandle app{dir.path() / "data", dir.path() / "cache", dir.path(), {}};
  const fs::path source = dir.path() / "talk.wav";
  std::ofstream(source) << "12345";
  // The access time is left unchanged by UTIME_OMIT, and only the modification time is set.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  const Cleanup opts{.boost = true};
  auto path = enhanced_cache_path(app, source.string(), opts);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(fs::is_directory(dir.path() / "cache" / "enhanced"));
  // The key uses the path as given, the size of 5 bytes and the file time of the set modification
  // time.
  const SourceIdentity expected{source.string(), 5, file_time_from_unix(1'700'000'000, 123'456'700)};
  EXPECT_EQ(*path, dir.path() / "cache" / "enhanced" / cache_file_name(cache_key(expected, opts)));

  // A new modification time is a new key.
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  auto touched = enhanced_cache_path(app, source.string(), opts);
  ASSERT_TRUE(touched.ok());
  EXPECT_NE(*touched, *path);

  auto missing = enhanced_cache_path(app, (dir.path() / "gone.wav").string(), opts);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Cannot read " + (dir.path() / "gone.wav").string() +
                                 ": No such file or directory (os error 2)");

  // A regular file used as the cache folder makes creating the enhanced subfolder fail.
  std::ofstream(dir.path() / "blocker") << "x";
  AppHandle blocked{dir.path() / "data", dir.path() / "blocker", dir.path(), {}};
  auto uncreatable = enhanced_cache_path(blocked, source.string(), opts);
  ASSERT_FALSE(uncreatable.ok());
  EXPECT_TRUE(uncreatable.error().starts_with("Cannot create " + (dir.path() / "blocker" / "enhanced").string() + ": "))
      << uncreatable.error();
}

TEST(EnhanceCachePath, TemporaryNamesAreFreshSiblings) {
  const fs::path final_path = "/c/enhanced/d9e7c36a3c873307.flac";
  const fs::path a = part_flac_name(final_path), b = part_flac_name(final_path);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), final_path.parent_path());
  const std::string name = a.filename().string();
  // The name is the 16-character key, a dot, a 36-character UUID and ".part.flac" (10 characters).
  // Index 17 + 14 is the UUID's version digit.
  ASSERT_EQ(name.size(), 16 + 1 + 36 + 10);
  EXPECT_TRUE(name.starts_with("d9e7c36a3c873307."));
  EXPECT_TRUE(name.ends_with(".part.flac"));
  EXPECT_EQ(name[17 + 14], '4');  // version-4 UUID
}

class EnhanceCacheFiles : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& bytes = "x") {
    const fs::path p = dir_.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // A sparse file of `size` bytes (no disk used) with a given modification time.
  fs::path sparse(const std::string& name, std::uint64_t size, std::int64_t mtime) {
    const fs::path p = file(name, "");
    EXPECT_EQ(::truncate(p.c_str(), static_cast<off_t>(size)), 0);
    struct timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    return p;
  }
  testing::TempDir dir_;
};

TEST_F(EnhanceCacheFiles, ReplaceFileOutcomes) {
  // Plain move onto an existing file replaces it.
  const fs::path final_path = file("a.flac", "old");
  const fs::path temp = file("a.1.part.flac", "new");
  ASSERT_TRUE(replace_file(temp, final_path).ok());
  EXPECT_FALSE(fs::exists(temp));
  std::ifstream in(final_path);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "new");

  // The rename fails (the target is a non-empty folder) but something stands there: success,
  // and the temporary file is dropped.
  const fs::path taken = dir_.path() / "b.flac";
  fs::create_directories(taken / "inside");
  const fs::path temp_b = file("b.2.part.flac");
  EXPECT_TRUE(replace_file(temp_b, taken).ok());
  EXPECT_FALSE(fs::exists(temp_b));

  // Nothing there and the rename fails: the error, and no temporary file left.
  const fs::path temp_c = file("c.3.part.flac");
  auto failed = replace_file(temp_c, dir_.path() / "no-folder" / "c.flac");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Could not save the cleaned audio: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(temp_c));

  // A missing temporary file with nothing at the target fails too.
  auto missing = replace_file(dir_.path() / "none.part.flac", dir_.path() / "none.flac");
  EXPECT_FALSE(missing.ok());
}

// Of six entries, only one file is listed, and its size is its byte count of 1. A missing folder
// gives an empty list rather than an error.
TEST_F(EnhanceCacheFiles, ListingKeepsOnlyFinishedFlacFiles) {
  file("0000000000000001.flac");
  file("0000000000000002.3f2a1c5e-8b7d-4e6f-9a0b-1c2d3e4f5a6b.part.flac");
  file("notes.txt");
  file("x.part.other.flac");
  fs::create_directories(dir_.path() / "folder.flac");
  file(std::string("bad\xff") + ".flac");
  auto entries = cache_entries(dir_.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path.filename(), "0000000000000001.flac");
  EXPECT_EQ(entries[0].size, 1u);
  EXPECT_TRUE(cache_entries(dir_.path() / "missing").empty());
}

// Five finished 1 GiB files count as 5 GiB. The part file and other.wav are never counted and
// never deleted. These tests show that 4 GiB is not over enhanced_cache_limit while 5 GiB is.
TEST_F(EnhanceCacheFiles, PruningDeletesTheOldestUntilUnderTheLimit) {
  constexpr std::uint64_t GiB = 1ull << 30;
  sparse("000000000000000a.flac", GiB, 1000);      // oldest
  sparse("000000000000000b.flac", GiB, 2000);
  const fs::path keep = sparse("000000000000000c.flac", GiB, 500);  // older still, but kept
  sparse("000000000000000d.flac", GiB, 3000);
  sparse("000000000000000e.flac", GiB, 4000);
  const fs::path part = sparse("000000000000000f.3f2a1c5e-8b7d-4e6f-9a0b-1c2d3e4f5a6b.part.flac", 3 * GiB, 1);
  const fs::path other = sparse("other.wav", 3 * GiB, 1);

  // keep is passed over even though it is the oldest, at 500. The file at 1000 goes next, which
  // leaves 4 GiB, and pruning stops there.
  prune_enhanced_cache(dir_.path(), enhanced_cache_limit, keep);
  // 5 GiB counted: one file must go, the oldest that is not kept.
  EXPECT_FALSE(fs::exists(dir_.path() / "000000000000000a.flac"));
  for (const char* name : {"000000000000000b.flac", "000000000000000d.flac", "000000000000000e.flac"})
    EXPECT_TRUE(fs::exists(dir_.path() / name)) << name;
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_TRUE(fs::exists(part));
  EXPECT_TRUE(fs::exists(other));

  // A kept file above the limit on its own: everything else goes.
  prune_enhanced_cache(dir_.path(), GiB / 2, keep);
  auto left = cache_entries(dir_.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, keep);
  EXPECT_TRUE(fs::exists(part));
}

TEST_F(EnhanceCacheFiles, PruningAtTheLimitDeletesNothing) {
  sparse("0000000000000001.flac", 2ull << 30, 1);
  sparse("0000000000000002.flac", 2ull << 30, 2);
  prune_enhanced_cache(dir_.path(), enhanced_cache_limit, dir_.path() / "none.flac");
  EXPECT_EQ(cache_entries(dir_.path()).size(), 2u);
  // A folder that cannot be listed must not throw.
  prune_enhanced_cache(dir_.path() / "missing", 0, {});  // an unlistable folder is passed over
}

TEST_F(EnhanceCacheFiles, PrivateFilesAreForTheUserAlone) {
  const fs::path p = dir_.path() / "t.part.flac";
  ASSERT_TRUE(create_private_file(p).ok());
  // Only the owner may read and write the file, with no execute bit and nothing for group or
  // others.
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace lirvane::enhance
