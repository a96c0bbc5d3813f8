// The quick reads of a media file (its description, the filmstrip, the waveform) stop at
// their time limit: the tool is killed and the call answers a text that says so, however
// long the input would keep the tool waiting.
#include <functional>

#include "media/probe.h"
#include "media/timeline.h"
#include "media_fixture.h"
#include "support/never_ending.h"

namespace lirvane::media {
namespace {

using testing::MediaTest;

std::string error_of(const auto& result) { return result ? std::string("(no error)") : result.error(); }

TEST_F(MediaTest, ReadsOfANeverEndingInputStopAtTheirLimit) {
  lirvane::testing::NeverEndingPlaylist playlist(dir_);
  Tools tools = real_tools();
  tools.probe_limit = std::chrono::milliseconds(300);
  tools.scan_limit = std::chrono::milliseconds(400);
  // An FFprobe that gives the length at once, so that the strip's FFmpeg run is reached.
  Tools known_length = tools;
  known_length.ffprobe = script("ffprobe", "echo 10");
  const std::string probe_stopped = "FFprobe took longer than 300 ms to read this file and was stopped";
  const std::string decode_stopped = "FFmpeg took longer than 400 ms to read this file and was stopped";
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string error;
  } cases[] = {
      {"the description", [&] { return error_of(get_video_info(playlist.path(), tools)); }, probe_stopped},
      {"the strip's length", [&] { return error_of(get_video_filmstrip(playlist.path(), 8, tools)); }, probe_stopped},
      {"the strip's pictures", [&] { return error_of(get_video_filmstrip(playlist.path(), 8, known_length)); },
       decode_stopped},
      {"the waveform", [&] { return error_of(get_audio_waveform(playlist.path(), 64, false, tools)); }, decode_stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.error);
  }
}

}  // namespace
}  // namespace lirvane::media
