// The media commands through the real command table: argument keys, reply shapes and
// error texts as the interface receives them.
#include <charconv>

#include "media_fixture.h"
#include "support/test_app.h"

namespace lirvane::media {
namespace {

using testing::MediaTest;
using lirvane::testing::TestApp;

// Iterating the reply object gives its keys in the order they were set, and the test expects
// exactly this order rather than an alphabetical one. The file is a 1.5 s mono tone, so it has no
// picture: it reports 1080 by 1920 at 30 fps, and audio_only and has_audio are both true.
TEST_F(MediaTest, GetVideoInfoAnswersTheRecordInFieldOrder) {
  TestApp app;
  const auto wav = generate("tone.wav", {"-f", "lavfi", "-i", "sine=duration=1.5:sample_rate=8000", "-ac", "1"});
  auto out = app.call("get_video_info", {{"path", wav}});
  ASSERT_TRUE(out.ok) << out.error;
  std::vector<std::string> keys;
  for (auto it = out.value.begin(); it != out.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "filename", "width", "height", "duration", "file_size_mb", "fps",
                                            "codec", "audio_only", "has_audio"}));
  EXPECT_EQ(out.value["path"], wav);
  EXPECT_EQ(out.value["filename"], "tone.wav");
  EXPECT_EQ(out.value["width"], 1080);
  EXPECT_EQ(out.value["height"], 1920);
  EXPECT_EQ(out.value["duration"], 1.5);
  EXPECT_EQ(out.value["fps"], 30.0);
  EXPECT_EQ(out.value["codec"], "pcm_s16le");
  EXPECT_EQ(out.value["audio_only"], true);
  EXPECT_EQ(out.value["has_audio"], true);

  // A path that does not exist still reaches FFprobe and comes back with its short failure text. A
  // call without the `path` key fails with a message that starts with the key and the command, and
  // the test checks only that prefix.
  auto missing = app.call("get_video_info", {{"path", (dir_ / "gone.mp4").string()}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "FFprobe failed");
  auto no_arg = app.call("get_video_info", nlohmann::json::object());
  ASSERT_FALSE(no_arg.ok);
  EXPECT_EQ(no_arg.error.rfind("invalid args `path` for command `get_video_info`: ", 0), 0u) << no_arg.error;
}

// The clip holds one second of 160x90 test video with an AAC tone, so both a filmstrip and a
// waveform can be read from it.
TEST_F(MediaTest, FilmstripAndWaveformCommandsDecodeTheirArguments) {
  TestApp app;
  const auto clip = generate("clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10", "-f", "lavfi", "-i",
                                          "aevalsrc=0.3*sin(2*PI*300*t):s=8000", "-t", "1", "-c:v", "mpeg4", "-c:a", "aac"});
  auto strip = app.call("get_video_filmstrip", {{"path", clip}, {"count", 4}});
  ASSERT_TRUE(strip.ok) << strip.error;
  ASSERT_TRUE(strip.value.is_string());
  EXPECT_EQ(strip.value.get<std::string>().rfind("/9j/", 0), 0u);  // Base64 of a JPEG's first bytes

  // Each refusal breaks one argument: a fractional count, a missing path, a string for `raw`, or a
  // negative bucket count. The error prefix must name that key and its command.
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* key;
  } refusals[] = {
      {"get_video_filmstrip", {{"path", clip}, {"count", 4.5}}, "count"},
      {"get_video_filmstrip", {{"count", 4}}, "path"},
      {"get_audio_waveform", {{"path", clip}, {"buckets", 64}, {"raw", "yes"}}, "raw"},
      {"get_audio_waveform", {{"path", clip}, {"buckets", -1}}, "buckets"},
  };
  for (const auto& c : refusals) {
    auto r = app.call(c.command, c.args);
    ASSERT_FALSE(r.ok) << c.args;
    const std::string prefix = std::string("invalid args `") + c.key + "` for command `" + c.command + "`: ";
    EXPECT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
  }

  // With `raw` true the reply is an array with exactly one level per requested bucket.
  auto raw = app.call("get_audio_waveform", {{"path", clip}, {"buckets", 64}, {"raw", true}});
  ASSERT_TRUE(raw.ok) << raw.error;
  ASSERT_EQ(raw.value.size(), 64u);
  // Levels travel as single-precision values: each number is written in the shortest
  // text of its float.
  for (const auto& level : raw.value) {
    // std::to_chars on a float writes the shortest text that reads back as the same float. If the
    // value had been widened to double first, 0.1f would be written as 0.10000000149011612 and the
    // comparison would fail.
    char buf[32];
    auto w = std::to_chars(buf, buf + sizeof buf, level.get<float>());
    EXPECT_EQ(nlohmann::json(level).dump(), std::string(buf, w.ptr));
  }
  // A null `raw` is accepted and gives scaled levels, so the loudest bucket comes out as exactly
  // 1.
  auto scaled = app.call("get_audio_waveform", {{"path", clip}, {"buckets", 64}, {"raw", nullptr}});
  ASSERT_TRUE(scaled.ok) << scaled.error;
  // Levels are never negative, so starting the running maximum at 0 is enough.
  float top = 0;
  for (const auto& l : scaled.value) top = std::max(top, l.get<float>());
  EXPECT_EQ(top, 1.0f);
}

}  // namespace
}  // namespace lirvane::media
