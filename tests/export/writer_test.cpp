// The frame writer and its bounded channel.
#include <gtest/gtest.h>

#include <atomic>

#include <thread>

#include <cmath>
#include <fstream>

#include "export/graph.h"
#include "export/writer.h"
#include "export_fixtures.h"
#include "support/test_app.h"

namespace lirvane::exporting {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

// The bytes of each picture the sink took, plus the error text and stop flag read from the shared
// WriterError after the thread is joined.
struct Outcome {
  std::vector<Bytes> pictures;
  std::optional<std::string> error;
  bool ffmpeg_stopped = false;
};

// Runs the writer over `records` with a sink that accepts `accept` pictures, then fails.
Outcome write(Band b, std::vector<CaptionRecord> records, std::size_t accept = SIZE_MAX,
              CaptionPixels layout = CaptionPixels::rgba) {
  // The channel has the real capacity, and the writer thread takes the only receiver.
  auto [tx, rx] = make_channel<CaptionRecord>(kFrameChannelCapacity);
  Outcome out;
  auto error = std::make_shared<WriterError>();
  // The sink refuses once it holds accept pictures, which stands for FFmpeg no longer reading; out
  // is only read after join.
  std::thread writer([&, rx = std::move(rx)]() mutable {
    run_frame_writer(std::move(rx),
                     [&](const std::uint8_t* d, std::size_t n) {
                       if (out.pictures.size() == accept) return false;
                       out.pictures.emplace_back(d, d + n);
                       return true;
                     },
                     b, error, nullptr, layout);
  });
  // Every send is expected to go through, even after a fault, because the writer keeps receiving
  // to drain the channel.
  for (auto& r : records) EXPECT_TRUE(tx.send(std::move(r)));
  // Releasing the only sender closes the channel, which ends the writer's loop; without it join
  // would wait for ever.
  tx.reset();
  writer.join();
  out.error = error->text;
  out.ffmpeg_stopped = error->ffmpeg_stopped;
  return out;
}

// w * h * 4 bytes of v; the size_t cast keeps the product out of 32-bit arithmetic.
PatchRecord solid(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return PatchRecord{x, y, w, h, Bytes(std::size_t(w) * h * 4, v)};
}

// The picture's byte at band-relative pixel (px, py), channel 0.
std::uint8_t at(const Bytes& pic, Band b, std::uint32_t px, std::uint32_t py) { return pic[(py * b.w + px) * 4]; }

bool all_zero(const Bytes& pic) {
  return std::all_of(pic.begin(), pic.end(), [](std::uint8_t v) { return v == 0; });
}

// The band covers x 100 to 107 and y 50 to 53, 8 x 4 pixels, while patches use frame coordinates.
const Band kBand = band(100, 50, 8, 4);

TEST(ExportWriter, RepeatFirstWritesTransparentPictures) {
  // Repeats before any patch copy an empty picture, so all three are zero.
  auto o = write(kBand, {RepeatRecord{3}});
  ASSERT_EQ(o.pictures.size(), 3u);
  for (auto& p : o.pictures) EXPECT_TRUE(all_zero(p));
  EXPECT_FALSE(o.error);
}

TEST(ExportWriter, PictureIsTheBandSize) {
  // 200 x 100 pixels at 4 bytes is 80000 bytes; the band's position does not enter the size.
  auto o = write(band(0, 0, 200, 100), {BlankRecord{1}});
  ASSERT_EQ(o.pictures.size(), 1u);
  EXPECT_EQ(o.pictures[0].size(), 80000u);
}

TEST(ExportWriter, PatchFillingTheBandIsAccepted) {
  // A patch exactly on the band's 8 x 4 pixels fills the picture with its byte: 128 bytes of 9.
  auto o = write(kBand, {solid(100, 50, 8, 4, 9)});
  ASSERT_EQ(o.pictures.size(), 1u);
  EXPECT_EQ(o.pictures[0], Bytes(8 * 4 * 4, 9));
}

// Each patch misses by one: x 99 is left of 100 and y 49 is above 50. 101 + 8 = 109 passes 108, 51
// + 4 = 55 passes 54, and 15 bytes are not the 16 a 2 x 2 patch needs. Records after the fault
// write nothing but are still taken from the channel. ffmpeg_stopped stays false because the sink
// never refused.
TEST(ExportWriter, PatchOutsideTheBandFailsAndDrainsTheRest) {
  struct C {
    const char* name;
    PatchRecord patch;
  } table[] = {
      {"one pixel left of the band", solid(99, 50, 8, 4, 1)},
      {"one pixel above the band", solid(100, 49, 2, 2, 1)},
      {"one pixel too wide", solid(101, 50, 8, 1, 1)},
      {"one pixel too tall", solid(100, 51, 1, 4, 1)},
      {"wrong pixel count", PatchRecord{100, 50, 2, 2, Bytes(15, 1)}},
  };
  for (auto& c : table) {
    SCOPED_TRACE(c.name);
    auto o = write(kBand, {BlankRecord{1}, c.patch, RepeatRecord{5}, solid(100, 50, 1, 1, 3)});
    EXPECT_EQ(o.pictures.size(), 1u) << "only the blank before the fault is written";
    EXPECT_EQ(o.error, std::string(kOutsideBand));
    EXPECT_FALSE(o.ffmpeg_stopped);
  }
}

TEST(ExportWriter, OnlyTheLatestPatchIsDrawn) {
  // In band coordinates the first patch covers (0,0) to (1,1) and the second (4,2) to (6,3); the
  // repeat writes the second picture's bytes again.
  auto o = write(kBand, {solid(100, 50, 2, 2, 7), solid(104, 52, 3, 2, 5), RepeatRecord{1}});
  ASSERT_EQ(o.pictures.size(), 3u);
  EXPECT_EQ(at(o.pictures[0], kBand, 0, 0), 7);
  EXPECT_EQ(at(o.pictures[0], kBand, 1, 1), 7);
  EXPECT_EQ(at(o.pictures[0], kBand, 2, 0), 0);
  EXPECT_EQ(at(o.pictures[1], kBand, 0, 0), 0) << "the first patch is cleared";
  EXPECT_EQ(at(o.pictures[1], kBand, 4, 2), 5);
  EXPECT_EQ(at(o.pictures[1], kBand, 6, 3), 5);
  EXPECT_EQ(at(o.pictures[1], kBand, 7, 3), 0);
  EXPECT_EQ(o.pictures[2], o.pictures[1]);
}

TEST(ExportWriter, PatchRowsLandAtTheirOffsets) {
  // The patch sits at band pixel (1,1) and holds bytes 1 to 16, none zero, so the count of zeros
  // shows nothing else was written. A band row is 8 * 4 = 32 bytes, so the patch's first row
  // starts at byte (1 * 8 + 1) * 4 = 36.
  PatchRecord p{101, 51, 2, 2, {}};
  for (std::uint8_t i = 0; i < 16; ++i) p.pixels.push_back(i + 1);
  auto o = write(kBand, {p});
  ASSERT_EQ(o.pictures.size(), 1u);
  const Bytes& pic = o.pictures[0];
  // Row 1, pixel 1 of the band holds the patch's first pixel; row 2, pixel 1 its third.
  EXPECT_EQ(Bytes(pic.begin() + (1 * 8 + 1) * 4, pic.begin() + (1 * 8 + 3) * 4), Bytes(p.pixels.begin(), p.pixels.begin() + 8));
  EXPECT_EQ(Bytes(pic.begin() + (2 * 8 + 1) * 4, pic.begin() + (2 * 8 + 3) * 4), Bytes(p.pixels.begin() + 8, p.pixels.end()));
  EXPECT_EQ(std::count(pic.begin(), pic.end(), 0), long(pic.size() - 16));
}

TEST(ExportWriter, EmptyPatchClearsAndWritesOnce) {
  // An empty patch has no pixel buffer at all: nothing may be copied from it.
  const PatchRecord empties[] = {{102, 51, 0, 0, {}}, {102, 51, 0, 3, {}}, {102, 51, 3, 0, {}}};
  // Each empty patch still clears the earlier 4 x 4 patch and writes one picture, pictures[1],
  // which the repeat then copies.
  for (const PatchRecord& empty : empties) {
    SCOPED_TRACE(std::to_string(empty.w) + "x" + std::to_string(empty.h));
    auto o = write(kBand, {solid(100, 50, 4, 4, 8), empty, RepeatRecord{1}});
    ASSERT_EQ(o.pictures.size(), 3u);
    EXPECT_TRUE(all_zero(o.pictures[1]));
    EXPECT_TRUE(all_zero(o.pictures[2]));
    EXPECT_FALSE(o.error);
  }
}

TEST(ExportWriter, BlankOfZeroClearsWithoutWriting) {
  // BlankRecord{0} writes nothing, so the three pictures are the patch and two repeats, and the
  // repeats show the blank cleared the patch.
  auto o = write(kBand, {solid(100, 50, 4, 4, 8), BlankRecord{0}, RepeatRecord{2}});
  ASSERT_EQ(o.pictures.size(), 3u);
  EXPECT_TRUE(all_zero(o.pictures[1]));
  EXPECT_TRUE(all_zero(o.pictures[2]));
}

// ---- 4:2:0 with alpha ----

Bytes rgba_pixels(std::initializer_list<std::array<std::uint8_t, 4>> pixels) {
  // Flattens the pixels into consecutive RGBA bytes.
  Bytes out;
  for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Turns bytes into int so that failed comparisons print numbers.
template <typename... T>
std::vector<int> ints(T... v) {
  return {int(v)...};
}

// The planes of a yuva420p picture of the band.
struct Planes {
  Band b;
  const Bytes& pic;
  // Chroma sizes round odd band sizes up: 8 and 7 pixels both give 4 chroma columns. The layout is
  // Y (w * h), U and V (cw * ch each), then A (w * h).
  std::uint32_t cw() const { return (b.w + 1) / 2; }
  std::uint32_t ch() const { return (b.h + 1) / 2; }
  int y(std::uint32_t x, std::uint32_t r) const { return pic[r * b.w + x]; }
  int u(std::uint32_t cx, std::uint32_t cy) const { return pic[b.w * b.h + cy * cw() + cx]; }
  int v(std::uint32_t cx, std::uint32_t cy) const { return pic[b.w * b.h + cw() * ch() + cy * cw() + cx]; }
  int a(std::uint32_t x, std::uint32_t r) const { return pic[b.w * b.h + 2 * cw() * ch() + r * b.w + x]; }
};

// For kBand the picture is 32 + 8 + 8 + 32 = 80 bytes. With red weighted 255 and blue 85, the
// shared chroma works out as U = 128 + round(-119 / 340) = 128 and V = 128 + round(27013 / 340) =
// 207. In picture two an uncovered block stays 0, and the lone red pixel in block (1,0) keeps
// red's (90, 240). Picture three's four non-zero bytes are the two clear pixels' luma and their
// block's 128, 128.
TEST(ExportWriterYuva, StudioRangeColoursAndAlphaWeightedChroma) {
  constexpr auto yuva = CaptionPixels::yuva420p;
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, faint_blue{0, 0, 255, 85}, clear{0, 0, 0, 0};
  // a 2 x 1 patch: opaque red beside faint blue, then a red pixel alone at an odd column
  auto o = write(kBand, {PatchRecord{100, 50, 2, 1, rgba_pixels({red, faint_blue})},
                         PatchRecord{103, 51, 1, 1, rgba_pixels({red})}, PatchRecord{104, 52, 2, 1, rgba_pixels({clear, clear})}},
                 SIZE_MAX, yuva);
  ASSERT_EQ(o.pictures.size(), 3u);
  EXPECT_EQ(o.pictures[0].size(), 8u * 4 * 2 + 4 * 2 * 2);
  Planes first{kBand, o.pictures[0]};
  EXPECT_EQ(ints(first.y(0, 0), first.a(0, 0)), ints(81, 255)) << "red as FFmpeg converts it";
  EXPECT_EQ(ints(first.y(1, 0), first.a(1, 0)), ints(41, 85)) << "blue";
  // the chroma under both is their mean weighted by alpha: 255 parts red (90, 240), 85 parts blue (240, 110)
  EXPECT_EQ(ints(first.u(0, 0), first.v(0, 0)), ints(128 + int(std::lround((255 * -37.8 + 85 * 112.0) / 340)),
                                                                  128 + int(std::lround((255 * 112.0 + 85 * -18.2) / 340))));
  // Pixels the patch left untouched have zero alpha.
  EXPECT_EQ(first.a(0, 1) + first.a(2, 0), 0);
  Planes second{kBand, o.pictures[1]};
  EXPECT_EQ(ints(second.y(0, 0), second.a(0, 0), second.a(1, 0)), ints(0, 0, 0)) << "the first patch is gone";
  EXPECT_EQ(ints(second.u(0, 0), second.v(0, 0)), ints(0, 0));
  EXPECT_EQ(ints(second.y(3, 1), second.a(3, 1)), ints(81, 255));
  EXPECT_EQ(ints(second.u(1, 0), second.v(1, 0)), ints(90, 240))
      << "three transparent pixels of its block do not dilute its colour";
  Planes third{kBand, o.pictures[2]};
  EXPECT_EQ(ints(third.u(2, 1), third.v(2, 1)), ints(128, 128)) << "a block with no alpha at all";
  EXPECT_EQ(std::count(o.pictures[2].begin(), o.pictures[2].end(), 0), long(o.pictures[2].size() - 4))
      << "two pixels of black luma, one neutral chroma sample, no alpha";
}

// FFmpeg over a generated picture, one frame, returned as raw yuv420p.
Bytes overlay_in_ffmpeg(const std::filesystem::path& captions, const char* pix_fmt, Band b, const std::string& graph) {
  // Input 0 is a 64 x 48 gradient from lavfi, and input 1 is the caption file read as raw
  // band-sized video in pix_fmt. One frame of the graph's result is written as raw yuv420p to
  // stdout.
  auto r = run_collect("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "gradients=s=64x48:r=10:d=0.1:c0=0x3050a0:c1=0xd09040:x0=0:y0=0:x1=63:y1=47", "-f", "rawvideo",
                                  "-pix_fmt", pix_fmt, "-s", std::to_string(b.w) + "x" + std::to_string(b.h), "-i",
                                  captions.string(), "-filter_complex", graph, "-frames:v", "1", "-f", "rawvideo",
                                  "-pix_fmt", "yuv420p", "-"});
  // A failed run gives an empty buffer, which the size assertions then catch.
  if (!r || !r->success()) return {};
  return Bytes(r->out.begin(), r->out.end());
}

// Three renders of one frame are compared: the RGBA caption overlaid on the whole frame at 16:20,
// the yuva420p band picture through the chain build_video_chain writes, and the bare source.
TEST(ExportWriterYuva, BlendsInFfmpegAsTheRgbaOverlayOfTheWholeFrameDid) {
  // a caption with soft edges, alpha and colour ramps, over a smooth picture (a whole-frame RGB
  // round trip of sharp picture edges would move their colours by itself)
  const Band b = band(16, 20, 32, 16);
  // The band spans 16 to 47 by 20 to 35, and the patch covers 17 to 45 by 21 to 33, one pixel
  // inside it.
  PatchRecord p{17, 21, 29, 13, {}};
  for (std::uint32_t y = 0; y < p.h; ++y)
    for (std::uint32_t x = 0; x < p.w; ++x)
      p.pixels.insert(p.pixels.end(), {std::uint8_t(255 - x * 8), std::uint8_t(y * 19), std::uint8_t(x * 8),
                                       std::uint8_t(std::min(255u, x * 12 + y * 6))});
  lirvane::testing::TempDir dir;
  // Writes the writer's first picture in the given layout to a file for FFmpeg to read.
  auto picture_file = [&](CaptionPixels layout, const char* name) {
    auto o = write(b, {p}, SIZE_MAX, layout);
    auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(o.pictures.at(0).data()),
                                                std::streamsize(o.pictures[0].size()));
    return path;
  };
  Bytes whole = overlay_in_ffmpeg(picture_file(CaptionPixels::rgba, "rgba"), "rgba", b,
                                  "[0:v][1:v]overlay=16:20:format=auto,format=yuv420p");
  ExportPlan plan = video_plan();
  plan.band = b;
  plan.output = {64, 48};
  // The chain ends with the [vout] label, which is cut off so the graph's last output stays
  // unlabelled.
  std::string rows = *build_video_chain(plan, false);
  Bytes banded = overlay_in_ffmpeg(picture_file(CaptionPixels::yuva420p, "yuva"), "yuva420p", b,
                                   rows.substr(0, rows.size() - std::string("[vout]").size()));
  Bytes source = overlay_in_ffmpeg(picture_file(CaptionPixels::rgba, "none"), "rgba", b, "[0:v]null");
  // A 64 x 48 yuv420p frame is 3072 luma bytes plus two 32 x 24 chroma planes, 4608 bytes in all.
  ASSERT_EQ(whole.size(), 64u * 48 * 3 / 2);
  ASSERT_EQ(banded.size(), whole.size());
  int luma = 0, chroma = 0;
  bool rest_kept = true;
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      std::size_t i = y * 64 + x;
      // Luma inside the band may drift a little from the reference; outside the band it must equal
      // the bare source exactly.
      bool inside = x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
      if (inside) luma = std::max(luma, std::abs(int(whole[i]) - banded[i]));
      else rest_kept = rest_kept && banded[i] == source[i];
    }
  // Chroma inside the caption, a block away from its edges: the whole-frame path filtered chroma
  // across neighbouring samples, so at the edges it also tinted samples the caption never covered.
  auto inner = [&](std::uint32_t px, std::uint32_t py) {
    // At least two pixels of margin from every patch edge.
    return px >= p.x + 2 && px + 2 < p.x + p.w && py >= p.y + 2 && py + 2 < p.y + p.h;
  };
  for (std::uint32_t plane = 0; plane < 2; ++plane)
    for (std::uint32_t cy = 0; cy < 24; ++cy)
      for (std::uint32_t cx = 0; cx < 32; ++cx) {
        // A chroma sample at (cx, cy) covers luma pixels 2cx to 2cx+1 and 2cy to 2cy+1, so both
        // corners must be inner.
        if (!inner(2 * cx, 2 * cy) || !inner(2 * cx + 1, 2 * cy + 1)) continue;
        // U starts after the 3072 luma bytes, and V starts 768 bytes later.
        std::size_t i = 64 * 48 + plane * 32 * 24 + cy * 32 + cx;
        chroma = std::max(chroma, std::abs(int(whole[i]) - banded[i]));
      }
  // The two paths may differ by at most 2 luma levels and 3 chroma levels.
  EXPECT_LE(luma, 2);
  EXPECT_LE(chroma, 3);
  EXPECT_TRUE(rest_kept) << "outside the band the picture is the source's, bit for bit";
}

TEST(ExportWriter, ReaderGoneIsRecordedOnceAndTheRestDrained) {
  // The sink takes 4 of the 10 pictures the first repeat asks for and refuses the fifth. The
  // refusal is recorded once, the remaining records are still drained, and ffmpeg_stopped is set.
  auto o = write(kBand, {RepeatRecord{10}, solid(100, 50, 1, 1, 1), RepeatRecord{3}}, 4);
  EXPECT_EQ(o.pictures.size(), 4u);
  EXPECT_EQ(o.error, std::string(kStoppedReading));
  EXPECT_TRUE(o.ffmpeg_stopped);
}

TEST(ExportChannel, HoldsAtMostItsCapacityAndReleasesSendersWhenTheReceiverGoes) {
  auto [tx, rx] = make_channel<int>(kFrameChannelCapacity);
  std::optional<Receiver<int>> receiver(std::move(rx));
  // Up to the capacity a send never waits, so the channel is full before anyone receives.
  const int capacity = static_cast<int>(kFrameChannelCapacity);
  for (int i = 0; i < capacity; ++i) ASSERT_TRUE(tx.send(i));
  std::atomic<int> accepted{capacity};
  // The sender tries the values from capacity to 29 and counts the sends that went through.
  std::thread sender([&, tx = std::move(tx)]() mutable {
    for (int i = capacity; i < 30; ++i)
      if (tx.send(i)) ++accepted;
  });
  // Taking one value makes room for exactly one more; then the receiver goes and every
  // waiting or later send is refused instead of blocking for ever.
  EXPECT_EQ(receiver->receive(), 0);
  receiver.reset();
  sender.join();
  // The freed slot may or may not be filled before the receiver goes, so either count is correct.
  EXPECT_GE(accepted.load(), capacity);
  EXPECT_LE(accepted.load(), capacity + 1);
}

TEST(ExportChannel, ClosesWhenEverySenderIsReleased) {
  auto [tx, rx] = make_channel<int>(4);
  // The copied sender keeps the channel open after tx is released.
  Sender<int> second = tx;
  EXPECT_TRUE(tx.send(1));
  tx.reset();
  EXPECT_TRUE(second.send(2));
  second.reset();
  EXPECT_EQ(rx.receive(), 1);
  EXPECT_EQ(rx.receive(), 2);
  // Queued values still arrive in order after every sender is gone; only then does receive give
  // nullopt.
  EXPECT_EQ(rx.receive(), std::nullopt);
}

}  // namespace
}  // namespace lirvane::exporting
