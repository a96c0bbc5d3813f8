#include "export/writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lirvane::exporting {

namespace {

struct Drawn {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool on = false;
};

class BandPicture {
 public:
  explicit BandPicture(Band band) : band_(band), pixels_(std::size_t(band.w) * band.h * 4, 0) {}

  const std::vector<std::uint8_t>& bytes() const { return pixels_; }

  void clear_drawn() {
    if (!drawn_.on) return;
    std::size_t stride = std::size_t(band_.w) * 4;
    std::uint32_t rows_end = std::min<std::uint64_t>(band_.h, std::uint64_t(drawn_.y) + drawn_.h);
    std::uint32_t cols = std::min(band_.w - std::min(band_.w, drawn_.x), drawn_.w);
    for (std::uint32_t row = drawn_.y; row < rows_end; ++row)
      std::memset(&pixels_[row * stride + std::size_t(drawn_.x) * 4], 0, std::size_t(cols) * 4);
    drawn_.on = false;
  }

  // False when the patch does not lie inside the band.
  bool draw(const PatchRecord& p) {
    clear_drawn();
    std::uint64_t bx = band_.x, by = band_.y;
    bool inside = p.x >= bx && p.y >= by && std::uint64_t(p.x) + p.w <= bx + band_.w &&
                  std::uint64_t(p.y) + p.h <= by + band_.h &&
                  p.pixels.size() == std::uint64_t(p.w) * p.h * 4;
    if (!inside) return false;
    std::uint32_t ox = p.x - band_.x, oy = p.y - band_.y;
    std::size_t stride = std::size_t(band_.w) * 4, row_bytes = std::size_t(p.w) * 4;
    for (std::uint32_t row = 0; row < p.h; ++row)
      std::memcpy(&pixels_[(oy + row) * stride + std::size_t(ox) * 4], &p.pixels[row * row_bytes], row_bytes);
    drawn_ = {ox, oy, p.w, p.h, true};
    return true;
  }

 private:
  Band band_;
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
                      const std::shared_ptr<WriterError>& error, ExportTimings* timings) {
  BandPicture picture(band);
  bool failed = false;
  StageTime* pipe = timings ? &timings->pipe : nullptr;
  StageTime* composite = timings ? &timings->composite : nullptr;
  auto write_times = [&](std::uint64_t n) {
    StageTimer timer(pipe);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!sink(picture.bytes().data(), picture.bytes().size())) {
        record_failure(*error, kStoppedReading, true);
        failed = true;
        return;
      }
      if (timings) {
        timings->frames.fetch_add(1, std::memory_order_relaxed);
        timings->bytes.fetch_add(std::int64_t(picture.bytes().size()), std::memory_order_relaxed);
      }
    }
  };
  auto receive = [&] {
    StageTimer timer(timings ? &timings->idle : nullptr);
    return records.receive();
  };
  while (auto record = receive()) {
    if (failed) continue;
    if (auto* blank = std::get_if<BlankRecord>(&*record)) {
      {
        StageTimer timer(composite);
        picture.clear_drawn();
      }
      write_times(blank->count);
    } else if (auto* repeat = std::get_if<RepeatRecord>(&*record)) {
      write_times(repeat->count);
    } else {
      bool drawn;
      {
        StageTimer timer(composite);
        drawn = picture.draw(std::get<PatchRecord>(*record));
      }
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
