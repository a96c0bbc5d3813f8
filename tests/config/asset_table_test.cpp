// The embedded asset table over a fixture build folder: exact bytes back, MIME types, keys
// that are not in the table, and the hash that places the keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "config/asset_table.h"

namespace lirvane::config {
// Gives the table built over the fixture folder at FIXTURE_DIST, which the tests below compare
// against the files on disk.
const AssetTable& fixture_asset_table();
}

using namespace lirvane::config;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the bytes compare exactly.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keys are "/" followed by the path relative to the build folder, with forward slashes. Because
// every file is found and the counts match, the table holds no extra entries.
TEST(AssetTable, EveryFileComesBackByteForByte) {
  const auto& table = fixture_asset_table();
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(FIXTURE_DIST)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(e.path(), FIXTURE_DIST).generic_string();
    auto bytes = table.get(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, read_file(e.path())) << key;
  }
  EXPECT_EQ(files, table.entries.size());
  EXPECT_EQ(files, 7u);
}

// Lookup is exact: a missing leading slash, a case change, a trailing space, a prefix or suffix, a
// folder, the root and the empty key all give nothing.
TEST(AssetTable, KeysNotInTheTableGiveNothing) {
  const auto& table = fixture_asset_table();
  for (const char* key : {"index.html", "/index.htm", "/index.html ", "/Index.html", "/index.htmm", "/assets/",
                          "/assets/app-1.JS", "", "/", "/assets/style.cs", "/assets/stylf.css"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
}

TEST(AssetTable, AStoredKeyOneByteOffIsNotFoundEvenInAnOccupiedSlot) {
  const auto& table = fixture_asset_table();
  for (const auto& entry : table.entries) {
    std::string other(entry.key);
    // Flipping the lowest bit of the last byte gives a key that can still hash to an occupied
    // slot. get must therefore compare the whole stored key rather than trust the slot.
    other.back() ^= 1;
    if (table.find(other)) continue;  // would only happen if the variant were itself a key
    EXPECT_FALSE(table.get(other).has_value()) << other;
  }
}

// Each hash is "'sha256-", then the base64 of the script's SHA-256 digest, then a closing quote.
// That is 8 + 44 + 1 = 53 characters, matching the size check. EVP_EncodeBlock also writes a NUL,
// and the 64-byte buffer leaves room for it.
TEST(AssetTable, ScriptHashesAreTheDigestsOfTheScriptsInKeyOrder) {
  auto hash_of = [](const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
  };
  auto hashes = fixture_asset_table().script_hashes_for("/index.html");
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes[0], hash_of(read_file(fs::path(FIXTURE_DIST) / "assets/app-1.js")));
  EXPECT_EQ(hashes[1], hash_of(read_file(fs::path(FIXTURE_DIST) / "assets/worker-2.js")));
  EXPECT_EQ(hashes[0].size(), 53u);
}

// iterate walks the slots in order, so the key seen at position i must be stored in slot i.
TEST(AssetTable, IterateGivesEveryEntryInSlotOrder) {
  const auto& table = fixture_asset_table();
  std::vector<std::string> keys;
  table.iterate([&](std::string_view key, std::span<const unsigned char> bytes) {
    EXPECT_FALSE(bytes.empty());  // even an empty file has a Brotli stream
    keys.emplace_back(key);
  });
  ASSERT_EQ(keys.size(), table.entries.size());
  for (std::size_t slot = 0; slot < keys.size(); ++slot) EXPECT_EQ(table.find(keys[slot]), slot);
}

// The type follows the extension regardless of case, as ".CSS" shows. A missing or unknown
// extension gives application/octet-stream, and a dot in a folder name does not count as an
// extension.
TEST(AssetTable, MimeTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/worker.mjs", "text/javascript; charset=utf-8"},
      {"/assets/index.CSS", "text/css; charset=utf-8"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/assets/inter-latin-400-normal.woff2", "font/woff2"},
      {"/assets/font.woff", "font/woff"},
      {"/assets/a.png", "image/png"},
      {"/assets/a.wasm", "application/wasm"},
      {"/assets.d/noextension", "application/octet-stream"},
      {"/assets/archive.xyz", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(mime_type_for(key), type) << key;
}

// The hash must be SipHash-1-3 in its 128-bit form exactly: with this seed and the single
// displacement (1, 0), these five keys are known to land in slots 0 to 4.
TEST(AssetHash, KnownKeysLandInTheirKnownSlots) {
  const Displacement one[] = {{1, 0}};
  const char* keys[] = {"/assets/index-CNy3b5_4.js", "/assets/index-HRgSWn5t.css", "/assets/exportWorker-DDHTVzfr.js",
                        "/assets/logo-Bc_1O7ts.svg", "/index.html"};
  // hash_slot takes the key, the seed, the displacement table and the slot count.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(hash_slot(keys[i], 0x295e75834f262c4aULL, one, 5), i) << keys[i];
}

// Three hundred distinct names must each get the slot that hash_slot recomputes from the built
// seed and displacements. The set of slots must have one member per key, which is what makes the
// hash perfect.
TEST(AssetHash, BuildPlacesManyKeysInDistinctSlots) {
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("/assets/file-" + std::to_string(i * 7919) + ".woff2");
  auto phf = build_perfect_hash(keys);
  std::set<std::size_t> used;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(hash_slot(keys[i], phf.seed, phf.displacements, keys.size()), phf.slots[i]);
    used.insert(phf.slots[i]);
  }
  EXPECT_EQ(used.size(), keys.size());
}

}  // namespace
