// The six commands through the real command table, as the interface calls them, with the
// progress events of a transcription.
#include <cstdlib>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "support/fake_http_server.h"
#include "support/test_app.h"
#include "usage/usage_history.h"

namespace lirvane::whisper {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

// Repositories pointed at an address where nothing answers, so no test reaches the network.
struct OfflineRepositories {
  // Points both repository variables at the same unreachable address and replaces any value
  // already set, because the third argument is 1. A command that needs a model missing from the
  // folder therefore cannot fetch it, as the first call in DetectSpeech shows.
  OfflineRepositories() {
    const std::string nowhere = test::unreachable_url();
    setenv("LIRVANE_VAD_REPOSITORY_URL", nowhere.c_str(), 1);
    setenv("LIRVANE_WHISPER_REPOSITORY_URL", nowhere.c_str(), 1);
  }
  // Removes both variables instead of restoring earlier values, so later tests in the same process
  // see them unset rather than as they were before.
  ~OfflineRepositories() {
    unsetenv("LIRVANE_VAD_REPOSITORY_URL");
    unsetenv("LIRVANE_WHISPER_REPOSITORY_URL");
  }
};

// The models folder sits under the application's data directory; install and the existence checks
// below all build their paths from this one function.
fs::path models(TestApp& app) { return app.handle().data_dir / "models"; }

// Creates the folder when it is missing and overwrites a file of the same name, so installing the
// same model twice into one TestApp does not throw.
void install(TestApp& app, const fs::path& from, const std::string& name) {
  fs::create_directories(models(app));
  fs::copy_file(from, models(app) / name, fs::copy_options::overwrite_existing);
}

TEST(WhisperCommands, TranscribeAnswersWordsAndCountsTheVideo) {
  OfflineRepositories offline;
  TestApp app;
  install(app, whisper_test::kTinyModel, "ggml-tiny.bin");
  install(app, whisper_test::kSileroModel, "ggml-silero-v6.2.0.bin");
  // "prompt" is passed as null here and left out entirely in the next test, and both calls
  // succeed.
  auto out = app.call("transcribe_whisper", {{"videoPath", whisper_test::kSpeechWav.string()},
                                             {"model", "tiny"},
                                             {"language", "en"},
                                             {"translate", false},
                                             {"prompt", nullptr}});
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_TRUE(out.value.is_array());
  // The key order is checked by walking the iterator, so a change in the order in which the word
  // object is built fails here even if every key is present.
  for (const auto& w : out.value) {
    ASSERT_EQ(w.size(), 4u);
    auto it = w.begin();
    EXPECT_EQ(it.key(), "text");
    EXPECT_EQ((++it).key(), "start");
    EXPECT_EQ((++it).key(), "end");
    EXPECT_EQ((++it).key(), "confidence");
    EXPECT_LE(w["start"].get<double>(), w["end"].get<double>());
    // 11.1 s bounds every word's end because the recording is about 11 seconds long, as the minute
    // check below also assumes; the extra 0.1 s is slack.
    EXPECT_LE(w["end"].get<double>(), 11.1);
  }
  // One successful call must create exactly one day record, counting one video and about 11/60
  // minutes; the 0.01 tolerance is 0.6 seconds.
  auto history = load_usage_history(app.handle());
  ASSERT_EQ(history.days.size(), 1u);
  EXPECT_EQ(history.days[0].videos_processed, 1u);
  EXPECT_NEAR(history.days[0].minutes_transcribed, 11.0 / 60.0, 0.01);
  // The page's progress bar: the file's path and the engine's percent, 0 first, never falling.
  auto progress = app.events_named("transcription-progress");
  // At least two events are needed so that both the opening 0 and a later positive percent can be
  // seen.
  ASSERT_GE(progress.size(), 2u);
  // Starting at -1 lets the first event pass the non-decreasing check whatever its value; that it
  // is exactly 0 is checked separately after the loop.
  int last = -1;
  for (const auto& event : progress) {
    const auto& e = event.payload;
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e.begin().key(), "videoPath");
    EXPECT_EQ(e["videoPath"], whisper_test::kSpeechWav.string());
    const int percent = e["percent"].get<int>();
    EXPECT_GE(percent, last);
    EXPECT_LE(percent, 100);
    last = percent;
  }
  EXPECT_EQ(progress.front().payload["percent"], 0);
  EXPECT_GT(last, 0);
}

// Only the tiny model is installed and the repository is unreachable, yet transcription succeeds
// and no voice model file is left in the folder.
TEST(WhisperCommands, TranscribeWithoutAVoiceModelStillRuns) {
  OfflineRepositories offline;
  TestApp app;
  install(app, whisper_test::kTinyModel, "ggml-tiny.bin");
  auto out = app.call("transcribe_whisper", {{"videoPath", whisper_test::kSpeechWav.string()},
                                             {"model", "tiny"},
                                             {"language", "auto"},
                                             {"translate", false}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.value.is_array());
  EXPECT_FALSE(fs::exists(models(app) / "ggml-silero-v6.2.0.bin"));
}

// Each case fails for one reason only: "base" was never installed, "Auto" differs from "auto" only
// in case, and "translate" is absent.
TEST(WhisperCommands, TranscribeFailures) {
  OfflineRepositories offline;
  TestApp app;
  install(app, whisper_test::kTinyModel, "ggml-tiny.bin");
  const std::string wav = whisper_test::kSpeechWav.string();
  struct Case {
    const char* name;
    json args;
    std::string error;
  } cases[] = {
      {"missing model file", {{"videoPath", wav}, {"model", "base"}, {"language", "en"}, {"translate", false}},
       "Model base not found. Please download it first."},
      {"unknown language", {{"videoPath", wav}, {"model", "tiny"}, {"language", "Auto"}, {"translate", false}},
       "Unknown language code: Auto"},
      {"missing argument", {{"videoPath", wav}, {"model", "tiny"}, {"language", "en"}},
       "missing required key translate"},
  };
  for (const auto& c : cases) {
    auto out = app.call("transcribe_whisper", c.args);
    ASSERT_FALSE(out.ok) << c.name;
    // The dispatcher words argument errors; the command's own texts are exact.
    EXPECT_TRUE(out.error == c.error || out.error.ends_with(": command transcribe_whisper " + c.error)) << c.name << ": " << out.error;
  }
  // Failed calls leave the usage history empty, so usage is written only after a transcription
  // succeeds.
  EXPECT_EQ(load_usage_history(app.handle()).days.size(), 0u) << "nothing recorded for failed calls";
}

TEST(WhisperCommands, DetectSpeech) {
  OfflineRepositories offline;
  TestApp app;
  // Unreachable repository: the exact text, before the file is read (it does not exist).
  auto none = app.call("detect_speech", {{"path", "/nonexistent/video.mp4"}});
  ASSERT_FALSE(none.ok);
  EXPECT_EQ(none.error, "The voice detector could not be downloaded. Check your connection and try again.");

  install(app, whisper_test::kSileroModel, "ggml-silero-v6.2.0.bin");
  auto ranges = app.call("detect_speech", {{"path", whisper_test::kSpeechWav.string()}});
  ASSERT_TRUE(ranges.ok) << ranges.error;
  // Needs at least three ranges, each a [start, end] pair with start < end, starting no earlier
  // than the previous end, and the last ending within the 11.1 s bound.
  ASSERT_GE(ranges.value.size(), 3u);
  double previous = 0;
  for (const auto& r : ranges.value) {
    ASSERT_EQ(r.size(), 2u);
    EXPECT_GE(r[0].get<double>(), previous);
    EXPECT_LT(r[0].get<double>(), r[1].get<double>());
    previous = r[1].get<double>();
  }
  EXPECT_LE(previous, 11.1);
}

TEST(WhisperCommands, CatalogueRows) {
  OfflineRepositories offline;
  TestApp app;
  auto rows = app.call("get_installed_models");
  ASSERT_TRUE(rows.ok) << rows.error;
  ASSERT_EQ(rows.value.size(), 6u);
  // The expected download_url is built from the variable OfflineRepositories set, so the row's
  // address follows the environment rather than a fixed host.
  const std::string repository = std::getenv("LIRVANE_WHISPER_REPOSITORY_URL");
  const std::string first = R"j({"name":"tiny","display_name":"Tiny (~75 MB)","size_mb":75,)j"
                            R"j("is_installed":false,"file_size_bytes":null,"download_url":")j" +
                            repository + R"j(/resolve/main/ggml-tiny.bin"})j";
  // The first row is compared as serialized text, which fixes the member order and the null file
  // size of a model that is not installed.
  EXPECT_EQ(write_json(rows.value[0]), first);
  auto dir = app.call("get_models_directory");
  ASSERT_TRUE(dir.ok);
  EXPECT_EQ(dir.value, models(app).string());
  // Deletion and download are only checked for refusals here, so neither reaches the network: tiny
  // is not installed and "huge" is not in the catalogue.
  auto del = app.call("delete_whisper_model", {{"modelName", "tiny"}});
  EXPECT_EQ(del.error, "Model tiny is not installed");
  auto down = app.call("download_whisper_model", {{"modelName", "huge"}});
  EXPECT_EQ(down.error, "Unknown model: huge");
}

}  // namespace
}  // namespace lirvane::whisper
