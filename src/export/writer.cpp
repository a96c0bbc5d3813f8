/*
 * Keeps one band-sized caption picture, in RGBA or in planar 4:2:0 YUV with a full alpha plane,
 * and hands a copy of it to a sink for every output frame. run_frame_writer takes records from a
 * channel: a patch is drawn after the previously drawn rectangle is wiped, a blank wipes it, and a
 * repeat rewrites the picture unchanged. BandPicture remembers only the last drawn rectangle, so a
 * clear costs that rectangle rather than the whole band. The first failure is recorded in the
 * shared WriterError and stops all later writing.
 */
#include "export/writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace lirvane::exporting {

namespace {

struct Drawn {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool on = false;
};

// BT.601 studio-range coefficients scaled by 65536, as FFmpeg converts RGB when nothing else is
// asked: captions come out in the colours the whole-frame RGB overlay gave them.
constexpr std::int64_t kYr = 16829, kYg = 33039, kYb = 6416;
constexpr std::int64_t kUr = -9714, kUg = -19070, kUb = 28784;
constexpr std::int64_t kVr = 28784, kVg = -24103, kVb = -4681;

// Divides the alpha-weighted sum by the alpha total and the 65536 scale, then adds the 128 offset.
// For example, one opaque pure blue pixel gives weighted 255*(28784*255) and sum 255, so the
// result is 128 + round(111.998) = 240.
std::uint8_t chroma(std::int64_t weighted, std::int64_t alpha_sum) {
  long v = 128 + std::lround(double(weighted) / (double(alpha_sum) * 65536.0));
  return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
}

// The band as FFmpeg reads it: RGBA, or 4:2:0 planes Y, U, V and a full-size alpha plane.
class BandPicture {
 public:
  // Chroma dimensions round odd sizes up, so a last odd column or row still gets a sample. The
  // vector starts all zero, which is the transparent state.
  BandPicture(Band band, CaptionPixels layout)
      : band_(band),
        layout_(layout),
        cw_((band.w + 1) / 2),
        ch_((band.h + 1) / 2),
        pixels_(layout == CaptionPixels::rgba ? std::size_t(band.w) * band.h * 4
                                              : std::size_t(band.w) * band.h * 2 + std::size_t(cw_) * ch_ * 2,
                0) {}

  const std::vector<std::uint8_t>& bytes() const { return pixels_; }

  // Zeroes only the last drawn rectangle, clipped to the band, and then forgets it. In planar
  // layout the chroma area is widened to whole 2x2 samples, so a sample shared with pixels outside
  // the rectangle is zeroed too.
  void clear_drawn() {
    if (!drawn_.on) return;
    std::uint32_t rows_end = std::min<std::uint64_t>(band_.h, std::uint64_t(drawn_.y) + drawn_.h);
    std::uint32_t cols = std::min(band_.w - std::min(band_.w, drawn_.x), drawn_.w);
    drawn_.on = false;
    if (layout_ == CaptionPixels::rgba) {
      std::size_t stride = std::size_t(band_.w) * 4;
      for (std::uint32_t row = drawn_.y; row < rows_end; ++row)
        std::memset(&pixels_[row * stride + std::size_t(drawn_.x) * 4], 0, std::size_t(cols) * 4);
      return;
    }
    for (std::uint32_t row = drawn_.y; row < rows_end; ++row) {
      std::memset(&pixels_[luma(drawn_.x, row)], 0, cols);
      std::memset(&pixels_[alpha(drawn_.x, row)], 0, cols);
    }
    // With x = 3 and cols = 4, pixels 3 to 6 fall under chroma columns 1 to 3, so cx = 1 and
    // cx_end = (3+4+1)/2 = 4.
    std::uint32_t cx = drawn_.x / 2, cx_end = std::min(cw_, (drawn_.x + cols + 1) / 2);
    for (std::uint32_t cy = drawn_.y / 2; cy < std::min(ch_, (rows_end + 1) / 2); ++cy) {
      std::memset(&pixels_[blue(cx, cy)], 0, cx_end - cx);
      std::memset(&pixels_[red(cx, cy)], 0, cx_end - cx);
    }
  }

  // False when the patch does not lie inside the band.
  bool draw(const PatchRecord& p) {
    // The previous caption is wiped before the bounds test, so a rejected patch still leaves the
    // band clear.
    clear_drawn();
    std::uint64_t bx = band_.x, by = band_.y;
    // Bounds are compared in 64 bits so that p.x + p.w cannot wrap. The pixel buffer must hold
    // exactly w*h RGBA bytes.
    bool inside = p.x >= bx && p.y >= by && std::uint64_t(p.x) + p.w <= bx + band_.w &&
                  std::uint64_t(p.y) + p.h <= by + band_.h &&
                  p.pixels.size() == std::uint64_t(p.w) * p.h * 4;
    if (!inside) return false;
    // Patch coordinates are absolute; ox and oy are the patch's offset inside the band.
    std::uint32_t ox = p.x - band_.x, oy = p.y - band_.y;
    // An empty patch has no pixel buffer to copy from: the band is simply left clear.
    if (p.w == 0 || p.h == 0) return true;
    if (layout_ == CaptionPixels::rgba) {
      std::size_t stride = std::size_t(band_.w) * 4, row_bytes = std::size_t(p.w) * 4;
      for (std::uint32_t row = 0; row < p.h; ++row)
        std::memcpy(&pixels_[(oy + row) * stride + std::size_t(ox) * 4], &p.pixels[row * row_bytes], row_bytes);
    } else {
      draw_planes(p, ox, oy);
    }
    // Only a nonempty patch is remembered, because an empty patch drew nothing that would need
    // clearing.
    drawn_ = {ox, oy, p.w, p.h, true};
    return true;
  }

 private:
  // The buffer holds Y (w*h), then U (cw*ch), then V (cw*ch), then alpha (w*h). For example, a 5x3
  // band has cw = 3 and ch = 2, so U starts at 15, V at 21 and alpha at 27, for 42 bytes in all.
  std::size_t luma(std::uint32_t x, std::uint32_t y) const { return std::size_t(y) * band_.w + x; }
  std::size_t blue(std::uint32_t cx, std::uint32_t cy) const {
    return std::size_t(band_.w) * band_.h + std::size_t(cy) * cw_ + cx;
  }
  std::size_t red(std::uint32_t cx, std::uint32_t cy) const { return blue(cx, cy) + std::size_t(cw_) * ch_; }
  std::size_t alpha(std::uint32_t x, std::uint32_t y) const {
    return std::size_t(band_.w) * band_.h + std::size_t(cw_) * ch_ * 2 + luma(x, y);
  }

  // Luma and alpha per pixel. Each chroma sample is the alpha-weighted mean of the colours
  // under it: FFmpeg blends a sample with the mean alpha of its four pixels, so the blend
  // then equals blending every pixel in RGB and averaging, whatever part of the four the
  // caption covers.
  void draw_planes(const PatchRecord& p, std::uint32_t ox, std::uint32_t oy) {
    const std::uint8_t* src = p.pixels.data();
    for (std::uint32_t row = 0; row < p.h; ++row) {
      std::uint8_t* y = &pixels_[luma(ox, oy + row)];
      std::uint8_t* a = &pixels_[alpha(ox, oy + row)];
      const std::uint8_t* px = src + std::size_t(row) * p.w * 4;
      for (std::uint32_t col = 0; col < p.w; ++col, px += 4) {
        // Y is 16 plus the weighted RGB over 65536, rounded by adding 32768. For example, white
        // gives (56284*255 + 1048576 + 32768) >> 16 = 235.
        y[col] = static_cast<std::uint8_t>((kYr * px[0] + kYg * px[1] + kYb * px[2] + (16 << 16) + 32768) >> 16);
        a[col] = px[3];
      }
    }
    // Each chroma sample the patch touches is rebuilt only from the patch pixels beneath it; any
    // of its four pixels that lie outside the patch do not count.
    for (std::uint32_t cy = oy / 2; cy < (oy + p.h + 1) / 2; ++cy) {
      for (std::uint32_t cx = ox / 2; cx < (ox + p.w + 1) / 2; ++cx) {
        std::int64_t sum = 0, u = 0, v = 0;
        for (std::uint32_t yy = std::max(oy, 2 * cy); yy < std::min(oy + p.h, 2 * cy + 2); ++yy) {
          for (std::uint32_t xx = std::max(ox, 2 * cx); xx < std::min(ox + p.w, 2 * cx + 2); ++xx) {
            const std::uint8_t* px = src + (std::size_t(yy - oy) * p.w + (xx - ox)) * 4;
            std::int64_t w = px[3];
            sum += w;
            u += w * (kUr * px[0] + kUg * px[1] + kUb * px[2]);
            v += w * (kVr * px[0] + kVg * px[1] + kVb * px[2]);
          }
        }
        // A sample that lies only under fully transparent pixels has a zero sum and gets the
        // neutral 128.
        pixels_[blue(cx, cy)] = sum ? chroma(u, sum) : 128;
        pixels_[red(cx, cy)] = sum ? chroma(v, sum) : 128;
      }
    }
  }

  Band band_;
  CaptionPixels layout_;
  std::uint32_t cw_, ch_;
  std::vector<std::uint8_t> pixels_;
  Drawn drawn_;
};

void record_failure(WriterError& e, const char* text, bool ffmpeg_stopped) {
  std::lock_guard lock(e.mutex);
  e.text = text;
  e.ffmpeg_stopped = ffmpeg_stopped;
}

}  // namespace

void run_frame_writer(Receiver<CaptionRecord> records, const FrameSink& sink, Band band,
                      const std::shared_ptr<WriterError>& error, ExportTimings* timings, CaptionPixels layout) {
  // The picture stays empty when allocation fails. failed then makes the loop skip every record,
  // so the empty picture is never dereferenced.
  std::optional<BandPicture> picture;
  bool failed = false;
  try {
    picture.emplace(band, layout);
  } catch (const std::bad_alloc&) {
    record_failure(*error, kNoMemoryForBand, false);
    failed = true;
  }
  StageTime* pipe = timings ? &timings->pipe : nullptr;
  StageTime* composite = timings ? &timings->composite : nullptr;
  // Writes the same picture n times and stops at the first refused write. Each successful write
  // counts one frame plus the picture's size in bytes, and the pipe timer covers the whole run of
  // writes.
  auto write_times = [&](std::uint64_t n) {
    StageTimer timer(pipe);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!sink(picture->bytes().data(), picture->bytes().size())) {
        record_failure(*error, kStoppedReading, true);
        failed = true;
        return;
      }
      if (timings) {
        timings->frames.fetch_add(1, std::memory_order_relaxed);
        timings->bytes.fetch_add(std::int64_t(picture->bytes().size()), std::memory_order_relaxed);
      }
    }
  };
  auto receive = [&] {
    StageTimer timer(timings ? &timings->idle : nullptr);
    return records.receive();
  };
  while (auto record = receive()) {
    // Records dropped after a failure still pass through receive, so their waits keep counting as
    // idle time.
    if (failed) continue;
    if (auto* blank = std::get_if<BlankRecord>(&*record)) {
      {
        StageTimer timer(composite);
        picture->clear_drawn();
      }
      // A blank with a count of 0 clears the picture but writes no frame.
      write_times(blank->count);
    } else if (auto* repeat = std::get_if<RepeatRecord>(&*record)) {
      write_times(repeat->count);
    } else {
      bool drawn;
      {
        StageTimer timer(composite);
        drawn = picture->draw(std::get<PatchRecord>(*record));
      }
      // A rejected patch writes no frame and ends all writing for the job.
      if (!drawn) {
        record_failure(*error, kOutsideBand, false);
        failed = true;
      } else {
        write_times(1);
      }
    }
  }
}

}  // namespace lirvane::exporting
