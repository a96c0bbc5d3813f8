// Every command that hands a media path to FFmpeg refuses something that is not a regular
// file once links are followed: FFmpeg would wait for ever on a named pipe without a writer,
// and read a link to /dev/zero for ever.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_http_server.h"
#include "support/never_ending.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
using lirvane::json;
using lirvane::testing::SilentPipe;
using lirvane::testing::TestApp;

// Downloads that a command might start point where nothing answers; the cloud call has no
// key. So no call reaches the network, even one that got past the path.
struct Offline {
  Offline() {
    for (const char* name : {"LIRVANE_VAD_REPOSITORY_URL", "LIRVANE_WHISPER_REPOSITORY_URL", "LIRVANE_ENHANCE_MODEL_URL"})
      setenv(name, lirvane::test::unreachable_url("/x").c_str(), 1);
  }
  ~Offline() {
    for (const char* name : {"LIRVANE_VAD_REPOSITORY_URL", "LIRVANE_WHISPER_REPOSITORY_URL", "LIRVANE_ENHANCE_MODEL_URL"})
      unsetenv(name);
  }
};

TEST(MediaInputs, EveryMediaCommandRefusesWhatIsNotARegularFile) {
  Offline offline;
  TestApp app;
  SilentPipe pipe(app.root() / "pipe.mp4");
  const fs::path& fifo = pipe.path();
  const fs::path zero = app.root() / "zero.mp4";
  fs::create_symlink("/dev/zero", zero);

  const json cleanup = {{"enhance", true}, {"strength", "light"}, {"hum", "off"}, {"boost", false}, {"loudness", false}};
  const std::string output = (app.root() / "out.mp4").string();
  struct Input {
    fs::path path;
    std::string refusal;
  } inputs[] = {
      {fifo, fifo.string() + " is a named pipe, not a regular file: only a regular file can be used as media"},
      {zero, zero.string() + " leads to a character device, not a regular file: only a regular file can be used as media"},
  };
  for (const auto& input : inputs) {
    const std::string p = input.path.string();
    struct Call {
      const char* command;
      json args;
    } calls[] = {
        {"get_video_info", {{"path", p}}},
        {"get_video_filmstrip", {{"path", p}, {"count", 8}}},
        {"get_audio_waveform", {{"path", p}, {"buckets", 64}}},
        {"transcribe_whisper", {{"videoPath", p}, {"model", "tiny"}, {"language", "en"}, {"translate", false}}},
        {"detect_speech", {{"path", p}}},
        {"transcribe_cloud",
         {{"videoPath", p}, {"provider", "openai"}, {"apiKey", ""}, {"language", "en"}, {"model", "whisper-1"}}},
        {"enhance_audio", {{"path", p}, {"cleanup", cleanup}}},
        {"capture_project_thumbnail", {{"id", "p1"}, {"videoPath", p}, {"timeSeconds", 1.0}}},
        {"export_stream_start", {{"videoPath", p}, {"outputPath", output}, {"fps", 30}}},
    };
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(c.command) + " of " + p);
      auto out = app.call(c.command, c.args);
      EXPECT_FALSE(out.ok) << out.value_text();
      EXPECT_EQ(out.error, input.refusal);
    }
  }
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
