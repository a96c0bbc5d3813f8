/*
 * Tests the filmstrip and waveform readers: count clamping, the FFmpeg filter text and argument
 * lists, decoding real generated clips, failure texts, and the peak rules that turn 16-bit samples
 * into levels. TimelineTest points TMPDIR at a folder inside the test directory and restores it
 * afterwards. This lets temp_files check that every filmstrip call, whether it succeeds or fails,
 * leaves no temporary image behind. jpeg_size and unbase64 read a returned strip back into pixel
 * dimensions.
 */
#include "media/timeline.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>

#include "media_fixture.h"
#include "support/decimal_comma_locale.h"

namespace lirvane::media {
namespace {

using testing::MediaTest;
namespace fs = std::filesystem;

// Width and height from a JPEG's start-of-frame segment.
std::pair<int, int> jpeg_size(const std::string& jpg) {
  // Anything that does not start with the JPEG start-of-image bytes FF D8 reports a size of 0x0.
  if (jpg.size() < 4 || static_cast<unsigned char>(jpg[0]) != 0xFF || static_cast<unsigned char>(jpg[1]) != 0xD8)
    return {0, 0};
  size_t i = 2;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(jpg[k]); };
  // Each segment starts with FF, a marker byte and a big-endian length that counts its own two
  // bytes, so the next segment begins at i + 2 + len. The bound keeps every byte up to i + 8
  // readable.
  while (i + 9 < jpg.size()) {
    if (byte(i) != 0xFF) return {0, 0};
    unsigned marker = byte(i + 1);
    size_t len = (byte(i + 2) << 8) | byte(i + 3);
    // SOF0 to SOF3 hold the height at offsets 5–6 and the width at 7–8, and the pair is returned
    // as (width, height).
    if (marker >= 0xC0 && marker <= 0xC3) return {(byte(i + 7) << 8) | byte(i + 8), (byte(i + 5) << 8) | byte(i + 6)};
    i += 2 + len;
  }
  return {0, 0};
}

// The GLib-allocated buffer is copied into the string and then released with g_free.
std::string unbase64(const std::string& text) {
  gsize n = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &n);
  std::string out(reinterpret_cast<char*>(bytes), n);
  g_free(bytes);
  return out;
}

class TimelineTest : public MediaTest {
 protected:
  // TMPDIR is saved before it is overwritten, so TearDown can restore or unset it before the base
  // class removes the folder.
  void SetUp() override {
    MediaTest::SetUp();
    const char* old = std::getenv("TMPDIR");
    saved_tmp_ = old ? std::optional<std::string>(old) : std::nullopt;
    fs::create_directories(dir_ / "tmp");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (saved_tmp_)
      setenv("TMPDIR", saved_tmp_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    MediaTest::TearDown();
  }
  // Counts the entries left in the temporary folder; 0 means every strip image was deleted.
  size_t temp_files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_ / "tmp"), {})); }
  std::optional<std::string> saved_tmp_;
};

// Counts are clamped to 4–120. The filter's fps is tiles divided by duration, written with six
// decimals: 48 tiles over 120 s gives 0.400000, and 4 tiles over 3 s gives 1.333333. Each tile is
// scaled to cover 64x36 and cropped to it, then all tiles are joined in one row. The input gets a
// "file:" prefix, but the duration probe passes the path unchanged.
TEST(Filmstrip, CountsAreClampedAndTheFilterIsExact) {
  const std::pair<std::uint32_t, std::uint32_t> counts[] = {{0, 4}, {1, 4}, {4, 4}, {48, 48}, {120, 120}, {500, 120}};
  for (auto [in, out] : counts) EXPECT_EQ(clamp_tile_count(in), out) << in;
  EXPECT_EQ(filmstrip_filter(48, 120.0),
            "fps=0.400000,scale=64:36:force_original_aspect_ratio=increase,crop=64:36,tile=48x1");
  EXPECT_EQ(filmstrip_filter(48, 2.0), "fps=24.000000,scale=64:36:force_original_aspect_ratio=increase,crop=64:36,tile=48x1");
  EXPECT_EQ(filmstrip_filter(4, 3.0), "fps=1.333333,scale=64:36:force_original_aspect_ratio=increase,crop=64:36,tile=4x1");
  EXPECT_EQ(filmstrip_args("-a.mp4", "F", "/tmp/i.jpg"),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-i", "file:-a.mp4", "-vf", "F", "-frames:v",
                                      "1", "-q:v", "4", "-y", "/tmp/i.jpg"}));
  EXPECT_EQ(filmstrip_duration_args("/v.mp4"),
            (std::vector<std::string>{"-v", "error", "-show_entries", "format=duration", "-of",
                                      "default=noprint_wrappers=1:nokey=1", "/v.mp4"}));
}

// Under a decimal-comma locale, 7 tiles over 2.5 s must still be written as 2.800000 with a point.
TEST(Filmstrip, TheArgumentListIgnoresADecimalCommaLocale) {
  LIRVANE_WITH_DECIMAL_COMMA_LOCALE(locale);
  auto args = filmstrip_args("/v.mp4", filmstrip_filter(48, 120.0), "/tmp/i.jpg");
  EXPECT_EQ(args[6], "fps=0.400000,scale=64:36:force_original_aspect_ratio=increase,crop=64:36,tile=48x1");
  EXPECT_EQ(filmstrip_filter(7, 2.5).substr(0, 12), "fps=2.800000");
}

// 48 tiles of 64 px make a 3072x36 JPEG. The Base64 text has no line breaks and is padded to a
// multiple of four. A count of 1 is clamped to 4 tiles, giving 256 px.
TEST_F(TimelineTest, AFilmstripOfTwoSecondsWithFortyEightTilesIsOneJpegRow) {
  const auto clip = generate("clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "2", "-c:v", "mpeg4"});
  auto strip = get_video_filmstrip(clip, 48, real_tools());
  ASSERT_TRUE(strip.ok()) << strip.error();
  EXPECT_EQ(strip->find('\n'), std::string::npos);
  EXPECT_EQ(strip->size() % 4, 0u);
  EXPECT_EQ(jpeg_size(unbase64(*strip)), std::make_pair(3072, 36));
  EXPECT_EQ(temp_files(), 0u);
  // Counts below the minimum give four tiles.
  auto small = get_video_filmstrip(clip, 1, real_tools());
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(jpeg_size(unbase64(*small)), std::make_pair(256, 36));
}

// FFprobe's exit code is ignored, and only its text counts; " 2.0 " with spaces is accepted.
// FFmpeg's stderr is appended to the failure text. Even when FFmpeg wrote an image and then
// failed, the call errors and the image is removed.
TEST_F(TimelineTest, FilmstripFailuresGiveTheirTextsAndLeaveNoImage) {
  const std::string ok_probe = script("ffprobe-ok", "echo ' 2.0 '");
  // A stand-in FFmpeg that writes the image (its last argument), complains and fails.
  const std::string writes_then_fails = script("ffmpeg-fail", R"(for a; do last="$a"; done; echo jpeg > "$last"; echo 'bad frame' >&2; exit 1)");
  struct Case {
    const char* what;
    Tools tools;
    std::string error;
  } cases[] = {
      {"ffprobe missing", {"ffmpeg", (dir_ / "none").string()}, "Failed to run ffprobe: No such file or directory (os error 2)"},
      {"duration unreadable", {"ffmpeg", script("ffprobe-na", "echo N/A; exit 0")}, "Could not read video duration"},
      {"exit code ignored, empty output", {"ffmpeg", script("ffprobe-fail", "exit 1")}, "Could not read video duration"},
      {"zero duration", {"ffmpeg", script("ffprobe-zero", "echo 0")}, "Video has no duration"},
      {"negative duration", {"ffmpeg", script("ffprobe-neg", "echo -3")}, "Video has no duration"},
      {"ffmpeg missing", {(dir_ / "none").string(), ok_probe}, "Failed to run ffmpeg: No such file or directory (os error 2)"},
      {"ffmpeg wrote nothing", {script("ffmpeg-quiet", "echo 'no frames' >&2; exit 0"), ok_probe},
       "Filmstrip generation failed: no frames\n"},
      {"ffmpeg failed after writing", {writes_then_fails, ok_probe}, "Filmstrip generation failed: bad frame\n"},
  };
  for (const auto& c : cases) {
    auto r = get_video_filmstrip("/v.mp4", 48, c.tools);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(temp_files(), 0u) << c.what;
  }
}

TEST_F(TimelineTest, TheStripImageIsReadBackAndItsNameIsFresh) {
  const std::string log = (dir_ / "names").string();
  Tools fake{script("ffmpeg", "for a; do last=\"$a\"; done; echo \"$last\" >> " + log + "; printf 'JPEG' > \"$last\""),
             script("ffprobe", "echo 10")};
  auto a = get_video_filmstrip("/v.mp4", 10, fake);
  auto b = get_video_filmstrip("/v.mp4", 10, fake);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, "SlBFRw==");
  std::istringstream names(slurp(log));
  std::string n1, n2;
  names >> n1 >> n2;
  EXPECT_NE(n1, n2);
  const std::string prefix = (dir_ / "tmp" / "lirvane_strip_").string();
  EXPECT_EQ(n1.rfind(prefix, 0), 0u) << n1;
  EXPECT_EQ(n1.size(), prefix.size() + 36 + 4) << n1;
  EXPECT_EQ(n1.substr(n1.size() - 4), ".jpg");
  EXPECT_EQ(temp_files(), 0u);
}

// Sample i has magnitude i with an alternating sign, so the peaks grow with the index and the last
// sample is the loudest.
std::vector<float> ramp_levels(size_t n, std::uint32_t buckets, bool raw) {
  std::vector<std::int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(i % 2 ? -static_cast<int>(i) : static_cast<int>(i));
  return waveform_levels(s, buckets, raw);
}

// Bucket counts are clamped to 32–4000. A level is a slice's largest magnitude divided by 32768,
// so -32768 gives exactly 1. Unscaled levels are divided by the loudest, so 200 becomes 200/16384.
// Five samples in two buckets give peaks 2 and 5. Buckets with no samples stay 0, and very quiet
// input is left unscaled.
TEST(Waveform, BucketsTakeThePeakOfEvenSlices) {
  const std::pair<std::uint32_t, std::uint32_t> counts[] = {{0, 32}, {31, 32}, {1200, 1200}, {10000, 4000}};
  for (auto [in, out] : counts) EXPECT_EQ(clamp_bucket_count(in), out) << in;

  struct Case {
    const char* what;
    std::vector<std::int16_t> samples;
    std::uint32_t buckets;
    bool raw;
    std::vector<float> levels;
  } cases[] = {
      {"exact slices, raw", {100, -200, 300, -16384}, 2, true, {200 / 32768.f, 0.5f}},
      {"normalised to the loudest", {100, -200, 300, -16384}, 2, false, {200 / 16384.f, 1.0f}},
      {"full negative scale is exactly 1", {-32768, 0}, 2, true, {1.0f, 0.0f}},
      {"fractional steps truncate", {1, 2, 3, 4, 5}, 2, true, {2 / 32768.f, 5 / 32768.f}},
      {"fewer samples than buckets", {8, -16}, 4, true, {8 / 32768.f, 16 / 32768.f, 0, 0}},
      {"silence stays zero", {0, 0, 0, 0}, 2, false, {0, 0}},
      {"near-silence is not scaled up", {1, 2, 3}, 3, false, {1 / 32768.f, 2 / 32768.f, 3 / 32768.f}},
  };
  for (const auto& c : cases) EXPECT_EQ(waveform_levels(c.samples, c.buckets, c.raw), c.levels) << c.what;

  // 100 samples in 1,200 buckets: one sample each, then zeros.
  auto levels = ramp_levels(100, 1200, true);
  ASSERT_EQ(levels.size(), 1200u);
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(levels[i], static_cast<float>(i) / 32768.f) << i;
  for (size_t i = 100; i < 1200; ++i) ASSERT_EQ(levels[i], 0.0f) << i;
  auto normal = ramp_levels(100, 1200, false);
  EXPECT_EQ(*std::max_element(normal.begin(), normal.end()), 1.0f);
  EXPECT_EQ(normal[99], 1.0f);
}

// A sine at amplitude 0.5 peaks near 0.5 unscaled. A count of 0 is clamped to 32 buckets, and
// scaling lifts the loudest of them to 1.
TEST_F(MediaTest, AHalfScaleSineGivesRawPeaksOfOneHalf) {
  const auto wav = generate("half.wav", {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=2"});
  auto raw = get_audio_waveform(wav, 1200, true, real_tools());
  ASSERT_TRUE(raw.ok()) << raw.error();
  ASSERT_EQ(raw->size(), 1200u);
  float peak = *std::max_element(raw->begin(), raw->end());
  EXPECT_NEAR(peak, 0.5f, 0.01f);
  EXPECT_NEAR((*raw)[600], 0.5f, 0.02f);  // every bucket of a steady tone holds a crest
  auto scaled = get_audio_waveform(wav, 0, false, real_tools());
  ASSERT_TRUE(scaled.ok()) << scaled.error();
  ASSERT_EQ(scaled->size(), 32u);
  EXPECT_EQ(*std::max_element(scaled->begin(), scaled->end()), 1.0f);
}

// A video without sound, or output too short to yield levels, gives an empty result rather than an
// error. Only a missing FFmpeg fails, and FFprobe is not used here.
TEST_F(MediaTest, AWaveformWithoutSoundIsEmptyNotAnError) {
  const auto mp4 = generate("silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10", "-t", "1", "-c:v", "mpeg4"});
  auto none = get_audio_waveform(mp4, 100, false, real_tools());
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
  auto tiny = get_audio_waveform("/x", 100, false, Tools{script("ffmpeg", "printf 'abc'"), ""});
  ASSERT_TRUE(tiny.ok());
  EXPECT_TRUE(tiny->empty());
  auto missing = get_audio_waveform("/x", 100, false, missing_tools());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to run ffmpeg: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lirvane::media
