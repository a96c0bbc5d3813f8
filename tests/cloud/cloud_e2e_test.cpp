// The three commands end to end through the command table, with real FFmpeg and fake services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/process.h"
#include "support/fake_http_server.h"
#include "support/test_app.h"

namespace lirvane {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpServer;
using test::Reply;
using testing::TempDir;
using testing::TestApp;

// Points the system temporary folder at a private folder for the test's lifetime.
struct PrivateTemp {
  // The private folder is removed when the test ends. entries() counts what was left in it, and
  // tests use that to check temporary files were cleaned up.
  TempDir dir;
  std::string previous;
  PrivateTemp() {
    if (const char* t = std::getenv("TMPDIR")) previous = t;
    setenv("TMPDIR", dir.path().c_str(), 1);
  }
  ~PrivateTemp() {
    // An empty saved value is treated as unset.
    if (previous.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", previous.c_str(), 1);
  }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator())); }
};

struct ServiceUrl {
  const char* name;
  // Points the named environment variable at a fake server's URL and unsets it on destruction. The
  // name is stored as a pointer, so it must outlive the object, as the string literals used here
  // do.
  ServiceUrl(const char* variable, const std::string& url) : name(variable) { setenv(variable, url.c_str(), 1); }
  ~ServiceUrl() { unsetenv(name); }
};

void make_media(const fs::path& out, const std::vector<std::string>& lavfi_args) {
  // Quiet logging and overwrite of the output, followed by the caller's lavfi generator inputs and
  // options.
  std::vector<std::string> args{"-v", "error", "-y"};
  args.insert(args.end(), lavfi_args.begin(), lavfi_args.end());
  args.push_back(out.string());
  auto run = run_collect("ffmpeg", args);
  ASSERT_TRUE(run && run->success()) << (run ? run->err : run.error());
}

// Sample rate, channel count and sample count from a FLAC stream's STREAMINFO block.
struct FlacInfo {
  unsigned rate = 0, channels = 0;
  unsigned long long samples = 0;
};
// STREAMINFO starts 8 bytes after "fLaC", after its 4-byte block header. The sample rate is 20
// bits (byte 10, byte 11, and the high nibble of byte 12), channels are 3 bits plus one, and the
// total sample count is 36 bits. Example: 16000 is 0x3E80, so byte 10 is 0x03, byte 11 is 0xE8 and
// byte 12's high nibble is 0. A multipart body is searched for its first marker.
FlacInfo flac_info(const std::string& bytes) {
  FlacInfo info;
  auto at = bytes.find("fLaC");
  // Byte 17 is the last one read, so 8 + 18 bytes must follow the marker, or all fields stay zero.
  if (at == std::string::npos || bytes.size() < at + 8 + 18) return info;
  auto b = [&](size_t i) { return static_cast<unsigned long long>(static_cast<unsigned char>(bytes[at + 8 + i])); };
  info.rate = static_cast<unsigned>((b(10) << 12) | (b(11) << 4) | (b(12) >> 4));
  info.channels = static_cast<unsigned>(((b(12) >> 1) & 7) + 1);
  info.samples = ((b(13) & 15) << 32) | (b(14) << 24) | (b(15) << 16) | (b(16) << 8) | b(17);
  return info;
}

// Returns the minutes recorded for the last day, or -1 when no usage file exists at all.
double usage_minutes(const TestApp& app, const fs::path& data) {
  std::ifstream in(data / "usage_history.json");
  if (!in) return -1;
  auto history = nlohmann::json::parse(in);
  return history["days"].back()["minutes_transcribed"].get<double>();
}

TEST(TranscribeCloud, ValidatesBeforeAnyChildProcessOrRequest) {
  TestApp app;
  PrivateTemp temp;
  FakeHttpServer server;
  ServiceUrl url("LIRVANE_OPENAI_URL", server.url());
  struct Case {
    std::string provider, key, error;
  };
  // The provider must match exactly, so a capitalised name or one with a leading space is
  // rejected, and the error quotes the provider as given. A key of only spaces counts as missing.
  const std::vector<Case> cases = {
      {"Deepgram", "", "Unknown transcription provider: Deepgram"},
      {" groq", "key", "Unknown transcription provider:  groq"},
      {"openai", "   ", "No OpenAI API key — add one in Settings"},
      {"groq", "", "No Groq API key — add one in Settings"},
  };
  for (const auto& c : cases) {
    auto out = app.call("transcribe_cloud", {{"videoPath", "/no/such/file.mp4"}, {"provider", c.provider}, {"apiKey", c.key},
                                             {"language", "en"}, {"model", "m"}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, c.error);
  }
  // A key containing CR/LF is refused as a request failure before any connection is made.
  auto injected = app.call("transcribe_cloud", {{"videoPath", "/no/such/file.mp4"}, {"provider", "openai"},
                                                {"apiKey", "sk\r\nX: 1"}, {"language", "en"}, {"model", "m"}});
  // rfind with position 0 is a starts-with check.
  EXPECT_EQ(injected.error.rfind("OpenAI request failed: ", 0), 0u) << injected.error;
  auto missing = app.call("transcribe_cloud", {{"videoPath", "/no/such/file.mp4"}, {"provider", "openai"},
                                               {"apiKey", "sk"}, {"language", "en"}, {"model", "m"}});
  // Validation passes, and the first real step, probing the missing file, fails. No request and no
  // temporary file may exist at that point.
  EXPECT_EQ(missing.error, "FFprobe failed");
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(temp.entries(), 0u);
}

TEST(TranscribeCloud, SendsDeepgramSixteenKilohertzMonoFlacAndCountsUsage) {
  TestApp app;
  TempDir media;
  const fs::path clip = media.path() / "clip.mp4";
  make_media(clip, {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-f", "lavfi", "-i",
                    "color=c=blue:s=64x36:d=2", "-ac", "2", "-shortest"});
  PrivateTemp temp;
  FakeHttpServer server;
  server.route("/v1/listen", Reply::json(200, R"({"results":{"channels":[{"alternatives":[{"words":[
      {"word":"hello","punctuated_word":"Hello","start":0.1,"end":0.5,"confidence":0.9}]}]}]}})"));
  ServiceUrl url("LIRVANE_DEEPGRAM_URL", server.url());

  // The key's surrounding spaces are trimmed, giving "Token dg". Language "auto" becomes
  // detect_language=true, and each keyterm becomes its own query parameter.
  auto out = app.call("transcribe_cloud", {{"videoPath", clip.string()}, {"provider", "deepgram"}, {"apiKey", " dg "},
                                           {"language", "auto"}, {"model", "nova-3"}, {"prompt", nullptr},
                                           {"keyterms", {"Lirvane"}}, {"fillerWords", true}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value_text(), R"([{"text":"Hello","start":0.1,"end":0.5,"confidence":0.9}])");
  ASSERT_EQ(server.request_count(), 1u);
  auto sent = server.requests()[0];
  EXPECT_EQ(sent.header("authorization"), "Token dg");
  EXPECT_EQ(sent.query, "model=nova-3&smart_format=true&filler_words=true&detect_language=true&keyterm=Lirvane");
  auto info = flac_info(sent.body);
  EXPECT_EQ(info.rate, 16000u);
  EXPECT_EQ(info.channels, 1u);
  // A 2 s stereo 44.1 kHz source must arrive as 16 kHz mono, which is 2 × 16000 = 32000 samples,
  // with some slack for encoder length.
  EXPECT_NEAR(static_cast<double>(info.samples), 32000.0, 400.0);
  EXPECT_NEAR(usage_minutes(app, app.handle().data_dir), 2.0 / 60.0, 0.01);
  EXPECT_EQ(temp.entries(), 0u) << "the extracted FLAC file is removed";
}

TEST(TranscribeCloud, ReportsAFileWithoutSoundAndLeavesNothingBehind) {
  TestApp app;
  TempDir media;
  const fs::path silent = media.path() / "silent.mp4";
  // A video with no audio stream makes extraction fail before any request, and no usage file is
  // written.
  make_media(silent, {"-f", "lavfi", "-i", "color=c=red:s=64x36:d=1"});
  PrivateTemp temp;
  FakeHttpServer server;
  ServiceUrl url("LIRVANE_GROQ_URL", server.url());
  auto out = app.call("transcribe_cloud", {{"videoPath", silent.string()}, {"provider", "groq"}, {"apiKey", "k"},
                                           {"language", "en"}, {"model", "whisper-large-v3"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error.rfind("Audio extraction failed: ", 0), 0u) << out.error;
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(temp.entries(), 0u);
  EXPECT_LT(usage_minutes(app, app.handle().data_dir), 0) << "no usage recorded for a failure";
}

TEST(TranscribeCloud, ChunksALargeFileForOpenAi) {
  TestApp app;
  TempDir media;
  const fs::path noise = media.path() / "noise.flac";
  // White noise hardly compresses, so 1000 s of it passes the chunking threshold.
  make_media(noise, {"-f", "lavfi", "-i", "anoisesrc=color=white:sample_rate=16000:amplitude=0.8:duration=1000", "-ac", "1"});
  PrivateTemp temp;
  int chunk = 0;
  // The handler runs once per request. Chunk k answers with a word at 10 + 10k seconds, and chunk
  // is incremented after at is computed, so the first word is "w1" at 10.
  FakeHttpServer server([&](const test::RecordedRequest&) {
    const double at = 10.0 + 10.0 * chunk++;
    return Reply::json(200, R"({"words":[{"word":"w)" + std::to_string(chunk) + R"(","start":)" + std::to_string(at) +
                                    R"(,"end":)" + std::to_string(at + 1) + "}]}");
  });
  ServiceUrl url("LIRVANE_OPENAI_URL", server.url());
  auto out = app.call("transcribe_cloud", {{"videoPath", noise.string()}, {"provider", "openai"}, {"apiKey", "sk"},
                                           {"language", "auto"}, {"model", "whisper-1"}, {"prompt", "  "}});
  ASSERT_TRUE(out.ok) << out.error;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  // 1000 s of audio is split into 300 s pieces that start 290 s apart, at 0, 290, 580 and 870, so
  // the last piece runs 870 to 1000, which is 130 s.
  const double expected[] = {300, 300, 300, 130};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i].path, "/v1/audio/transcriptions");
    EXPECT_EQ(requests[i].body.find("name=\"language\""), std::string::npos);
    EXPECT_EQ(requests[i].body.find("name=\"prompt\""), std::string::npos);
    EXPECT_NEAR(static_cast<double>(flac_info(requests[i].body).samples) / 16000.0, expected[i], 0.1) << i;
  }
  // Each chunk's word lies beyond the previous one, shifted by the chunk's start.
  ASSERT_EQ(out.value.size(), 4u);
  // Chunk 1 starts at 290 and its word lies 20 s in; chunk 3 starts at 870 and its word lies 40 s
  // in.
  EXPECT_DOUBLE_EQ(out.value[1]["start"].get<double>(), 290.0 + 20.0);
  EXPECT_DOUBLE_EQ(out.value[3]["start"].get<double>(), 870.0 + 40.0);
  EXPECT_EQ(temp.entries(), 0u) << "the extracted file and every chunk are removed";
}

TEST(TranslateWords, TranslatesInBatchesWithProgressBeforeEach) {
  TestApp app;
  FakeHttpServer server;
  std::vector<std::string> words_per_sentence;
  nlohmann::json words = nlohmann::json::array();
  std::string segmented;
  // 23 two-word sentences make 46 words, and the answer to the segmentation request is those
  // sentences one per line.
  for (int s = 0; s < 23; ++s) {
    const std::string a = "a" + std::to_string(s), b = "b" + std::to_string(s);
    words.push_back({{"text", a}, {"start", s * 2.0}, {"end", s * 2.0 + 0.8}, {"confidence", 0.9}, {"hero", true}});
    words.push_back({{"text", b}, {"start", s * 2.0 + 1.0}, {"end", s * 2.0 + 1.8}, {"confidence", 0.9}});
    segmented += a + " " + b + ".\n";
  }
  std::vector<size_t> events_seen;
  FakeHttpServer chat([&](const test::RecordedRequest& request) {
    // Records how many progress events existed when each request arrived.
    events_seen.push_back(app.events_named("translate-progress").size());
    auto body = nlohmann::json::parse(request.body);
    const std::string user = body["messages"].back()["content"];
    std::string answer;
    // A message without the translation instruction is the segmentation request. Otherwise one
    // "uno dos" line is returned for each numbered sentence in it, at most 10.
    if (user.find("Translate the following") == std::string::npos) {
      answer = segmented;
    } else {
      for (int n = 1; n <= 10 && user.find("\n" + std::to_string(n) + ". ") != std::string::npos; ++n)
        answer += std::to_string(n) + ". uno dos\n";
    }
    return Reply::json(200, nlohmann::json{{"choices", {{{"message", {{"content", answer}}}}}}}.dump());
  });
  ServiceUrl url("LIRVANE_GROQ_URL", chat.url());
  auto out = app.call("translate_words", {{"words", words},
                                          {"llm", {{"provider", "groq"}, {"apiKey", "k"}, {"model", "openai/gpt-oss-120b"}}},
                                          {"sourceLanguage", "en"},
                                          {"targetLanguage", "es"}});
  ASSERT_TRUE(out.ok) << out.error;
  // 23 sentences in batches of 10 give batches of 10, 10 and 3, so there are three progress events
  // and each one is emitted before its batch is sent.
  EXPECT_EQ(events_seen, (std::vector<size_t>{0, 1, 2, 3})) << "segmentation first, then each batch after its event";
  auto progress = app.events_named("translate-progress");
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(write_json(progress[0].payload), R"({"current":1,"total":3})");
  EXPECT_EQ(write_json(progress[2].payload), R"({"current":3,"total":3})");
  EXPECT_EQ(out.value["sentences"].size(), 23u);
  EXPECT_EQ(out.value["words"].size(), 46u);
  EXPECT_EQ(out.value["sentences"][22]["text"], "uno dos");
  // Sentence 22 starts at 22 × 2.0 = 44.0.
  EXPECT_DOUBLE_EQ(out.value["sentences"][22]["start"].get<double>(), 44.0);
  // The second translated word starts at 0.9, halfway through sentence 0's span of 0.0 to 1.8.
  EXPECT_DOUBLE_EQ(out.value["words"][1]["start"].get<double>(), 0.9);
  // Extra input fields such as "hero" are not carried into the output.
  EXPECT_FALSE(out.value["words"][0].contains("hero"));

  // An empty word list returns empty arrays without a request, even with an empty key.
  auto empty = app.call("translate_words", {{"words", nlohmann::json::array()},
                                            {"llm", {{"provider", "groq"}, {"apiKey", ""}, {"model", "m"}}},
                                            {"sourceLanguage", "en"},
                                            {"targetLanguage", "es"}});
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value_text(), R"({"words":[],"sentences":[]})");
}

TEST(TransliterateWords, ConvertsInBatchesOfSixty) {
  TestApp app;
  nlohmann::json words = nlohmann::json::array();
  for (int i = 0; i < 130; ++i) words.push_back({{"text", "w" + std::to_string(i)}, {"start", i}, {"end", i + 0.5}, {"confidence", 0.7}});
  FakeHttpServer chat([&](const test::RecordedRequest& request) {
    auto body = nlohmann::json::parse(request.body);
    const std::string user = body["messages"].back()["content"];
    std::string answer;
    // One "r" line is returned for each numbered "N. w" line in the request, at most 60.
    for (int n = 1; n <= 60 && user.find("\n" + std::to_string(n) + ". w") != std::string::npos; ++n)
      answer += std::to_string(n) + ". r\n";
    return Reply::json(200, nlohmann::json{{"choices", {{{"message", {{"content", answer}}}}}}}.dump());
  });
  ServiceUrl url("LIRVANE_GROQ_URL", chat.url());
  auto out = app.call("transliterate_words", {{"words", words},
                                              {"llm", {{"provider", "groq"}, {"apiKey", "k"}, {"model", "m"}}},
                                              {"language", "hi"}});
  ASSERT_TRUE(out.ok) << out.error;
  // 130 words in batches of 60 give batches of 60, 60 and 10, so there are three requests and
  // three progress events. Each word keeps its confidence while its text changes.
  EXPECT_EQ(out.value["converted"], 130);
  EXPECT_EQ(out.value["total"], 130);
  EXPECT_EQ(out.value["words"][129]["text"], "r");
  EXPECT_DOUBLE_EQ(out.value["words"][129]["confidence"].get<double>(), 0.7);
  auto progress = app.events_named("transliterate-progress");
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(write_json(progress[1].payload), R"({"current":2,"total":3})");
  EXPECT_EQ(chat.request_count(), 3u);
}

}  // namespace
}  // namespace lirvane
