#include "export/batch.h"

#include <zlib.h>

#include <cstring>

#include "base/number.h"

namespace lirvane::exporting {

namespace {

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Error read_error(const std::string& cause) { return fail("a caption batch could not be read: " + cause); }

// Owns a zlib inflate stream for one batch.
struct Inflater {
  z_stream z{};
  bool ready = false;
  Inflater() { ready = inflateInit2(&z, -15) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

}  // namespace

Result<std::vector<CaptionRecord>> parse_caption_batch(std::span<const std::uint8_t> batch) {
  std::vector<CaptionRecord> records;
  const std::uint64_t size = batch.size();
  std::uint64_t p = 0;
  while (p < size) {
    std::uint8_t kind = batch[p];
    if (kind == 0 || kind == 1) {
      if (p + 5 > size) return fail("a caption batch was cut short");
      std::uint32_t count = read_u32(&batch[p + 1]);
      if (kind == 0) records.emplace_back(BlankRecord{count});
      else records.emplace_back(RepeatRecord{count});
      p += 5;
    } else if (kind == 2) {
      if (p + 17 > size) return fail("a caption batch was cut short");
      PatchRecord patch;
      patch.x = read_u32(&batch[p + 1]);
      patch.y = read_u32(&batch[p + 5]);
      patch.w = read_u32(&batch[p + 9]);
      patch.h = read_u32(&batch[p + 13]);
      // w*h*4 fits 66 bits at most; compare in 128 bits so nothing wraps.
      unsigned __int128 n = static_cast<unsigned __int128>(patch.w) * patch.h * 4;
      if (n > size - (p + 17)) return fail("a caption frame was cut short");
      const std::uint8_t* first = &batch[p + 17];
      patch.pixels.assign(first, first + static_cast<std::size_t>(n));
      records.emplace_back(std::move(patch));
      p += 17 + static_cast<std::uint64_t>(n);
    } else {
      return fail("unknown caption record " + format_uint(kind));
    }
  }
  return records;
}

std::size_t batch_size_limit(std::uint32_t band_w, std::uint32_t band_h) {
  return static_cast<std::size_t>(band_w) * band_h * 4 * 60 + (std::size_t(8) << 20);
}

Result<std::vector<std::uint8_t>> inflate_batch(std::span<const std::uint8_t> body, std::size_t max_size) {
  Inflater inf;
  if (!inf.ready) return read_error("the decoder could not start");
  constexpr std::size_t kInput = 32 * 1024;
  std::vector<std::uint8_t> out;
  out.resize(std::min<std::size_t>(std::max<std::size_t>(body.size() * 4, 64 * 1024), max_size + 1));
  std::size_t used = 0;
  std::size_t fed = 0;
  const std::string too_large = "it inflates to more than " + format_uint(max_size) + " bytes";
  while (true) {
    if (inf.z.avail_in == 0 && fed < body.size()) {
      std::size_t chunk = std::min(kInput, body.size() - fed);
      inf.z.next_in = const_cast<Bytef*>(body.data() + fed);
      inf.z.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    if (used == out.size()) {
      if (out.size() > max_size) return read_error(too_large);
      out.resize(std::min(out.size() * 2, max_size + 1));
    }
    inf.z.next_out = out.data() + used;
    inf.z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT32_MAX));
    std::size_t before = inf.z.avail_out;
    int rc = inflate(&inf.z, Z_NO_FLUSH);
    used += before - inf.z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      return read_error(inf.z.msg != nullptr ? inf.z.msg : "invalid compressed data");
    // Stalled with room to write and nothing left to read: the stream was cut off.
    if (inf.z.avail_in == 0 && fed == body.size() && inf.z.avail_out > 0)
      return read_error("the compressed data ended early");
  }
  if (used > max_size) return read_error(too_large);
  out.resize(used);
  return out;
}

Result<std::string> required_header(const std::optional<std::string>& value, std::string_view name) {
  Error missing = fail("missing " + std::string(name) + " header");
  if (!value) return missing;
  for (unsigned char c : *value)
    if (!(c == 0x09 || (c >= 0x20 && c <= 0x7E))) return missing;
  return *value;
}

Result<std::vector<CaptionRecord>> decode_caption_body(std::span<const std::uint8_t> body,
                                                       const std::optional<std::string>& encoding,
                                                       std::size_t max_size) {
  auto enc = required_header(encoding, "x-enc");
  if (enc && *enc == "deflate") {
    auto inflated = inflate_batch(body, max_size);
    if (!inflated) return std::move(inflated).take_error();
    return parse_caption_batch(*inflated);
  }
  return parse_caption_batch(body);
}

void append_record(std::vector<std::uint8_t>& out, const CaptionRecord& record) {
  if (const auto* b = std::get_if<BlankRecord>(&record)) {
    out.push_back(0);
    put_u32(out, b->count);
  } else if (const auto* r = std::get_if<RepeatRecord>(&record)) {
    out.push_back(1);
    put_u32(out, r->count);
  } else {
    const auto& p = std::get<PatchRecord>(record);
    out.push_back(2);
    for (std::uint32_t v : {p.x, p.y, p.w, p.h}) put_u32(out, v);
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
  }
}

std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace lirvane::exporting
