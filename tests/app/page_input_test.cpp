// What a hostile page can send through the command channel and what it gets back: bodies
// nested past the JSON limit, paths holding a NUL character, numbers no real call carries.
// Every such call is answered with an error text and the application carries on.
#include <gtest/gtest.h>

#include <future>

#include "app/run.h"
#include "base/process.h"
#include "support/test_app.h"
#include "support/text_files.h"

namespace lirvane::app {
namespace {

namespace fs = std::filesystem;
using lirvane::testing::TestApp;

struct PageReply {
  bool ok = false;
  std::string text;
};

// Sends `body` as the page's bridge does and waits for the answer.
PageReply page_call(TestApp& app, const std::string& command, std::string body) {
  std::promise<PageReply> answer;
  auto got = answer.get_future();
  host::IpcRequest request;
  request.command = command;
  request.body = std::move(body);
  handle_page_call(app.services(), std::move(request),
                   [&answer](bool ok, std::string text) { answer.set_value({ok, std::move(text)}); });
  return got.get();
}

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(PageInput, BodiesNestedTooDeeplyAreRefusedAndTheNextCallAnswers) {
  TestApp app;
  struct C {
    const char* name;
    const char* command;
    std::string body;
    std::string error;  // empty: accepted
  } table[] = {
      {"the crashing body: meta 100,000 arrays deep", "write_project",
       R"({"id":"p1","data":{},"meta":)" + nested(100000) + "}",
       "The arguments of command write_project are nested more than 256 levels deep."},
      {"one level past the limit", "write_project", R"({"id":"p1","data":{},"meta":)" + nested(256) + "}",
       "The arguments of command write_project are nested more than 256 levels deep."},
      {"at the limit", "write_project", R"({"id":"p1","data":{},"meta":)" + nested(255) + "}", ""},
      {"a desktop command", "plugin:fs|exists", R"({"path":)" + nested(100000) + "}",
       "The arguments of command plugin:fs|exists are nested more than 256 levels deep."},
      {"a command that does not exist", "no_such_command", nested(100000),
       "The arguments of command no_such_command are nested more than 256 levels deep."},
      {"text that is not JSON", "write_project", "{\"id\":", "The arguments of command write_project are not valid JSON."},
  };
  for (const C& c : table) {
    SCOPED_TRACE(c.name);
    PageReply reply = page_call(app, c.command, c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(reply.ok) << reply.text;
    } else {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.text, write_json(json(c.error)));
    }
    PageReply next = page_call(app, "get_usage_reporting", "{}");
    EXPECT_TRUE(next.ok) << next.text;
  }
}

// Every command that takes a file path, with a path that holds a NUL character.
TEST(PageInput, APathHoldingANulIsRefusedByEveryCommand) {
  TestApp app;
  // A real clip, so the part before the NUL names a file that could be probed.
  const fs::path clip = app.root() / "clip.mp4";
  auto made = run_collect("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=s=64x48:r=10:d=1", "-pix_fmt", "yuv420p", clip.string()});
  ASSERT_TRUE(made.ok() && made->success());
  const std::string bad = clip.string() + std::string("\0/../../etc/passwd", 18);
  const json cleanup = {{"enhance", true}, {"strength", "light"}, {"bleep", false}};
  struct C {
    const char* command;
    const char* key;
    json args;
  } table[] = {
      {"get_video_info", "path", {{"path", bad}}},
      {"get_video_filmstrip", "path", {{"path", bad}, {"count", 8}}},
      {"get_audio_waveform", "path", {{"path", bad}, {"buckets", 100}}},
      {"detect_speech", "path", {{"path", bad}}},
      {"enhance_audio", "path", {{"path", bad}, {"cleanup", cleanup}}},
      {"transcribe_whisper", "videoPath", {{"videoPath", bad}, {"model", "tiny"}, {"language", "en"}, {"translate", false}}},
      {"transcribe_cloud", "videoPath",
       {{"videoPath", bad}, {"provider", "groq"}, {"apiKey", "k"}, {"language", "en"}, {"model", "m"}}},
      {"capture_project_thumbnail", "videoPath", {{"id", "p1"}, {"videoPath", bad}, {"timeSeconds", 0}}},
      {"export_stream_start", "videoPath", {{"videoPath", bad}, {"outputPath", "/tmp/x.mp4"}, {"fps", 10}}},
      {"export_stream_start", "outputPath", {{"videoPath", clip.string()}, {"outputPath", bad}, {"fps", 10}}},
      {"export_stream_start", "audioFile",
       {{"videoPath", clip.string()}, {"outputPath", "/tmp/x.mp4"}, {"fps", 10}, {"audioFile", bad}}},
      {"reveal_export", "path", {{"path", bad}}},
      {"open_export", "path", {{"path", bad}}},
      {"import_font", "path", {{"path", bad}}},
  };
  for (const C& c : table) {
    SCOPED_TRACE(std::string(c.command) + " " + c.key);
    auto out = app.call(c.command, c.args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "invalid args `" + std::string(c.key) + "` for command `" + c.command +
                             "`: invalid value: string, expected a path without NUL characters");
  }
  // The same clip without the NUL is a clip.
  EXPECT_TRUE(app.call("get_video_info", {{"path", clip.string()}}).ok);
}

}  // namespace
}  // namespace lirvane::app
