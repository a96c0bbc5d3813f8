/*
 * Checks how FFprobe's JSON output becomes a VideoInfo, and the small parsers this relies on:
 * sample aspect ratios, frame rates and the file name taken from a path. Table tests feed
 * hand-written JSON through video_info_from_probe to pin each rule: which stream is chosen,
 * rotation, anamorphic widening, fallbacks and integer wrapping. The fixture tests then run the
 * real FFmpeg to generate files and probe them, check the error texts for a missing file, a
 * missing tool and output that is not JSON, and record the exact argument list FFprobe receives.
 */
#include "media/probe.h"

#include <cmath>

#include "media_fixture.h"
#include "support/decimal_comma_locale.h"

namespace lirvane::media {
namespace {

using testing::MediaTest;
namespace fs = std::filesystem;

// On failure the JSON is logged with the error and a default VideoInfo is returned, so the
// caller's field checks still run and report which fields differ.
VideoInfo probe_ok(const std::string& json, const std::string& path = "/media/clip.mp4") {
  auto info = video_info_from_probe(path, json);
  EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.error()) << "\n" << json;
  return info.ok() ? *info : VideoInfo{};
}

// Both parts of a ratio must parse and be positive. Surrounding whitespace is trimmed, including
// an em space and a no-break space. A slash separator, a third part, letters and an empty text all
// give no value.
TEST(ProbeRatio, RatiosNeedTwoPositiveParts) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"4:3", 4.0 / 3}, {" 16 : 9 ", 16.0 / 9}, {"\xE2\x80\x83" "2:1\xC2\xA0", 2.0},  // em space, no-break space
      {"0:1", std::nullopt}, {"1:0", std::nullopt}, {"-1:2", std::nullopt}, {"4/3", std::nullopt},
      {"a:b", std::nullopt}, {"1:2:3", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ratio(c.text), c.value) << c.text;
}

// An unreadable numerator counts as 30, so "x/2" gives 15, while "30/x" keeps 30. A leading space
// makes the numerator unreadable here, unlike in the ratio parser. A zero or negative denominator,
// three parts, or plain words give 30.
TEST(ProbeFrameRate, RatesFallBackToThirtyPiecewise) {
  struct Case {
    const char* text;
    double fps;
  } cases[] = {
      {"30000/1001", 30000.0 / 1001}, {"25/1", 25}, {"0/0", 30}, {"24", 24}, {"x/2", 15}, {"30/x", 30},
      {"1/2/3", 30}, {"", 30}, {"abc", 30}, {"50/-1", 30}, {" 25/1", 30 / 1.0},
  };
  // EXPECT_DOUBLE_EQ allows a few units of rounding, which the 30000/1001 cases need.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_frame_rate(c.text), c.fps) << c.text;
}

// Trailing separators and a final "." are dropped, so "/a/b/" and "/a/b/." both give "b". A path
// ending in ".." gives an empty name. Multibyte UTF-8 names are kept byte for byte.
TEST(ProbeFileName, TheLastComponentIgnoresTrailingSeparators) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"/a/b/clip.mp4", "clip.mp4"}, {"clip.mp4", "clip.mp4"}, {"/a/b/", "b"}, {"/", ""}, {"", ""},
               {"/a/b/.", "b"}, {"/a/..", ""}, {"/a/caf\xC3\xA9.mov", "caf\xC3\xA9.mov"}};
  for (const auto& c : cases) EXPECT_EQ(file_name_of(c.path), c.name) << c.path;
}

// The first video stream that is not cover art is chosen. Cover art is marked only by an integer
// attached_pic, not a string. Rotation comes from side data before the text tag, and a numeric tag
// is ignored. A rotation that rounds to 90 or 270 swaps width and height. The sample aspect ratio
// widens the width first, so 1440 * 4/3 gives 1920, which then swaps to 1080x1920. Invalid sizes
// fall back to 1920x1080, a file without usable video reports 1080x1920, and the codec is
// "unknown" when no chosen stream names one.
TEST(ProbeJson, VideoStreamsAreReducedByTheFieldRules) {
  struct Case {
    const char* what;
    const char* json;
    std::uint32_t width, height;
    double fps;
    const char* codec;
    bool audio_only, has_audio;
  } cases[] = {
      {"plain video with sound",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"r_frame_rate":"30000/1001"},
                      {"codec_type":"audio","codec_name":"aac"}],"format":{"duration":"12.5","size":"2097152"}})",
       1920, 1080, 30000.0 / 1001, "h264", false, true},
      {"cover art before the real video",
       R"({"streams":[{"codec_type":"video","codec_name":"mjpeg","width":600,"height":600,"disposition":{"attached_pic":1}},
                      {"codec_type":"video","codec_name":"hevc","width":1280,"height":720,"r_frame_rate":"25/1"}]})",
       1280, 720, 25, "hevc", false, false},
      {"rotation -90 in side data",
       R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"side_data_list":[{"side_data_type":"x"},{"rotation":-90}]}]})",
       1080, 1920, 30, "unknown", false, false},
      {"rotation as the text tag 270",
       R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"tags":{"rotate":"270"}}]})", 1080, 1920, 30,
       "unknown", false, false},
      {"a numeric rotate tag is ignored",
       R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"tags":{"rotate":90}}]})", 1920, 1080, 30,
       "unknown", false, false},
      {"side data wins over the tag",
       R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"side_data_list":[{"rotation":180}],"tags":{"rotate":"90"}}]})",
       1920, 1080, 30, "unknown", false, false},
      {"89.6 rounds to a quarter turn",
       R"({"streams":[{"codec_type":"video","width":640,"height":480,"side_data_list":[{"rotation":89.6}]}]})", 480, 640,
       30, "unknown", false, false},
      {"45 is not a quarter turn",
       R"({"streams":[{"codec_type":"video","width":640,"height":480,"side_data_list":[{"rotation":45}]}]})", 640, 480,
       30, "unknown", false, false},
      {"anamorphic 4:3",
       R"({"streams":[{"codec_type":"video","width":1440,"height":1080,"sample_aspect_ratio":"4:3"}]})", 1920, 1080, 30,
       "unknown", false, false},
      {"anamorphic and rotated",
       R"({"streams":[{"codec_type":"video","width":1440,"height":1080,"sample_aspect_ratio":"4:3","side_data_list":[{"rotation":90}]}]})",
       1080, 1920, 30, "unknown", false, false},
      {"undetermined ratio 0:1 counts as 1",
       R"({"streams":[{"codec_type":"video","width":720,"height":576,"sample_aspect_ratio":"0:1"}]})", 720, 576, 30,
       "unknown", false, false},
      {"a width of 1 becomes 2, height has no minimum",
       R"({"streams":[{"codec_type":"video","width":1,"height":1,"sample_aspect_ratio":"1:1"}]})", 2, 1, 30, "unknown",
       false, false},
      {"missing and ill-typed sizes fall back",
       R"({"streams":[{"codec_type":"video","width":-5,"height":"720","r_frame_rate":"0/0"}]})", 1920, 1080, 30,
       "unknown", false, false},
      {"sizes beyond 32 bits wrap",
       R"({"streams":[{"codec_type":"video","width":4294967298,"height":4294967297}]})", 2, 1, 30, "unknown", false, false},
      {"a string attached_pic is no cover",
       R"({"streams":[{"codec_type":"video","width":300,"height":200,"disposition":{"attached_pic":"1"}}]})", 300, 200,
       30, "unknown", false, false},
      {"music with cover art is audio-only",
       R"({"streams":[{"codec_type":"video","codec_name":"mjpeg","width":500,"height":500,"disposition":{"attached_pic":1}},
                      {"codec_type":"audio","codec_name":"mp3"},{"codec_type":"audio","codec_name":"flac"}]})",
       1080, 1920, 30, "mp3", true, true},
      {"codec type compared exactly",
       R"({"streams":[{"codec_type":"Video","width":10,"height":10},{"codec_type":"audio"}]})", 1080, 1920, 30,
       "unknown", true, true},
  };
  // Every case probes under the default path, so the path and filename are checked as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VideoInfo v = probe_ok(c.json);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_DOUBLE_EQ(v.fps, c.fps);
    EXPECT_EQ(v.codec, c.codec);
    EXPECT_EQ(v.audio_only, c.audio_only);
    EXPECT_EQ(v.has_audio, c.has_audio);
    EXPECT_EQ(v.path, "/media/clip.mp4");
    EXPECT_EQ(v.filename, "clip.mp4");
  }
}

// Duration and size are read only when FFprobe gives them as text. Numeric values, a format that
// is an array, or no format at all leave both at 0. Size is bytes divided by 1048576, so "524288"
// gives 0.5.
TEST(ProbeJson, DurationAndSizeComeOnlyFromTextNumbers) {
  struct Case {
    const char* format;
    double duration, size_mb;
  } cases[] = {
      {R"("format":{"duration":"60.25","size":"1048576"})", 60.25, 1.0},
      {R"("format":{"size":"524288"})", 0, 0.5},
      {R"("format":{"duration":"N/A"})", 0, 0},
      {R"("format":{"duration":12.5,"size":1048576})", 0, 0},
      {R"("format":[1,2])", 0, 0},
      {R"("other":1)", 0, 0},
  };
  for (const auto& c : cases) {
    // A single audio stream makes each probe succeed, so only the format block varies between
    // cases.
    std::string json = std::string(R"({"streams":[{"codec_type":"audio"}],)") + c.format + "}";
    VideoInfo v = probe_ok(json);
    EXPECT_DOUBLE_EQ(v.duration, c.duration) << json;
    EXPECT_DOUBLE_EQ(v.file_size_mb, c.size_mb) << json;
  }
}

// An empty or unusable stream list gives "This file has no video or audio", and cover art alone
// counts as unusable. A missing streams key, streams given as an object, or a top level that is
// not an object gives "No streams".
TEST(ProbeJson, ProbesWithoutUsableStreamsFail) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"streams":[]})", "This file has no video or audio"},
      {R"({"streams":[{"codec_type":"subtitle"},{"codec_type":"data"}]})", "This file has no video or audio"},
      {R"({"streams":[{"codec_type":"video","disposition":{"attached_pic":1}}]})", "This file has no video or audio"},
      {R"({"format":{"duration":"1"}})", "No streams"},
      {R"({"streams":{"0":{}}})", "No streams"},
      {R"([])", "No streams"},
  };
  for (const auto& c : cases) {
    auto r = video_info_from_probe("/x", c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
  // Truncated JSON gives the parse-error prefix followed by a non-empty detail from the parser.
  auto bad = video_info_from_probe("/x", "{\"streams\": [");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("JSON parse error: ", 0), 0u) << bad.error();
  EXPECT_GT(bad.error().size(), std::string("JSON parse error: ").size());
}

// The numbers are still read with a decimal point under this locale. 1572864 bytes gives 1.5 MB,
// and the text rotate "89.6" rounds to a quarter turn, so the widened 1920x1080 becomes 1080x1920.
TEST(ProbeJson, ParsingIgnoresADecimalCommaLocale) {
  LIRVANE_WITH_DECIMAL_COMMA_LOCALE(locale);
  VideoInfo v = probe_ok(
      R"({"streams":[{"codec_type":"video","width":1440,"height":1080,"sample_aspect_ratio":"4:3","r_frame_rate":"30000/1001","tags":{"rotate":"89.6"}}],
          "format":{"duration":"12.75","size":"1572864"}})");
  EXPECT_DOUBLE_EQ(v.duration, 12.75);
  EXPECT_DOUBLE_EQ(v.file_size_mb, 1.5);
  EXPECT_DOUBLE_EQ(v.fps, 30000.0 / 1001);
  EXPECT_EQ(v.width, 1080u);
  EXPECT_EQ(v.height, 1920u);
}

TEST_F(MediaTest, RealProbesOfGeneratedFiles) {
  const auto plain = generate("plain.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "mpeg4"});
  // Copying the streams with a rotate=90 tag on the video keeps the 320x240 picture but marks it
  // as turned.
  const auto rotated = (dir_ / "rotated.mp4").string();
  ASSERT_TRUE(run_collect("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", plain, "-c", "copy",
                                     "-metadata:s:v:0", "rotate=90", "-y", rotated})
                  ->success());
  // An MP3 with a one-frame MJPEG marked attached_pic: the picture is cover art, so the file reads
  // as audio-only with codec mp3.
  const auto cover = generate("cover.mp3", {"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i",
                                            "color=red:size=64x64:duration=1", "-map", "0", "-map", "1", "-frames:v",
                                            "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic", "-id3v2_version", "3"});
  const auto wav = generate("tone.wav", {"-f", "lavfi", "-i", "sine=duration=1.5:sample_rate=48000"});

  auto r = get_video_info(rotated, real_tools());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->width, 240u);
  EXPECT_EQ(r->height, 320u);
  EXPECT_DOUBLE_EQ(r->fps, 25);
  EXPECT_EQ(r->codec, "mpeg4");
  EXPECT_NEAR(r->duration, 2.0, 0.05);
  // The size is compared exactly with the file's byte count divided by 1048576.
  EXPECT_DOUBLE_EQ(r->file_size_mb, static_cast<double>(fs::file_size(rotated)) / 1048576);
  EXPECT_FALSE(r->audio_only);
  EXPECT_FALSE(r->has_audio);
  EXPECT_EQ(r->filename, "rotated.mp4");

  auto m = get_video_info(cover, real_tools());
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_TRUE(m->audio_only);
  EXPECT_TRUE(m->has_audio);
  EXPECT_EQ(m->codec, "mp3");
  EXPECT_EQ(m->width, 1080u);
  EXPECT_EQ(m->height, 1920u);

  auto w = get_video_info(wav, real_tools());
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_TRUE(w->audio_only);
  EXPECT_EQ(w->codec, "pcm_s16le");
  EXPECT_NEAR(w->duration, 1.5, 0.01);
}

// A missing media file and a missing FFprobe give different texts. The missing tool's text carries
// the OS error and advises installing FFmpeg.
TEST_F(MediaTest, ProbeErrorsForAMissingFileAndAMissingTool) {
  auto missing_file = get_video_info((dir_ / "nope.mp4").string(), real_tools());
  ASSERT_FALSE(missing_file.ok());
  EXPECT_EQ(missing_file.error(), "FFprobe failed");
  auto missing_tool = get_video_info("/x.mp4", missing_tools());
  ASSERT_FALSE(missing_tool.ok());
  EXPECT_EQ(missing_tool.error(), "FFprobe error: No such file or directory (os error 2). Install FFmpeg.");
  // The FFmpeg path is left empty because probing runs only FFprobe.
  Tools garbage{"", script("ffprobe", "echo 'not json'")};
  auto bad = get_video_info("/x.mp4", garbage);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("JSON parse error: ", 0), 0u) << bad.error();
}

TEST_F(MediaTest, TheProbeArgumentsAreExact) {
  Tools echo{"", script("ffprobe", R"(for a in "$@"; do printf '%s\n' "$a" >> ")" + (dir_ / "args").string() +
                                       R"("; done; echo '{"streams":[{"codec_type":"audio"}]}')")};
  ASSERT_TRUE(get_video_info("rel/clip.mp4", echo).ok());
  EXPECT_EQ(slurp(dir_ / "args"), "-v\nquiet\n-print_format\njson\n-show_format\n-show_streams\nfile:rel/clip.mp4\n");
}

}  // namespace
}  // namespace lirvane::media
