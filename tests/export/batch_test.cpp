// The caption batch reader: format rules, raw DEFLATE, headers, and the shared fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "export/batch.h"

namespace lirvane::exporting {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes v as four bytes with the lowest first, which is how the batch format stores counts and
// coordinates; u32(0x04030201) gives {1, 2, 3, 4}.
Bytes u32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

// Joins the parts end to end in the given order, so bodies can be built from record headers and
// pixel runs.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds the 17-byte header of a patch record: kind byte 2, then x, y, w and h as little-endian
// 32-bit values. The caller appends the w * h * 4 pixel bytes after it.
Bytes patch_header(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  return cat({{2}, u32(x), u32(y), u32(w), u32(h)});
}

// A short description of parsed records: "B3 R0 P(1,2,2x1:8)".
std::string describe(const std::vector<CaptionRecord>& records) {
  std::string out;
  for (const CaptionRecord& r : records) {
    if (!out.empty()) out += " ";
    if (auto* b = std::get_if<BlankRecord>(&r)) out += "B" + std::to_string(b->count);
    else if (auto* rp = std::get_if<RepeatRecord>(&r)) out += "R" + std::to_string(rp->count);
    else {
      // A patch prints its place, its size and how many pixel bytes it carried, but not the bytes
      // themselves, so tests that care about pixel content compare them separately.
      auto& p = std::get<PatchRecord>(r);
      out += "P(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.w) + "x" +
             std::to_string(p.h) + ":" + std::to_string(p.pixels.size()) + ")";
    }
  }
  return out;
}

// Each row runs one body through parse_caption_batch. Kinds 0 and 1 are five bytes, a kind byte
// then a count. Kind 2 is a patch header plus w * h * 4 pixel bytes. "batch was cut short" marks a
// record header that ends early, and "frame was cut short" marks pixels that end early.
TEST(ExportBatch, ParserTable) {
  struct C {
    const char* name;
    Bytes body;
    std::string expect;  // records, or "error: text"
  } table[] = {
      {"an empty body is no records", {}, ""},
      {"a blank of three", {0, 3, 0, 0, 0}, "B3"},
      {"a repeat of zero covers nothing", {1, 0, 0, 0, 0}, "R0"},
      {"a large count reads little-endian", {1, 0x01, 0x02, 0x03, 0x04}, "R67305985"},
      {"a patch with its pixels", cat({patch_header(1, 2, 2, 1), Bytes(8, 7)}), "P(1,2,2x1:8)"},
      {"a patch of no width has no pixels", patch_header(5, 5, 0, 9), "P(5,5,0x9:0)"},
      {"a patch of no height has no pixels", patch_header(5, 5, 9, 0), "P(5,5,9x0:0)"},
      {"records in order", cat({{0, 1, 0, 0, 0}, patch_header(0, 0, 1, 1), Bytes(4, 255), {1, 2, 0, 0, 0}}),
       "B1 P(0,0,1x1:4) R2"},
      {"a run record cut short", {0, 3, 0, 0}, "error: a caption batch was cut short"},
      {"a patch header cut short", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "error: a caption batch was cut short"},
      {"patch pixels one byte short", cat({patch_header(0, 0, 2, 2), Bytes(15, 0)}),
       "error: a caption frame was cut short"},
      {"a patch whose size overflows 32 bits",
       cat({patch_header(0, 0, 0xFFFFFFFF, 0xFFFFFFFF), Bytes(16, 0)}), "error: a caption frame was cut short"},
      {"an unknown kind", {255}, "error: unknown caption record 255"},
      {"kind 3 is unknown too", {0, 1, 0, 0, 0, 3, 0, 0, 0, 0}, "error: unknown caption record 3"},
      {"a good record before a bad one is not kept", {0, 1, 0, 0, 0, 1, 0}, "error: a caption batch was cut short"},
  };
  // The overflow row expects an error: (2^32 - 1)^2 * 4 taken in 32 bits wraps to 4, which the 16
  // bytes given would satisfy, so the size has to be computed wider. The last row shows that one
  // bad record fails the whole batch, and the good blank before it is not returned.
  for (const C& c : table) {
    SCOPED_TRACE(c.name);
    auto r = parse_caption_batch(c.body);
    // r holds either the records or an error string. Both are turned into one comparable string,
    // with errors prefixed by "error: " to match the table.
    EXPECT_EQ(r ? describe(*r) : "error: " + r.error(), c.expect);
  }
}

TEST(ExportBatch, PatchPixelsAreCopiedExactly) {
  Bytes pixels;
  // A 3 x 2 patch needs 24 bytes. The values 0, 10, …, 230 all differ, so any shifted or reordered
  // byte shows up in the comparison.
  for (int i = 0; i < 24; ++i) pixels.push_back(std::uint8_t(i * 10));
  auto r = parse_caption_batch(cat({patch_header(3, 4, 3, 2), pixels, {0, 1, 0, 0, 0}}));
  ASSERT_TRUE(r) << r.error();
  // Two records means the blank after the pixels was read as its own record, so the reader stopped
  // exactly after 24 pixel bytes.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(std::get<PatchRecord>((*r)[0]).pixels, pixels);
}

// append_record writes the same layout the parser reads. The batch is a 5-byte blank, a patch of
// 17 + 64 * 32 * 4 = 8209 bytes and a 5-byte repeat, 8219 bytes in all, and the test requires
// deflate_raw to make it smaller.
TEST(ExportBatch, RawDeflateRoundTrip) {
  Bytes batch;
  append_record(batch, BlankRecord{5});
  PatchRecord p{10, 20, 64, 32, {}};
  for (std::size_t i = 0; i < 64 * 32 * 4; ++i) p.pixels.push_back(std::uint8_t((i * 7) ^ (i >> 5)));
  append_record(batch, p);
  append_record(batch, RepeatRecord{9});
  Bytes packed = deflate_raw(batch);
  EXPECT_LT(packed.size(), batch.size());
  // The string "deflate" selects inflating. The cap of 1 << 20 = 1048576 bytes is far above the
  // 8219 plain bytes.
  auto records = decode_caption_body(packed, std::string("deflate"), 1 << 20);
  ASSERT_TRUE(records) << records.error();
  EXPECT_EQ(describe(*records), "B5 P(10,20,64x32:8192) R9");
  EXPECT_EQ(std::get<PatchRecord>((*records)[1]).pixels, p.pixels);
}

TEST(ExportBatch, LargeBatchInflatesAcrossManyInputChunks) {
  Bytes batch;
  // 1024 * 512 * 4 = 2,097,152 bytes from rand(). Without srand the sequence is the same on every
  // run. Random data barely compresses, so the packed stream stays large.
  PatchRecord p{0, 0, 1024, 512, Bytes(1024 * 512 * 4)};
  for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = std::uint8_t(std::rand());
  append_record(batch, p);
  Bytes packed = deflate_raw(batch);
  // More than 131,072 packed bytes, so the inflater must be fed the stream in many pieces rather
  // than one.
  ASSERT_GT(packed.size(), 32u * 1024 * 4);
  // By the formula checked in InflatedSizeIsCapped, batch_size_limit(1024, 512) is 2,097,152 * 60
  // + 8 MiB = 134,217,728 bytes.
  auto records = decode_caption_body(packed, std::string("deflate"), batch_size_limit(1024, 512));
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(std::get<PatchRecord>((*records)[0]).pixels, p.pixels);
}

TEST(ExportBatch, CompressedBatchesReadAsTheirPlainBytes) {
  // Every parser case, compressed, gives the same records or the same format error.
  Bytes pixels(64 * 64 * 4);
  // i % 251 gives a pattern that does not line up with 256-byte boundaries.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i % 251);
  Bytes many;
  // 20000 repeat records make 100,000 bytes. The count byte takes i modulo 256.
  for (int i = 0; i < 20000; ++i) many.insert(many.end(), {1, std::uint8_t(i), 0, 0, 0});
  // The first five bodies parse and the last four fail. The failures are a blank cut short, a
  // patch header cut short, pixels one byte short, and an unknown kind 7 after a good blank.
  Bytes bodies[] = {
      {},
      {0, 3, 0, 0, 0},
      cat({patch_header(1, 2, 64, 64), pixels, {1, 2, 0, 0, 0}}),
      cat({{0, 1, 0, 0, 0}, patch_header(0, 0, 64, 64), pixels, patch_header(0, 0, 0, 5)}),
      many,
      {0, 3, 0, 0},
      {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      cat({patch_header(0, 0, 64, 64), Bytes(pixels.begin(), pixels.end() - 1)}),
      {0, 1, 0, 0, 0, 7},
  };
  for (const Bytes& body : bodies) {
    auto plain = parse_caption_batch(body);
    auto packed = decode_caption_body(deflate_raw(body), std::string("deflate"), 1 << 20);
    // A format error found in an inflated body must come back word for word. The "could not be
    // read" wording is reserved for transport failures.
    ASSERT_EQ(plain.ok(), packed.ok());
    if (plain) {
      EXPECT_EQ(describe(*packed), describe(*plain));
      for (std::size_t i = 0; i < plain->size(); ++i)
        if (auto* p = std::get_if<PatchRecord>(&(*plain)[i])) EXPECT_EQ(std::get<PatchRecord>((*packed)[i]).pixels, p->pixels);
    } else {
      EXPECT_EQ(packed.error(), plain.error());
    }
  }
}

TEST(ExportBatch, DeclaredPatchBeyondTheCapIsRefusedUnread) {
  // The header declares 60000 * 60000 * 4 = 14,400,000,000 pixel bytes but only 64 follow, so the
  // whole body inflates to just 81 bytes. The cap error expected below, rather than a cut-short
  // error, means the declared size is checked against the cap before any pixels are read.
  Bytes body = cat({patch_header(0, 0, 60000, 60000), Bytes(64, 0)});
  auto r = decode_caption_body(deflate_raw(body), std::string("deflate"), 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "a caption batch could not be read: it inflates to more than 1048576 bytes");
}

// Only the exact value "deflate" inflates. Another letter case, another compression name or a
// value holding a control character all read the body as plain bytes. Inflate failures carry the
// inflater's reason after "could not be read:".
TEST(ExportBatch, TransportEncodingTable) {
  Bytes plain = {0, 3, 0, 0, 0};
  Bytes packed = deflate_raw(plain);
  struct C {
    const char* name;
    Bytes body;
    std::optional<std::string> enc;
    std::string expect;
  } table[] = {
      {"no encoding reads the body as is", plain, std::nullopt, "B3"},
      {"deflate inflates", packed, "deflate", "B3"},
      {"another letter case is not deflate", plain, "Deflate", "B3"},
      {"another compression name is ignored", plain, "gzip", "B3"},
      {"an invalid header value counts as none", plain, std::string("defl\x01te"), "B3"},
      {"a body that does not inflate", {0xFF, 0xFF, 0xFF}, "deflate",
       "error: a caption batch could not be read: invalid block type"},
      {"a stream cut off", Bytes(packed.begin(), packed.begin() + 2), "deflate",
       "error: a caption batch could not be read: the compressed data ended early"},
  };
  // The cut stream keeps only the first 2 bytes of the packed blank, so inflating runs out of
  // input.
  for (const C& c : table) {
    SCOPED_TRACE(c.name);
    auto r = decode_caption_body(c.body, c.enc, 1 << 20);
    EXPECT_EQ(r ? describe(*r) : "error: " + r.error(), c.expect);
  }
}

TEST(ExportBatch, InflatedSizeIsCapped) {
  Bytes batch;
  // The plain batch is 17 + 100 * 100 * 4 = 40,017 bytes. A run of one value compresses well, so
  // only the cap can stop it.
  append_record(batch, PatchRecord{0, 0, 100, 100, Bytes(100 * 100 * 4, 9)});
  Bytes packed = deflate_raw(batch);
  // One byte under the inflated size is refused, and the message names the cap.
  auto small = decode_caption_body(packed, std::string("deflate"), batch.size() - 1);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), "a caption batch could not be read: it inflates to more than " +
                               std::to_string(batch.size() - 1) + " bytes");
  // A cap equal to the inflated size is accepted, so the limit is inclusive.
  EXPECT_TRUE(decode_caption_body(packed, std::string("deflate"), batch.size()));
  // batch_size_limit(w, h) is w * h * 4 * 60 + 8 MiB. For 200 x 100 that is 4,800,000 + 8,388,608
  // = 13,188,608.
  EXPECT_EQ(batch_size_limit(200, 100), 200u * 100 * 4 * 60 + 8 * 1024 * 1024);
}

// A present value comes back unchanged, tab and ~ included. A UTF-8 é or a newline is reported
// with the same "missing" error as an absent header, and the error names the header.
TEST(ExportBatch, RequiredHeader) {
  struct C {
    std::optional<std::string> value;
    std::string expect;
  } table[] = {
      {std::string("a1b2-c3"), "a1b2-c3"},
      {std::string(""), ""},
      {std::string("with\ttab and ~"), "with\ttab and ~"},
      {std::nullopt, "error: missing x-job header"},
      {std::string("caf\xC3\xA9"), "error: missing x-job header"},
      {std::string("line\nbreak"), "error: missing x-job header"},
  };
  for (const C& c : table) {
    auto r = required_header(c.value, "x-job");
    EXPECT_EQ(r ? *r : "error: " + r.error(), c.expect);
  }
}

// The batch both sides of the channel agree on: a band of 8 x 4 at (0, 0).
Bytes shared_fixture_batch() {
  // The batch is 69 bytes: a blank of 2, a 2 x 2 patch at (4, 2) with 16 pixel bytes, a repeat of
  // 3, a 1 x 1 patch, and a blank of 0.
  Bytes out;
  append_record(out, BlankRecord{2});
  PatchRecord a{4, 2, 2, 2, {}};
  // 0x10 * (i % 4) + i gives 0x00 for i = 0, 0x15 for i = 5 and 0x3F for i = 15, so all 16 bytes
  // differ.
  for (std::uint8_t i = 0; i < 16; ++i) a.pixels.push_back(std::uint8_t(0x10 * (i % 4) + i));
  append_record(out, a);
  append_record(out, RepeatRecord{3});
  append_record(out, PatchRecord{0, 0, 1, 1, {255, 0, 0, 128}});
  append_record(out, BlankRecord{0});
  return out;
}

// Reads the whole file as bytes. A missing file reads as an empty vector, which then fails the
// comparisons below.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExportBatch, SharedFixtureFile) {
  // EXPORT_FIXTURES is a path defined for the build.
  const std::string dir = std::string(EXPORT_FIXTURES) + "/caption_batch";
  Bytes expected = shared_fixture_batch();
  // When LIRVANE_WRITE_FIXTURES is set to any value, both files are rewritten from
  // shared_fixture_batch before being checked. Otherwise the files on disk must already match byte
  // for byte.
  if (std::getenv("LIRVANE_WRITE_FIXTURES") != nullptr) {
    std::ofstream(dir + "/small.bin", std::ios::binary).write((const char*)expected.data(), expected.size());
    // Level 9 compression. The .deflate file is only compared through its decoded records, so any
    // valid raw DEFLATE stream of the same bytes passes.
    Bytes packed = deflate_raw(expected, 9);
    std::ofstream(dir + "/small.deflate", std::ios::binary).write((const char*)packed.data(), packed.size());
  }
  EXPECT_EQ(read_file(dir + "/small.bin"), expected);
  auto plain = parse_caption_batch(read_file(dir + "/small.bin"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(describe(*plain), "B2 P(4,2,2x2:16) R3 P(0,0,1x1:4) B0");
  auto packed = decode_caption_body(read_file(dir + "/small.deflate"), std::string("deflate"), 1 << 20);
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(describe(*packed), describe(*plain));
}

}  // namespace
}  // namespace lirvane::exporting
