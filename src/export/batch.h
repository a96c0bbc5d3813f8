#pragma once
// Caption batches: the byte stream of caption pictures from the interface to the frame
// writer. Little-endian records, no header: kind 0 Blank {count}, 1 Repeat {count},
// 2 Patch {x, y, w, h, w*h*4 RGBA bytes}; optionally raw-DEFLATE compressed.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace lirvane::exporting {

struct BlankRecord {
  std::uint32_t count = 0;
};
struct RepeatRecord {
  std::uint32_t count = 0;
};
struct PatchRecord {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;  // absolute output pixels
  std::vector<std::uint8_t> pixels;          // w*h*4 bytes, RGBA, straight alpha
};
using CaptionRecord = std::variant<BlankRecord, RepeatRecord, PatchRecord>;

// The records of one batch in order, or the format error; a fault rejects the whole batch.
Result<std::vector<CaptionRecord>> parse_caption_batch(std::span<const std::uint8_t> batch);

// The largest inflated batch accepted for a band: sixty band frames plus 8 MiB.
std::size_t batch_size_limit(std::uint32_t band_w, std::uint32_t band_h);

// A request header's value when every byte is visible ASCII or a tab; otherwise the text
// "missing <name> header".
Result<std::string> required_header(const std::optional<std::string>& value, std::string_view name);

// The batch as records: inflated first when "x-enc" is exactly "deflate" (raw DEFLATE, no
// zlib or gzip wrapper). A body inflating past `max_size` bytes is refused; decoder errors
// read "a caption batch could not be read: " + cause.
Result<std::vector<CaptionRecord>> decode_caption_body(std::span<const std::uint8_t> body,
                                                       const std::optional<std::string>& encoding,
                                                       std::size_t max_size);

// Writes records in the batch format (used by the tests and benchmarks that play the
// interface's part).
void append_record(std::vector<std::uint8_t>& out, const CaptionRecord& record);
// Compresses bytes as raw DEFLATE.
std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> data, int level = 6);

}  // namespace lirvane::exporting
