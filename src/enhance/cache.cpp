/*
 * Names and keeps the cache of cleaned audio. A source's path, size and write time, plus its
 * cleanup options, are serialised by cache_key_bytes and hashed by siphash13 into a 64-bit key.
 * That key becomes a 16-hex-digit .flac name inside the cache folder's "enhanced" folder. A file
 * is written under a .part.flac temporary name and moved into place by replace_file; cache_entries
 * ignores such temporaries, and prune_enhanced_cache deletes the oldest entries until the total
 * size fits a limit.
 */
#include "enhance/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/fd.h"
#include "base/file_io.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace lirvane::enhance {

namespace fs = std::filesystem;

namespace {

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ull;
  std::uint64_t v1 = 0x646f72616e646f6dull;
  std::uint64_t v2 = 0x6c7967656e657261ull;
  std::uint64_t v3 = 0x7465646279746573ull;

  void round() {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Rounds toward negative infinity: floor_div(-1, 100) is -1, where C++ division gives 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochGapSeconds = 11'644'473'600;

std::int64_t file_time_of(const struct stat& st) {
  return file_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  SipState s;
  const std::size_t n = bytes.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(bytes.data() + i, 8));
  // The last word holds the 0 to 7 leftover bytes, with the length's low byte on top, as in
  // SipHash.
  const std::uint64_t last = (static_cast<std::uint64_t>(n & 0xff) << 56) | load_le(bytes.data() + whole, n - whole);
  s.compress(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::int64_t file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  // Counts 100 ns ticks since 1601: the Unix start, 0 s and 0 ns, gives 11644473600 * 10^7 =
  // 116444736000000000.
  return (seconds + kEpochGapSeconds) * 10'000'000 + floor_div(nanoseconds, 100);
}

std::vector<std::uint8_t> cache_key_bytes(const SourceIdentity& source, const records::Cleanup& options) {
  std::vector<std::uint8_t> out(source.path.begin(), source.path.end());
  // 0xff never occurs in valid UTF-8, so for a UTF-8 path it cannot be mistaken for a path byte
  // before the fixed-width fields.
  out.push_back(0xff);
  put_le(out, source.size, 8);
  put_le(out, 1, 8);
  put_le(out, static_cast<std::uint64_t>(source.write_time), 8);
  put_le(out, options.enhance ? 1 : 0, 8);
  // Strength enters the key only when enhancing, so changing it with enhance off keeps the same
  // cache file.
  if (options.enhance) put_le(out, static_cast<std::uint64_t>(options.strength), 8);
  put_le(out, static_cast<std::uint64_t>(options.hum), 8);
  out.push_back(options.boost ? 1 : 0);
  out.push_back(options.loudness ? 1 : 0);
  put_le(out, 1, 4);
  put_le(out, 1, 4);
  return out;
}

std::uint64_t cache_key(const SourceIdentity& source, const records::Cleanup& options) {
  return siphash13(cache_key_bytes(source, options));
}

std::string cache_file_name(std::uint64_t key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string name(16, '0');
  // Fills from the lowest digit backwards, zero-padded: key 0x1f gives "000000000000001f.flac".
  for (int i = 15; i >= 0; --i, key >>= 4) name[static_cast<std::size_t>(i)] = digits[key & 0xf];
  return name + ".flac";
}

records::Cleanup intermediate_options(const records::Cleanup& options) {
  // Only enhance and strength carry over; every other option keeps its default.
  records::Cleanup out;
  out.enhance = options.enhance;
  out.strength = options.strength;
  return out;
}

Result<SourceIdentity> read_source_identity(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so the identity is that of the target file.
  if (::stat(path.c_str(), &st) != 0) return fail("Cannot read " + path + ": " + os_error_text(errno));
  return SourceIdentity{path, static_cast<std::uint64_t>(st.st_size), file_time_of(st)};
}

Result<fs::path> enhanced_cache_dir(const AppHandle& app) {
  if (app.cache_dir.empty()) return fail("No cache folder: the application cache folder is unknown");
  const fs::path folder = app.cache_dir / "enhanced";
  if (auto made = create_dirs(folder); !made) return fail("Cannot create " + folder.string() + ": " + made.error());
  return folder;
}

Result<fs::path> enhanced_cache_path(const AppHandle& app, const std::string& source,
                                     const records::Cleanup& options) {
  auto identity = read_source_identity(source);
  if (!identity) return std::move(identity).take_error();
  const std::uint64_t key = cache_key(*identity, options);
  auto folder = enhanced_cache_dir(app);
  if (!folder) return std::move(folder).take_error();
  return *folder / cache_file_name(key);
}

fs::path part_flac_name(const fs::path& final_path) {
  fs::path p = final_path;
  // "<hex>.flac" becomes "<hex>.<uuid>.part.flac": it stays in the same folder, is unique to each
  // writer, and is skipped by cache_entries.
  p.replace_extension(uuid_v4() + ".part.flac");
  return p;
}

Result<void> create_private_file(const fs::path& path) {
  // The file gets owner-only 0600 permissions (less any umask), and an existing file is emptied.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return fail(os_error_text(errno));
  return {};
}

Result<void> replace_file(const fs::path& temp, const fs::path& final_path) {
  // rename replaces the final file in one step within one file system.
  if (::rename(temp.c_str(), final_path.c_str()) == 0) return {};
  // errno is saved before the calls below can change it.
  const int err = errno;
  std::error_code ec;
  const bool there = fs::exists(final_path, ec);
  fs::remove(temp, ec);
  // When rename failed but the final file exists, the audio counts as saved and the temporary is
  // dropped.
  if (there) return {};
  return fail("Could not save the cleaned audio: " + os_error_text(err));
}

std::vector<CacheEntry> cache_entries(const fs::path& folder) {
  std::vector<CacheEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A missing or unreadable folder yields no entries; an error while iterating keeps the entries
  // already found.
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || name.size() < 5 || !name.ends_with(".flac") ||
        name.find(".part") != std::string::npos)
      continue;
    struct stat st {};
    // Uses lstat, so symbolic links and other non-regular files are left out of both the total and
    // pruning.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({file_time_of(st), static_cast<std::uint64_t>(st.st_size), it->path()});
  }
  return out;
}

void prune_enhanced_cache(const fs::path& folder, std::uint64_t limit, const fs::path& keep) {
  std::vector<CacheEntry> entries = cache_entries(folder);
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.size;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CacheEntry& a, const CacheEntry& b) { return a.write_time < b.write_time; });
  // Goes oldest first; keep is never deleted, and a failed unlink leaves the total unchanged, so
  // later files still go. With limit 100 and sizes 60, 50, 40 (oldest first), deleting the 60
  // leaves 90 and stops.
  for (const auto& e : entries) {
    if (total <= limit) return;
    if (e.path == keep) continue;
    if (::unlink(e.path.c_str()) == 0) total -= e.size;
  }
}

}  // namespace lirvane::enhance
