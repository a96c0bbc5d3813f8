/*
 * Reads and writes caption batches, which are flat sequences of records. Each record starts with a
 * kind byte: 0 (blank) or 1 (repeat) is followed by a 32-bit little-endian count; 2 (patch) is
 * followed by little-endian 32-bit x, y, w and h, then w*h*4 pixel bytes. decode_caption_body
 * chooses the reader from the x-enc header. "deflate" goes to inflate_caption_batch, which
 * inflates raw DEFLATE through InflateStream and a staging buffer under a size limit. Any other
 * value goes to parse_caption_batch over the bytes as they are. append_record and deflate_raw
 * produce the same layout and compression for writing.
 */
#include "export/batch.h"

#include <zlib.h>

#include <cstring>

#include "base/number.h"

namespace lirvane::exporting {

namespace {

// Little-endian, so bytes 01 00 00 00 read as 1.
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
  // windowBits -15 selects raw DEFLATE with no zlib or gzip header, matching deflate_raw. ready
  // records whether setup succeeded, so the destructor ends only a started stream.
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
  // Each step reads one whole record. A byte other than 0, 1 or 2 at a record start ends parsing
  // with an error.
  while (p < size) {
    std::uint8_t kind = batch[p];
    if (kind == 0 || kind == 1) {
      // 5 is the kind byte plus the 4-byte count. A batch that ends partway through a record is an
      // error, not a quiet stop.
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
      // Comparing against the bytes left keeps the check free of wrap-around. For example, w 2 and
      // h 3 need 24 bytes after the 17-byte header.
      if (n > size - (p + 17)) return fail("a caption frame was cut short");
      // An empty patch (w or h 0) has no pixel bytes, possibly not even one past its header.
      if (n > 0) patch.pixels.assign(batch.begin() + (p + 17), batch.begin() + (p + 17 + static_cast<std::size_t>(n)));
      records.emplace_back(std::move(patch));
      p += 17 + static_cast<std::uint64_t>(n);
    } else {
      return fail("unknown caption record " + format_uint(kind));
    }
  }
  return records;
}

// Allows 60 times the bytes of one band of 4-byte pixels, plus 8 MiB. For example, a 1920 x 200
// band gives 92,160,000 + 8,388,608 = 100,548,608 bytes.
std::size_t batch_size_limit(std::uint32_t band_w, std::uint32_t band_h) {
  return static_cast<std::size_t>(band_w) * band_h * 4 * 60 + (std::size_t(8) << 20);
}

namespace {

// Inflates a raw DEFLATE body piece by piece into buffers the reader chooses, so patch
// pixels are inflated straight into their record's own buffer.
class InflateStream {
 public:
  InflateStream(std::span<const std::uint8_t> body, std::size_t max_size)
      : body_(body), max_(max_size), too_large_("it inflates to more than " + format_uint(max_size) + " bytes") {}

  bool ended() const { return ended_; }
  std::size_t total() const { return total_; }
  const std::string& too_large() const { return too_large_; }

  // Fills up to `n` bytes of `dst`; fewer only at the end of the stream.
  Result<std::size_t> pull(std::uint8_t* dst, std::size_t n) {
    // A failed inflateInit2 is reported here, on the first pull.
    if (!inf_.ready) return read_error("the decoder could not start");
    std::size_t produced = 0;
    while (produced < n && !ended_) {
      // Input is handed to zlib in pieces of at most 32 KiB, each given only once the previous
      // piece is used up.
      if (inf_.z.avail_in == 0 && fed_ < body_.size()) {
        std::size_t chunk = std::min<std::size_t>(32 * 1024, body_.size() - fed_);
        inf_.z.next_in = const_cast<Bytef*>(body_.data() + fed_);
        inf_.z.avail_in = static_cast<uInt>(chunk);
        fed_ += chunk;
      }
      // avail_out is a 32-bit count, so one inflate call fills at most UINT32_MAX bytes; the loop
      // continues for larger requests.
      std::size_t room = std::min<std::size_t>(n - produced, UINT32_MAX);
      inf_.z.next_out = dst + produced;
      inf_.z.avail_out = static_cast<uInt>(room);
      int rc = inflate(&inf_.z, Z_NO_FLUSH);
      std::size_t got = room - inf_.z.avail_out;
      produced += got;
      total_ += got;
      // The limit is checked after each inflate call, so at most one call's output can go past
      // max_ before the error.
      if (total_ > max_) return read_error(too_large_);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return read_error(inf_.z.msg != nullptr ? inf_.z.msg : "invalid compressed data");
      } else if (got == 0 && inf_.z.avail_in == 0 && fed_ == body_.size()) {
        return read_error("the compressed data ended early");
      }
    }
    return produced;
  }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t max_;
  std::string too_large_;
  Inflater inf_;
  std::size_t fed_ = 0;
  std::size_t total_ = 0;
  bool ended_ = false;
};

// The same records as parse_caption_batch of the inflated bytes, without ever holding the
// whole inflated batch: small records are read through a staging buffer, patch pixels
// inflate into the patch's own buffer.
Result<std::vector<CaptionRecord>> inflate_caption_batch(std::span<const std::uint8_t> body, std::size_t max_size) {
  InflateStream in(body, max_size);
  std::vector<CaptionRecord> records;
  // stage holds inflated bytes from begin to end. A record cut off at end is moved to the front
  // before the next pull.
  std::vector<std::uint8_t> stage(64 * 1024);
  std::size_t begin = 0, end = 0;
  std::uint64_t consumed = 0;  // inflated bytes taken by complete records
  while (true) {
    while (begin < end) {
      std::size_t avail = end - begin;
      const std::uint8_t* p = &stage[begin];
      if (p[0] == 0 || p[0] == 1) {
        // An incomplete header breaks out to pull more bytes. It is an error only once the stream
        // has ended.
        if (avail < 5) break;
        std::uint32_t count = read_u32(p + 1);
        if (p[0] == 0) records.emplace_back(BlankRecord{count});
        else records.emplace_back(RepeatRecord{count});
        begin += 5;
        consumed += 5;
      } else if (p[0] == 2) {
        if (avail < 17) break;
        PatchRecord patch;
        patch.x = read_u32(p + 1);
        patch.y = read_u32(p + 5);
        patch.w = read_u32(p + 9);
        patch.h = read_u32(p + 13);
        unsigned __int128 n = static_cast<unsigned __int128>(patch.w) * patch.h * 4;
        // The 128-bit sum is checked before the pixel buffer is sized, so a header that declares a
        // huge patch is refused without allocating it.
        if (consumed + 17 + n > max_size) return read_error(in.too_large());
        std::size_t size = static_cast<std::size_t>(n);
        patch.pixels.resize(size);
        // Pixels already in the staging buffer are copied. The rest inflate straight into the
        // patch's buffer, not through the stage.
        std::size_t have = std::min(size, avail - 17);
        if (have > 0) std::memcpy(patch.pixels.data(), p + 17, have);
        begin += 17 + have;
        while (have < size) {
          // The stream ended before all the declared pixels arrived.
          if (in.ended()) return fail("a caption frame was cut short");
          auto got = in.pull(patch.pixels.data() + have, size - have);
          if (!got) return std::move(got).take_error();
          have += *got;
        }
        consumed += 17 + size;
        records.emplace_back(std::move(patch));
      } else {
        return fail("unknown caption record " + format_uint(p[0]));
      }
    }
    if (in.ended()) {
      if (begin < end) return fail("a caption batch was cut short");
      return records;
    }
    // Moves the unread tail to the front, e.g. begin 65,530 and end 65,536 leave 6 bytes at
    // positions 0 to 5, then fills the remaining room.
    std::memmove(stage.data(), stage.data() + begin, end - begin);
    end -= begin;
    begin = 0;
    auto got = in.pull(stage.data() + end, stage.size() - end);
    if (!got) return std::move(got).take_error();
    end += *got;
  }
}

}  // namespace

// Accepts only tabs and printable ASCII. A value containing any other byte is treated like an
// absent header.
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
  // A missing or rejected header, or any value other than "deflate", means the body is read as
  // uncompressed records, where max_size is not applied.
  auto enc = required_header(encoding, "x-enc");
  if (enc && *enc == "deflate") {
    return inflate_caption_batch(body, max_size);
  }
  return parse_caption_batch(body);
}

// Writes the layout that parse_caption_batch reads: the kind byte, the little-endian fields, then
// the pixels as they are.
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
  // deflateBound gives the largest possible output for this input size, so a single Z_FINISH call
  // has room to finish. out is then cut to total_out.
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
