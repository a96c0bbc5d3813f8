#pragma once
// The cleaned-audio cache: FLAC files in <cache dir>/enhanced named by a 64-bit key over the
// source file's identity (path, size, last-write time) and the options that shaped the sound.
// Files are written under a temporary sibling name and moved into place when complete; the
// folder is kept under a size limit by deleting the least recently used files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.h"
#include "base/result.h"
#include "records/records.h"

namespace lirvane::enhance {

// SipHash-1-3 with both keys zero over `bytes`.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

// A Linux file time (seconds and nanoseconds since 1970) as a count of 100-nanosecond
// intervals since 1601-01-01 UTC, rounded down.
std::int64_t file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds);

// What the key is made of: the source path exactly as given, its size and last-write time.
struct SourceIdentity {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t write_time = 0;  // 100-ns units since 1601
};

// The exact byte sequence that is hashed (strength only when `enhance` is on).
std::vector<std::uint8_t> cache_key_bytes(const SourceIdentity& source, const records::Cleanup& options);
std::uint64_t cache_key(const SourceIdentity& source, const records::Cleanup& options);
// 16 lower-case hexadecimal digits + ".flac".
std::string cache_file_name(std::uint64_t key);

// The options of the denoised intermediate: the same enhance and strength, nothing else.
records::Cleanup intermediate_options(const records::Cleanup& options);

// Reads the source's size and last-write time (links followed).
// Error: "Cannot read " + path + ": " + system text.
Result<SourceIdentity> read_source_identity(const std::string& path);

// <cache dir>/enhanced, created with its parents. Errors: "No cache folder: ...",
// "Cannot create <folder>: ...".
Result<std::filesystem::path> enhanced_cache_dir(const AppHandle& app);

// Full path of the cache file for `source` and `options`.
Result<std::filesystem::path> enhanced_cache_path(const AppHandle& app, const std::string& source,
                                                  const records::Cleanup& options);

// The temporary sibling of a final path: its extension replaced by a fresh UUID and
// ".part.flac" ("<16 hex>.<uuid>.part.flac").
std::filesystem::path part_flac_name(const std::filesystem::path& final_path);

// Creates `path` empty, readable and writable by the user alone (so the tool that fills it
// keeps that mode). Error: the system text.
Result<void> create_private_file(const std::filesystem::path& path);

// Moves a finished temporary file onto the final path. When the rename fails but a file
// stands at the final path, the temporary file is dropped and that counts as success.
// Error: "Could not save the cleaned audio: " + system text.
Result<void> replace_file(const std::filesystem::path& temp, const std::filesystem::path& final_path);

struct CacheEntry {
  std::int64_t write_time = 0;  // 100-ns units since 1601
  std::uint64_t size = 0;
  std::filesystem::path path;
};

// The folder's finished cache files (names ending in ".flac", not containing ".part"), in
// listing order; unreadable entries are skipped; an unlistable folder gives none.
std::vector<CacheEntry> cache_entries(const std::filesystem::path& folder);

// Deletes the oldest cache files until their total size is at most `limit` bytes, never
// deleting `keep`. Every failure is passed over.
void prune_enhanced_cache(const std::filesystem::path& folder, std::uint64_t limit, const std::filesystem::path& keep);

inline constexpr std::uint64_t enhanced_cache_limit = 4ull * 1024 * 1024 * 1024;  // 4 GiB

}  // namespace lirvane::enhance
