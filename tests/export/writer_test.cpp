// The frame writer and its bounded channel.
#include <gtest/gtest.h>

#include <atomic>

#include <thread>

#include "export/writer.h"
#include "export_fixtures.h"

namespace lirvane::exporting {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  std::vector<Bytes> pictures;
  std::optional<std::string> error;
  bool ffmpeg_stopped = false;
};

// Runs the writer over `records` with a sink that accepts `accept` pictures, then fails.
Outcome write(Band b, std::vector<CaptionRecord> records, std::size_t accept = SIZE_MAX) {
  auto [tx, rx] = make_channel<CaptionRecord>(kFrameChannelCapacity);
  Outcome out;
  auto error = std::make_shared<WriterError>();
  std::thread writer([&, rx = std::move(rx)]() mutable {
    run_frame_writer(std::move(rx),
                     [&](const std::uint8_t* d, std::size_t n) {
                       if (out.pictures.size() == accept) return false;
                       out.pictures.emplace_back(d, d + n);
                       return true;
                     },
                     b, error);
  });
  for (auto& r : records) EXPECT_TRUE(tx.send(std::move(r)));
  tx.reset();
  writer.join();
  out.error = error->text;
  out.ffmpeg_stopped = error->ffmpeg_stopped;
  return out;
}

PatchRecord solid(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return PatchRecord{x, y, w, h, Bytes(std::size_t(w) * h * 4, v)};
}

// The picture's byte at band-relative pixel (px, py), channel 0.
std::uint8_t at(const Bytes& pic, Band b, std::uint32_t px, std::uint32_t py) { return pic[(py * b.w + px) * 4]; }

bool all_zero(const Bytes& pic) {
  return std::all_of(pic.begin(), pic.end(), [](std::uint8_t v) { return v == 0; });
}

const Band kBand = band(100, 50, 8, 4);

TEST(ExportWriter, RepeatFirstWritesTransparentPictures) {
  auto o = write(kBand, {RepeatRecord{3}});
  ASSERT_EQ(o.pictures.size(), 3u);
  for (auto& p : o.pictures) EXPECT_TRUE(all_zero(p));
  EXPECT_FALSE(o.error);
}

TEST(ExportWriter, PictureIsTheBandSize) {
  auto o = write(band(0, 0, 200, 100), {BlankRecord{1}});
  ASSERT_EQ(o.pictures.size(), 1u);
  EXPECT_EQ(o.pictures[0].size(), 80000u);
}

TEST(ExportWriter, PatchFillingTheBandIsAccepted) {
  auto o = write(kBand, {solid(100, 50, 8, 4, 9)});
  ASSERT_EQ(o.pictures.size(), 1u);
  EXPECT_EQ(o.pictures[0], Bytes(8 * 4 * 4, 9));
}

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
  auto o = write(kBand, {solid(100, 50, 4, 4, 8), PatchRecord{102, 51, 0, 0, {}}});
  ASSERT_EQ(o.pictures.size(), 2u);
  EXPECT_TRUE(all_zero(o.pictures[1]));
}

TEST(ExportWriter, BlankOfZeroClearsWithoutWriting) {
  auto o = write(kBand, {solid(100, 50, 4, 4, 8), BlankRecord{0}, RepeatRecord{2}});
  ASSERT_EQ(o.pictures.size(), 3u);
  EXPECT_TRUE(all_zero(o.pictures[1]));
  EXPECT_TRUE(all_zero(o.pictures[2]));
}

TEST(ExportWriter, ReaderGoneIsRecordedOnceAndTheRestDrained) {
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
  std::thread sender([&, tx = std::move(tx)]() mutable {
    for (int i = capacity; i < 30; ++i)
      if (tx.send(i)) ++accepted;
  });
  // Taking one value makes room for exactly one more; then the receiver goes and every
  // waiting or later send is refused instead of blocking for ever.
  EXPECT_EQ(receiver->receive(), 0);
  receiver.reset();
  sender.join();
  EXPECT_GE(accepted.load(), capacity);
  EXPECT_LE(accepted.load(), capacity + 1);
}

TEST(ExportChannel, ClosesWhenEverySenderIsReleased) {
  auto [tx, rx] = make_channel<int>(4);
  Sender<int> second = tx;
  EXPECT_TRUE(tx.send(1));
  tx.reset();
  EXPECT_TRUE(second.send(2));
  second.reset();
  EXPECT_EQ(rx.receive(), 1);
  EXPECT_EQ(rx.receive(), 2);
  EXPECT_EQ(rx.receive(), std::nullopt);
}

}  // namespace
}  // namespace lirvane::exporting
