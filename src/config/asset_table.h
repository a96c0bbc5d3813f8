#pragma once
// The embedded interface documents: every file of the web build, Brotli-compressed into the
// executable at build time and found through a perfect hash (SipHash-1-3, 128-bit form).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lirvane::config {

struct AssetEntry {
  std::string_view key;  // the file's path in the build output, with a leading "/"
  const unsigned char* data;  // Brotli stream
  std::size_t size;
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct AssetTable {
  std::uint64_t seed = 0;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;  // in slot order
  std::span<const std::string_view> script_hashes;  // "'sha256-...'" of each script, by key

  // The decompressed bytes of `key`; nothing when the key is not in the table or its stream
  // does not decompress. Decompresses anew on every call.
  std::optional<std::string> get(std::string_view key) const;
  // Every entry as (key, compressed bytes), in slot order.
  void iterate(const std::function<void(std::string_view key, std::span<const unsigned char> bytes)>& visit) const;
  // The script hash sources that a policy for this document would list.
  std::vector<std::string_view> script_hashes_for(std::string_view document_key) const;
  // The slot of `key`, if it is in the table.
  std::optional<std::size_t> find(std::string_view key) const;
};

// The table of the interface this executable was built with (generated at build time).
const AssetTable& embedded_asset_table();

// SipHash-1-3 with the 128-bit output: (first half, second half).
struct Hash128 {
  std::uint64_t h1;
  std::uint64_t h2;
};
Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// The slot that `key` takes with this seed and displacement list among `entries` slots.
std::size_t hash_slot(std::string_view key, std::uint64_t seed, std::span<const Displacement> displacements,
                      std::size_t entries);

// Chooses a seed and displacements that give every key its own slot. slots[i] is where
// keys[i] goes. Build time only.
struct PerfectHash {
  std::uint64_t seed;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slots;
};
PerfectHash build_perfect_hash(const std::vector<std::string>& keys);

// The MIME type served for a key, by its extension ("application/octet-stream" when unknown).
std::string_view mime_type_for(std::string_view key);

}  // namespace lirvane::config
