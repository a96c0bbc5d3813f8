/*
 * Tests the helpers that find and run the FFmpeg tools and turn their output into samples. They
 * cover where a sidecar binary is looked up, how an input path becomes an argument, how raw bytes
 * become float or 16-bit samples, and how extract_speech_audio reports success, empty output and
 * failures. MediaTest tests build their files under dir_ and run either real FFmpeg or small shell
 * scripts passed as the ffmpeg path through generate, real_tools, missing_tools and script.
 */
#include "media/tools.h"

#include <cstring>
#include <functional>

#include "media_fixture.h"

namespace lirvane::media {
namespace {

using testing::MediaTest;
namespace fs = std::filesystem;

// The lookup tries the executable's own folder first and then its binaries subfolder. A folder, or
// a file without execute permission, is passed over as if absent.
TEST_F(MediaTest, SidecarLookupTakesOnlyExecutableFilesInOrder) {
  // Writes a one-line shell script. With executable false it gets only owner read and write, so it
  // exists as a file but the lookup must not take it.
  auto make_tool = [&](const fs::path& p, bool executable) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> arrange;
    std::string expected;  // relative to the executable folder, or the bare name
  } cases[] = {
      {"beside the executable", [&](const fs::path& d) { make_tool(d / "ffmpeg", true); }, "ffmpeg@"},
      {"beside wins over binaries",
       [&](const fs::path& d) {
         make_tool(d / "ffmpeg", true);
         make_tool(d / "binaries" / "ffmpeg", true);
       },
       "ffmpeg@"},
      {"only in binaries", [&](const fs::path& d) { make_tool(d / "binaries" / "ffmpeg", true); }, "binaries/ffmpeg@"},
      {"a folder does not count",
       [&](const fs::path& d) {
         fs::create_directories(d / "ffmpeg");
         make_tool(d / "binaries" / "ffmpeg", true);
       },
       "binaries/ffmpeg@"},
      {"a non-executable file does not count", [&](const fs::path& d) { make_tool(d / "ffmpeg", false); }, "ffmpeg"},
      {"a folder in binaries does not count", [&](const fs::path& d) { fs::create_directories(d / "binaries" / "ffmpeg"); },
       "ffmpeg"},
      {"nothing there", [](const fs::path&) {}, "ffmpeg"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own folder (case0, case1, ...) so tools made for one case cannot be found
    // by the next.
    const fs::path exe_dir = dir_ / ("case" + std::to_string(n++));
    fs::create_directories(exe_dir);
    c.arrange(exe_dir);
    std::string want = c.expected;
    // A trailing '@' marks a path under the case folder, so "binaries/ffmpeg@" becomes
    // exe_dir/binaries/ffmpeg. Without it the bare name is expected, meaning nothing was found and
    // the name is left for a PATH search.
    if (!want.empty() && want.back() == '@') want = (exe_dir / want.substr(0, want.size() - 1)).string();
    EXPECT_EQ(sidecar_path_in(exe_dir, "ffmpeg"), want) << c.what;
  }
  // An empty folder yields the bare name as well.
  EXPECT_EQ(sidecar_path_in("", "ffprobe"), "ffprobe");
  // The test executable has no tools beside it: the bare name is searched on PATH.
  EXPECT_EQ(sidecar_path("ffprobe"), "ffprobe");
}

TEST(MediaInput, RelativePathsCannotBecomeOptionsOrProtocols) {
  struct Case {
    std::string path, arg;
  } cases[] = {
      {"/home/u/clip.mp4", "/home/u/clip.mp4"},
      {"clip.mp4", "file:clip.mp4"},
      {"-y", "file:-y"},
      {"concat:a.mp4|b.mp4", "file:concat:a.mp4|b.mp4"},
      {"http://example.com/x", "file:http://example.com/x"},
  };
  // Absolute paths pass unchanged. Every other path gets the "file:" prefix, so a name starting
  // with '-' or holding "concat:" or "http:" is still read as a local file.
  for (const auto& c : cases) EXPECT_EQ(input_arg(c.path), c.arg) << c.path;
  // Drops video, maps only the first audio stream, resamples to 16 kHz mono, and writes raw 32-bit
  // float samples to standard output ("-").
  EXPECT_EQ(speech_audio_args("/v.mp4"),
            (std::vector<std::string>{"-i", "/v.mp4", "-vn", "-map", "0:a:0", "-ar", "16000", "-ac", "1", "-f", "f32le", "-"}));
}

TEST(MediaSamples, BytesAreCutIntoLittleEndianSamplesDroppingTheRest) {
  const float a = 0.5f, b = -1.25f;
  std::string bytes(10, '\0');
  std::memcpy(&bytes[0], &a, 4);
  std::memcpy(&bytes[4], &b, 4);
  EXPECT_EQ(f32_samples(bytes), (std::vector<float>{0.5f, -1.25f}));
  EXPECT_EQ(f32_samples(std::string("abc")), std::vector<float>{});
  // Bytes pair up low byte first: 01 02 gives 0x0201, ff ff gives -1, and the odd fifth byte is
  // dropped, just as the three bytes above give no float.
  EXPECT_EQ(i16_samples(std::string("\x01\x02\xff\xff\x07", 5)), (std::vector<std::int16_t>{0x0201, -1}));
  // The high byte 0x80 yields the most negative int16, which shows the pairs are read as signed.
  EXPECT_EQ(i16_samples(std::string("\x00\x80", 2)), (std::vector<std::int16_t>{-32768}));
  EXPECT_EQ(i16_samples(""), std::vector<std::int16_t>{});
}

TEST_F(MediaTest, OneSecondOfAudioGivesExactlySixteenThousandSamples) {
  // One second at 44.1 kHz stereo must come back as 16000 mono samples, so the count checks
  // resampling and downmixing together.
  const auto wav = generate("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2"});
  auto samples = extract_speech_audio(wav, real_tools());
  ASSERT_TRUE(samples.ok()) << samples.error();
  EXPECT_EQ(samples->size(), 16000u);
  float peak = 0;
  for (float s : *samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.05f);  // it is the tone, not silence
}

TEST_F(MediaTest, ARelativePathThatLooksLikeAnOptionIsStillAFile) {
  generate("-y.wav", {"-f", "lavfi", "-i", "sine=duration=0.5"});
  const fs::path old = fs::current_path();
  // The relative name resolves against dir_. The old folder is restored before any assertion so a
  // failure cannot leave later tests running in dir_; half a second at 16 kHz gives the 8000
  // samples.
  fs::current_path(dir_);
  auto samples = extract_speech_audio("-y.wav", real_tools());
  fs::current_path(old);
  ASSERT_TRUE(samples.ok()) << samples.error();
  EXPECT_EQ(samples->size(), 8000u);
}

TEST_F(MediaTest, AVideoWithoutSoundFailsWithFfmpegsDiagnostics) {
  const auto mp4 = generate("silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10", "-t", "1", "-c:v", "mpeg4"});
  auto samples = extract_speech_audio(mp4, real_tools());
  ASSERT_FALSE(samples.ok());
  const std::string prefix = "Audio extraction failed: ";
  ASSERT_EQ(samples.error().rfind(prefix, 0), 0u) << samples.error();
  // The clip has only a video stream, so mapping 0:a:0 fails and FFmpeg's own message follows the
  // prefix.
  EXPECT_NE(samples.error().find("0:a:0"), std::string::npos) << samples.error();  // FFmpeg names the bad map
}

TEST_F(MediaTest, ExtractionReportsStartFailuresAndToolOutputExactly) {
  auto missing = extract_speech_audio("/x.wav", missing_tools());
  ASSERT_FALSE(missing.ok());
  // When the tool cannot be started, the error carries the OS error text and its number.
  EXPECT_EQ(missing.error(), "Failed to extract audio: No such file or directory (os error 2)");

  // The script prints ten bytes: two whole float samples, then two bytes too few for a third,
  // which are dropped.
  Tools ten_bytes{script("ffmpeg", "printf '\\000\\000\\000\\077\\000\\000\\200\\277ab'"), ""};
  auto two = extract_speech_audio("/x.wav", ten_bytes);
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(*two, (std::vector<float>{0.5f, -1.0f}));

  // A tool that exits 0 with no output gives a successful, empty result.
  Tools nothing{script("ffmpeg-empty", "exit 0"), ""};
  auto empty = extract_speech_audio("/x.wav", nothing);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());

  // On a nonzero exit the partial standard output is discarded and standard error becomes the
  // message, with its invalid byte replaced by U+FFFD.
  Tools failing{script("ffmpeg-fail", "printf 'x\\377y' >&2; printf 'partial'; exit 1"), ""};
  auto failed = extract_speech_audio("/x.wav", failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Audio extraction failed: x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace lirvane::media
