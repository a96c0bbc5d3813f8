// Reading an 8 MiB caption batch (raw DEFLATE, then records) against zlib's bare inflate
// of the same bytes into a buffer made ready beforehand.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "export/batch.h"

using namespace lirvane::exporting;
using Clock = std::chrono::steady_clock;

// Caption-like pictures: mostly transparent, with solid strokes of a few colours.
std::vector<std::uint8_t> caption_batch() {
  const std::uint32_t w = 1600, h = 327;  // four of them make about 8 MiB
  std::vector<std::uint8_t> batch;
  std::uint32_t noise = 12345;
  for (int frame = 0; frame < 4; ++frame) {
    PatchRecord p{160, 700, w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0)};
    for (std::uint32_t y = 40; y < 280; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint32_t phase = (x / 37 + y / 23 + frame) % 5;
        if (phase > 2) continue;
        std::uint8_t* px = &p.pixels[(std::size_t(y) * w + x) * 4];
        noise = noise * 1103515245 + 12345;
        px[0] = 255;
        px[1] = std::uint8_t(200 + frame);
        px[2] = std::uint8_t(x % 7 * 30);
        // Soft glyph edges: partial alpha with some grain, as anti-aliased text has.
        px[3] = phase == 2 ? std::uint8_t(96 + (noise >> 27)) : 255;
      }
    append_record(batch, p);
    append_record(batch, RepeatRecord{14});
  }
  return batch;
}

int main() {
  std::vector<std::uint8_t> batch = caption_batch();
  std::vector<std::uint8_t> packed = deflate_raw(batch);
  const int rounds = 40;
  std::size_t limit = batch_size_limit(1920, 280);

  std::vector<std::uint8_t> out(batch.size());
  auto plain_round = [&] {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
  };
  auto ours_round = [&] {
    auto records = decode_caption_body(packed, std::string("deflate"), limit);
    return records && !records->empty();
  };
  // Warm up both, then alternate so neither gains from the order.
  if (!plain_round() || !ours_round()) {
    std::fprintf(stderr, "the batch did not read back\n");
    return 1;
  }
  Clock::duration plain{}, ours{};
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    plain_round();
    auto t1 = Clock::now();
    ours_round();
    auto t2 = Clock::now();
    plain += t1 - t0;
    ours += t2 - t1;
  }
  double ms_plain = std::chrono::duration<double, std::milli>(plain).count() / rounds;
  double ms_ours = std::chrono::duration<double, std::milli>(ours).count() / rounds;
  std::printf("caption batch of %.1f MiB (%.1f MiB compressed), %d rounds\n", batch.size() / 1048576.0,
              packed.size() / 1048576.0, rounds);
  std::printf("  zlib inflate alone:      %8.2f ms\n", ms_plain);
  std::printf("  inflate and read records: %8.2f ms\n", ms_ours);
  std::printf("  ratio %.3f (target at most 1.3)\n", ms_ours / ms_plain);
  return 0;
}
