// Thumbnail capture with the real FFmpeg on a clip generated for the test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "base/process.h"
#include "projects/project_commands.h"
#include "support/never_ending.h"
#include "support/test_app.h"
#include "support/text_files.h"

namespace lirvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TestApp;
using testing::write_text;

// Picture size of an image; it stays 0 by 0 when probing fails, so the size checks below fail
// instead of the helper throwing.
struct Size {
  int width = 0;
  int height = 0;
};

// The picture size of an image, as FFprobe reads it.
Size probe_size(const fs::path& image) {
  // The csv writer with no prefix and an "x" separator prints the size as one line such as
  // "480x270", which the code below splits at the "x".
  auto out = run_collect("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                     "-of", "csv=p=0:s=x", image.string()});
  Size s;
  // An FFprobe that could not start, or that exited with failure, leaves the size at 0 by 0.
  if (!out || !out->success()) return s;
  auto x = out->out.find('x');
  if (x == std::string::npos) return s;
  // std::stoi reads only the leading digits, so the newline after the height is ignored.
  s.width = std::stoi(out->out.substr(0, x));
  s.height = std::stoi(out->out.substr(x + 1));
  return s;
}

// Treats a file as a JPEG when it holds more than 100 bytes and starts with the FF D8
// start-of-image marker. The length check also keeps the text placeholders the tests write from
// passing and guards the read of the second byte.
bool is_jpeg(const fs::path& path) {
  std::string bytes = read_text(path);
  return bytes.size() > 100 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// The clips are generated once for the whole suite in clips_, while each test gets its own fresh
// app_, so every project folder starts out empty.
class Thumbnail : public ::testing::Test {
 protected:
  // An ASSERT failure here only returns from this function. The reason FFmpeg gave is printed with
  // it.
  static void SetUpTestSuite() {
    clips_ = new TestApp();
    // Two seconds of a test pattern, wide and tall.
    for (auto [name, size] : {std::pair{"wide.mp4", "1280x720"}, std::pair{"tall.mp4", "360x640"}}) {
      auto made = run_collect("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                         std::string("testsrc=size=") + size + ":rate=10:duration=2", "-pix_fmt",
                                         "yuv420p", "-y", (clips_->root() / name).string()});
      ASSERT_TRUE(made && made->success()) << (made ? made->err : made.error());
    }
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }
  static std::string clip(const char* name) { return (clips_->root() / name).string(); }

  // The folder where capture_project_thumbnail writes thumb.jpg for a project id.
  fs::path project(const char* id) { return app_.handle().data_dir / "projects" / id; }
  // Lists every name in the project folder except thumb.jpg, so the tests can check that no
  // partial or temporary file was left behind. The folder must exist, because directory_iterator
  // throws on a missing path.
  std::vector<std::string> leftovers(const char* id) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(project(id))) {
      if (e.path().filename() != "thumb.jpg") out.push_back(e.path().filename().string());
    }
    return out;
  }

  TestApp app_;
  static TestApp* clips_;
};

TestApp* Thumbnail::clips_ = nullptr;

// Traced through the cases: 1/3 is written as "0.333", while -3 and NaN both become "0.000". The
// rest of the argument list stays fixed whatever the time is.
TEST(ThumbnailCommand, SeeksWithThreeDecimalsAndNeverBeforeZero) {
  struct Case {
    double t;
    const char* text;
  };
  const Case cases[] = {{12.5, "12.500"}, {-3, "0.000"}, {0, "0.000"}, {1.0 / 3, "0.333"},
                        {std::numeric_limits<double>::quiet_NaN(), "0.000"}};
  for (const Case& c : cases) {
    auto args = thumbnail_command(c.t, "/in.mp4", "/out.jpg");
    EXPECT_EQ(args, (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-ss", c.text, "-i", "/in.mp4",
                                              "-frames:v", "1", "-vf",
                                              "scale=w=480:h=270:force_original_aspect_ratio=decrease", "-q:v", "4",
                                              "-y", "/out.jpg"}));
  }
}

TEST_F(Thumbnail, FitsTheStillInside480By270) {
  struct Case {
    const char* clip;
    double t;
    Size size;
  };
  // The wide clip is 1280x720; scaling it by 0.375 gives exactly 480x270. The tall clip is 360x640
  // and is limited by its height: 270/640 = 0.421875, and 360 × 0.421875 = 151.875, which the
  // scaler rounds to the expected width of 152.
  for (const Case& c : {Case{"wide.mp4", 1.0, {480, 270}}, Case{"tall.mp4", 0.5, {152, 270}}}) {
    SCOPED_TRACE(c.clip);
    auto out = app_.call("capture_project_thumbnail", {{"id", "p1"}, {"videoPath", clip(c.clip)}, {"timeSeconds", c.t}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, (project("p1") / "thumb.jpg").string());
    ASSERT_TRUE(is_jpeg(project("p1") / "thumb.jpg"));
    Size s = probe_size(project("p1") / "thumb.jpg");
    EXPECT_EQ(s.width, c.size.width);
    EXPECT_EQ(s.height, c.size.height);
    EXPECT_TRUE(leftovers("p1").empty());
  }
}

// The clip is only 2 seconds long, so a seek to 600 seconds finds no frame. Success here shows
// that the capture retried at the start, and a width of 480 shows the stale text file was replaced
// by a real still.
TEST_F(Thumbnail, ASeekPastTheEndRetriesAtTheStartAndReplacesAStaleThumbnail) {
  write_text(project("p1") / "thumb.jpg", "stale thumbnail from an earlier capture");
  auto out = app_.call("capture_project_thumbnail", {{"id", "p1"}, {"videoPath", clip("wide.mp4")}, {"timeSeconds", 600}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(is_jpeg(project("p1") / "thumb.jpg"));
  EXPECT_EQ(probe_size(project("p1") / "thumb.jpg").width, 480);
  EXPECT_TRUE(leftovers("p1").empty());
}

TEST_F(Thumbnail, AFileWithoutPicturesFailsAndLeavesTheOldThumbnail) {
  const fs::path not_video = app_.root() / "notes.txt";
  write_text(not_video, "this is not a video");
  write_text(project("p1") / "thumb.jpg", "previous");
  auto out = app_.call("capture_project_thumbnail",
                       {{"id", "p1"}, {"videoPath", not_video.string()}, {"timeSeconds", 1}});
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.error.rfind("Could not read a frame: ", 0), 0u) << out.error;
  // Checks that text follows the fixed prefix, so the message carries more than the prefix alone.
  EXPECT_GT(out.error.size(), std::string("Could not read a frame: ").size());  // FFmpeg's own reason follows
  EXPECT_EQ(read_text(project("p1") / "thumb.jpg"), "previous");
  EXPECT_TRUE(leftovers("p1").empty());
}

// The project folder p9 must exist even though the capture failed on the missing video. A space in
// an id is refused. A missing timeSeconds is reported by the argument reader, checked here only by
// its prefix.
TEST_F(Thumbnail, AMissingVideoIsReportedAfterTheFolderIsMade) {
  auto out = app_.call("capture_project_thumbnail",
                       {{"id", "p9"}, {"videoPath", (app_.root() / "gone.mp4").string()}, {"timeSeconds", 1}});
  EXPECT_EQ(out.error, "The source video is no longer at that path");
  EXPECT_TRUE(fs::is_directory(project("p9")));
  auto bad = app_.call("capture_project_thumbnail", {{"id", "a b"}, {"videoPath", clip("wide.mp4")}, {"timeSeconds", 1}});
  EXPECT_EQ(bad.error, "Invalid project id: a b");
  auto no_time = app_.call("capture_project_thumbnail", {{"id", "p9"}, {"videoPath", clip("wide.mp4")}});
  EXPECT_EQ(no_time.error.rfind("invalid args `timeSeconds` for command `capture_project_thumbnail`", 0), 0u);
}

TEST_F(Thumbnail, AnFfmpegThatCannotStartIsNamed) {
  media::Tools tools{(app_.root() / "no-such-ffmpeg").string(), "ffprobe"};
  // Called directly rather than through app_.call, so that the tools can name an FFmpeg path that
  // does not exist.
  auto out = capture_project_thumbnail(app_.handle(), "p1", clip("wide.mp4"), 1, tools);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Failed to run ffmpeg: No such file or directory (os error 2)");
  EXPECT_TRUE(leftovers("p1").empty());
}

TEST_F(Thumbnail, ACaptureStoppedAtItsLimitLeavesTheProjectFreeForTheNext) {
  testing::NeverEndingPlaylist playlist(app_.root());
  write_text(project("p1") / "thumb.jpg", "previous");
  media::Tools tools{"ffmpeg", "ffprobe"};
  // The playlist does not finish within this limit, so the 300 ms limit stops the capture. The
  // same number appears in the error text.
  tools.probe_limit = std::chrono::milliseconds(300);
  auto stopped = capture_project_thumbnail(app_.handle(), "p1", playlist.path(), 1, tools);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Could not read a frame: FFmpeg took longer than 300 ms to read this file and was stopped");
  EXPECT_EQ(read_text(project("p1") / "thumb.jpg"), "previous");
  EXPECT_TRUE(leftovers("p1").empty());
  // The capture lock of the project went with the stopped call: the next capture runs.
  auto next = app_.call("capture_project_thumbnail", {{"id", "p1"}, {"videoPath", clip("wide.mp4")}, {"timeSeconds", 1}});
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_TRUE(is_jpeg(project("p1") / "thumb.jpg"));
}

// Four threads capture p1 at the same time, even i using the tall clip and odd i the wide one, at
// times 0, 0.2, 0.4 and 0.6. Each call must succeed, and no temporary file may be left over.
TEST_F(Thumbnail, OverlappingCapturesOfOneProjectEachSucceed) {
  std::vector<std::thread> threads;
  // Atomic, because the threads increment it concurrently.
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      if (capture_project_thumbnail(app_.handle(), "p1", clip(i % 2 ? "wide.mp4" : "tall.mp4"), 0.2 * i)) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 4);
  // Which capture wrote last is not fixed, so only the format of the final file is checked, not
  // its size.
  EXPECT_TRUE(is_jpeg(project("p1") / "thumb.jpg"));
  EXPECT_TRUE(leftovers("p1").empty());
}

}  // namespace
}  // namespace lirvane
