/*
 * Looks up the embedded interface files at run time and builds their lookup table at build time.
 * siphash13_128 hashes a key with the table's seed, key_hashes splits the result into a bucket
 * hash and two slot hashes, and the bucket's displacement pair then fixes the slot through place.
 * Both build_perfect_hash and hash_slot use place, so they always agree. find confirms the stored
 * key, get decompresses its Brotli stream, and mime_type_for picks the served type from the
 * extension.
 */
#include "config/asset_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include <brotli/decode.h>

namespace lirvane::config {

namespace {

// The shift counts used here run from 13 to 32, so neither shift reaches 64 and both stay defined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

// Reads n bytes (at most 8) as a little-endian integer; with fewer than 8, the high bytes stay
// zero.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  // Marks the 128-bit form; the later 0xee and 0xdd steps finish its two output halves.
  s.v1 ^= 0xee;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // One round per full 8-byte word, the 1 of SipHash-1-3; three rounds per output half below give
  // the 3.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = load_le(p + i, 8);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The last word holds the 0 to 7 leftover bytes, with the input length in its top byte; only the
  // low 8 bits of n survive the shift.
  std::uint64_t last = (static_cast<std::uint64_t>(n) << 56) | load_le(p + i, n - i);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xee;
  for (int r = 0; r < 3; ++r) s.round();
  const std::uint64_t h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  for (int r = 0; r < 3; ++r) s.round();
  const std::uint64_t h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return {h1, h2};
}

namespace {

struct KeyHashes {
  std::uint32_t g, f1, f2;
};

// The seed is the second key word and the first is zero. g is the high half of h1, f1 its low
// half, and f2 the low half of h2.
KeyHashes key_hashes(std::string_view key, std::uint64_t seed) {
  auto h = siphash13_128(0, seed, key);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1), static_cast<std::uint32_t>(h.h2)};
}

std::size_t place(const KeyHashes& k, Displacement d, std::size_t entries) {
  // Unsigned 32-bit arithmetic wraps before the modulo, and build_perfect_hash calls this same
  // function, so a wrap places a key identically at build and run time.
  const std::uint32_t slot = d.d2 + k.f1 * d.d1 + k.f2;  // modulo 2^32 by the type
  return slot % entries;
}

}  // namespace

std::size_t hash_slot(std::string_view key, std::uint64_t seed, std::span<const Displacement> displacements,
                      std::size_t entries) {
  const auto k = key_hashes(key, seed);
  // g chooses the displacement, just as build_perfect_hash formed buckets by g modulo the bucket
  // count.
  return place(k, displacements[k.g % displacements.size()], entries);
}

std::optional<std::size_t> AssetTable::find(std::string_view key) const {
  if (displacements.empty() || entries.empty()) return std::nullopt;
  const std::size_t slot = hash_slot(key, seed, displacements, entries.size());
  // Every string lands in some slot, so only the stored key decides whether it is really present;
  // an empty table is caught above, before any modulo by zero.
  if (entries[slot].key.size() != key.size() || entries[slot].key != key) return std::nullopt;
  return slot;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  auto slot = find(key);
  if (!slot) return std::nullopt;
  const AssetEntry& e = entries[*slot];
  BrotliDecoderState* dec = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!dec) return std::nullopt;
  std::string out;
  std::size_t avail_in = e.size;
  const std::uint8_t* next_in = e.data;
  std::array<std::uint8_t, 65536> buf;
  BrotliDecoderResult r;
  // Decompresses in 64 KiB pieces until the decoder stops asking for more output room.
  do {
    std::size_t avail_out = buf.size();
    std::uint8_t* next_out = buf.data();
    r = BrotliDecoderDecompressStream(dec, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(dec);
  // A truncated stream stops while needing more input and fails here; bytes left over after the
  // end of the stream fail too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

void AssetTable::iterate(
    const std::function<void(std::string_view key, std::span<const unsigned char> bytes)>& visit) const {
  for (const auto& e : entries) visit(e.key, {e.data, e.size});
}

std::vector<std::string_view> AssetTable::script_hashes_for(std::string_view) const {
  // Returns every script hash, whatever the document key.
  return {script_hashes.begin(), script_hashes.end()};
}

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
  const std::size_t n = keys.size();
  // With no keys, the result is seed 0 and empty lists, which find treats as an empty table.
  if (n == 0) return {0, {}, {}};
  const std::size_t lambda = 5;
  // About five keys per bucket: 12 keys give (12 + 4) / 5 = 3 buckets.
  const std::size_t buckets_len = (n + lambda - 1) / lambda;
  // A fixed sequence of seeds keeps the build reproducible.
  std::uint64_t seed = 0x295e75834f262c4aULL;
  // Tries up to 1000 seeds, stepping each to the next by a linear congruential step; the throw at
  // the end means none worked.
  for (int attempt = 0; attempt < 1000; ++attempt, seed = seed * 6364136223846793005ULL + 1442695040888963407ULL) {
    std::vector<KeyHashes> hashes;
    hashes.reserve(n);
    for (const auto& k : keys) hashes.push_back(key_hashes(k, seed));
    std::vector<std::vector<std::size_t>> buckets(buckets_len);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_len].push_back(i);
    std::vector<std::size_t> order(buckets_len);
    for (std::size_t b = 0; b < buckets_len; ++b) order[b] = b;
    // Largest buckets go first, while most slots are still free; stable sorting keeps ties in
    // bucket order so the result is reproducible.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
    std::vector<Displacement> disp(buckets_len, Displacement{0, 0});
    std::vector<std::size_t> slots(n);
    std::vector<bool> taken(n, false);
    bool ok = true;
    for (std::size_t b : order) {
      const auto& bucket = buckets[b];
      if (bucket.empty()) continue;
      bool placed = false;
      // Tries each pair (d1, d2) in 0 to n - 1, d1 outer, and takes the first pair that puts all
      // of the bucket's keys on free slots.
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          std::vector<std::size_t> tried;
          bool fits = true;
          for (std::size_t i : bucket) {
            std::size_t s = place(hashes[i], {d1, d2}, n);
            // tried also catches two keys of the same bucket that collide with each other.
            if (taken[s] || std::find(tried.begin(), tried.end(), s) != tried.end()) {
              fits = false;
              break;
            }
            tried.push_back(s);
          }
          if (!fits) continue;
          for (std::size_t j = 0; j < bucket.size(); ++j) {
            taken[tried[j]] = true;
            slots[bucket[j]] = tried[j];
          }
          disp[b] = {d1, d2};
          placed = true;
        }
      }
      // A single bucket that cannot be placed discards this seed's work and moves on to the next
      // seed.
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) return {seed, std::move(disp), std::move(slots)};
  }
  throw std::runtime_error("no perfect hash found for the asset keys");
}

std::string_view mime_type_for(std::string_view key) {
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // A dot before the last slash belongs to a folder name, so "/v1.2/app" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(key.substr(dot + 1));
  // Lower-cased, so "/Logo.PNG" is served as image/png; a key ending in a dot has an empty
  // extension and gets the fallback.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"}, {"json", "application/json"}, {"map", "application/json"},
      {"svg", "image/svg+xml"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"webp", "image/webp"}, {"ico", "image/x-icon"}, {"woff2", "font/woff2"},
      {"woff", "font/woff"}, {"ttf", "font/ttf"}, {"otf", "font/otf"}, {"wasm", "application/wasm"},
      {"txt", "text/plain; charset=utf-8"}, {"webmanifest", "application/manifest+json"},
  };
  for (const auto& [e, t] : types)
    if (e == ext) return t;
  return "application/octet-stream";
}

}  // namespace lirvane::config
