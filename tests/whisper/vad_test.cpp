/*
 * Tests for the voice-activity side: the time map between the speech-only timeline and the file,
 * the speech-only signal built to match it, conversion of detected centisecond segments into
 * sample spans, detection on the real recording, and the detector model download. Detected
 * segments are in centiseconds and samples run at 16000 per second, so one centisecond is 160
 * samples. Download tests point the repository at a local fake HTTP server through an environment
 * variable and capture log records; destructors undo both when each test ends.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/log.h"
#include "fixtures.h"
#include "support/fake_http_server.h"
#include "vad/vad.h"

namespace lirvane::vad {
namespace {

namespace fs = std::filesystem;
using test::FakeHttpServer;
using test::Reply;
using whisper_test::Scratch;

// Collects log records for the length of a test.
struct LogCapture {
  // Level and message of each captured record; the target is used only for filtering.
  std::vector<std::pair<log::Level, std::string>> records;
  LogCapture() {
    log::set_sink([this](log::Level level, std::string_view target, std::string_view message) {
      // Only these two targets are kept, so logging from other parts cannot satisfy or disturb
      // has().
      if (target == "lirvane::vad" || target == "lirvane::whisper") records.emplace_back(level, std::string(message));
    });
  }
  // Removing the sink on destruction keeps later logging from reaching a destroyed capture.
  ~LogCapture() { log::set_sink(nullptr); }
  bool has(log::Level level, std::string_view text) const {
    for (const auto& [l, m] : records)
      if (l == level && m == text) return true;
    return false;
  }
};

// Points the repository address at a test server for the length of a test.
struct RepositoryAt {
  // The third argument 1 overwrites any value already set, and the destructor removes it so later
  // tests see the default repository.
  explicit RepositoryAt(const std::string& url) { setenv("LIRVANE_VAD_REPOSITORY_URL", url.c_str(), 1); }
  ~RepositoryAt() { unsetenv("LIRVANE_VAD_REPOSITORY_URL"); }
};

// Two detected segments at 1-2 s and 5-6 s, in centiseconds; 160000 samples are ten seconds at
// 16000 per second.
const std::vector<DetectedSegment> kWorkedExample{{100, 200}, {500, 600}};
constexpr std::int64_t kTenSeconds = 160000;

TEST(VadMap, WorkedExample) {
  auto map = build_vad_map(kWorkedExample, kTenSeconds);
  ASSERT_TRUE(map);
  // Each span but the last runs 10 cs longer and is followed by 10 cs of silence, so speech 0-110
  // covers file 100-200, with points every 20 cs scaled by 100/110 and truncated (20 → 118.18 →
  // 118); speech 120-220 then covers 500-600.
  const VadMap expected{{0, 100}, {20, 118}, {40, 136}, {60, 154}, {80, 172}, {110, 200}, {120, 500}, {220, 600}};
  EXPECT_EQ(*map, expected);
}

TEST(VadMap, LookUps) {
  const VadMap map = *build_vad_map(kWorkedExample, kTenSeconds);
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {-5, 100}, {0, 100}, {50, 145}, {110, 200}, {115, 350}, {120, 500}, {170, 550}, {230, 600}, {220, 600}, {10, 109},
  };
  // Lookups interpolate between neighbouring points and clamp outside them: 50 gives 145 and 10
  // gives 109, 115 halfway across the silence gives 350, and -5 or 230 give the first or last file
  // time; an empty map returns the time unchanged.
  for (auto [t, file] : cases) EXPECT_EQ(map_vad_time(map, t), file) << t;
  EXPECT_EQ(map_vad_time({}, 1234), 1234);
}

TEST(VadMap, IntermediatePointsOnlyInsideLongSpans) {
  // One (last) segment, so its length on the speech-only timeline is its own length.
  struct Case {
    float t0, t1;
    std::vector<std::int64_t> speech_times;
  } cases[] = {
      {0, 100, {0, 100}},
      {0, 101, {0, 20, 40, 60, 80, 101}},
      {0, 120, {0, 20, 40, 60, 80, 100, 120}},
  };
  // A span of exactly 100 cs gets no inner points, while 101 cs already gets them every 20 cs,
  // with the end kept as its own point.
  for (const auto& c : cases) {
    std::vector<DetectedSegment> one{{c.t0, c.t1}};
    auto map = build_vad_map(one, kTenSeconds);
    ASSERT_TRUE(map);
    std::vector<std::int64_t> got;
    for (const auto& p : *map) got.push_back(p.speech_cs);
    EXPECT_EQ(got, c.speech_times) << c.t1;
  }
}

TEST(VadMap, EdgeSegments) {
  // No segments give no map at all.
  EXPECT_FALSE(build_vad_map({}, kTenSeconds));
  // A segment beginning at or after the last sample starts at sample N - 1.
  std::vector<DetectedSegment> late{{1000, 1100}};
  auto map = build_vad_map(late, kTenSeconds);
  ASSERT_TRUE(map);
  // A one-sample span rounds to 0 cs: both its points share time 0 and the first stays.
  EXPECT_EQ(*map, (VadMap{{0, 1000}}));
  // A span that ends before it starts adds nothing, but still counts as "not the last".
  std::vector<DetectedSegment> skipped{{300, 200}, {500, 600}};
  auto m2 = build_vad_map(skipped, kTenSeconds);
  ASSERT_TRUE(m2);
  // The backward first span contributes no points, so speech time 0 maps straight to the second
  // span's start at 500 cs.
  EXPECT_EQ(m2->front(), (VadPoint{0, 500}));
}

TEST(VadMap, SpeechOnlySignalFollowsTheSameLayout) {
  std::vector<float> samples(kTenSeconds);
  // Each sample holds its own index, so output values show which input samples were copied.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  const auto speech = speech_only_samples(kWorkedExample, samples);
  // 17600 samples of the first span (extended), 1600 of silence, 16000 of the last span.
  ASSERT_EQ(speech.size(), 17600u + 1600u + 16000u);
  // The first span starts at sample 16000 (100 cs × 160) and, extended by 1600 samples, runs to
  // 33599; 1600 zero samples follow, then the last span from 80000 to 95999 without extension.
  EXPECT_EQ(speech[0], 16000.0f);
  EXPECT_EQ(speech[17599], 33599.0f);
  EXPECT_EQ(speech[17600], 0.0f);
  EXPECT_EQ(speech[19199], 0.0f);
  EXPECT_EQ(speech[19200], 80000.0f);
  EXPECT_EQ(speech.back(), 95999.0f);
  // The map's speech-only end of the first span matches the signal: 17600 samples = 110 cs.
  EXPECT_EQ(samples_to_centiseconds(17600), 110);
  // An empty input signal gives an empty result even with segments present.
  EXPECT_TRUE(speech_only_samples(kWorkedExample, std::vector<float>{}).empty());
}

TEST(VadSpans, FromDetectedCentiseconds) {
  struct Case {
    const char* name;
    std::vector<DetectedSegment> in;
    std::uint64_t n;
    std::vector<SpeechSpan> out;
  } cases[] = {
      {"plain", {{100, 200}}, 160000, {{16000, 32000}}},
      {"fractions of a centisecond", {{0.25f, 100.5f}}, 160000, {{40, 16080}}},
      {"negative times count as 0", {{-50, 10}}, 160000, {{0, 1600}}},
      {"end cut at the last sample", {{900, 1200}}, 160000, {{144000, 160000}}},
      {"start at or after the end dropped", {{1000, 1100}}, 160000, {}},
      {"empty span dropped", {{300, 300}}, 160000, {}},
  };
  // Centiseconds become samples times 160, so 0.25 → 40 and 100.5 → 16080; negative times clamp to
  // 0 and ends clamp to n, and spans left empty or starting at n or later are dropped.
  for (const auto& c : cases) EXPECT_EQ(spans_from_segments(c.in, c.n), c.out) << c.name;
}

TEST(VadDetect, FindsThePhrasesOfTheRecording) {
  // Detection runs on a copy of the model in a scratch directory under its expected file name.
  Scratch dir;
  fs::copy_file(whisper_test::kSileroModel, dir.path() / kModelFileName);
  const auto samples = whisper_test::read_wav_pcm16(whisper_test::kSpeechWav);
  auto spans = detect_speech_segments((dir.path() / kModelFileName).string(), samples);
  ASSERT_TRUE(spans.ok()) << spans.error();
  // The address has several phrases separated by pauses.
  ASSERT_GE(spans->size(), 3u);
  std::uint64_t speech = 0, previous_end = 0;
  for (const auto& s : *spans) {
    EXPECT_LT(s.start, s.end);
    EXPECT_GE(s.start, previous_end) << "in time order, not overlapping";
    EXPECT_LE(s.end, samples.size());
    previous_end = s.end;
    speech += s.end - s.start;
  }
  // Most of the recording is speech, but not all of it.
  EXPECT_GT(speech, samples.size() / 2);
  EXPECT_LT(speech, samples.size());
  // The first word starts after a short lead-in, well inside the first two seconds.
  EXPECT_LT(spans->front().start, 2u * 16000);

  // The time map of the same detection: the start of every span maps to its file time.
  auto segments = detect_segments((dir.path() / kModelFileName).string(), samples);
  ASSERT_TRUE(segments.ok());
  // The map comes from the same detection, so its endpoints must equal the first start and last
  // end truncated to whole centiseconds.
  auto map = build_vad_map(*segments, static_cast<std::int64_t>(samples.size()));
  ASSERT_TRUE(map);
  EXPECT_EQ(map_vad_time(*map, 0), static_cast<std::int64_t>(segments->front().t0));
  EXPECT_EQ(map_vad_time(*map, 1'000'000), static_cast<std::int64_t>(segments->back().t1));
  std::int64_t previous = -1;
  for (const auto& p : *map) {
    // Speech times rise strictly, and because the speech-only timeline leaves out the pauses, it
    // never exceeds the file time.
    EXPECT_GT(p.speech_cs, previous);
    previous = p.speech_cs;
    EXPECT_GE(p.file_cs, p.speech_cs) << "speech-only time never runs ahead of the file";
  }
  const auto speech_only = speech_only_samples(*segments, samples);
  // The speech-only signal grows by at most 1600 samples of extension per segment, and its length
  // in centiseconds agrees with the map's last speech time to within one.
  EXPECT_LT(speech_only.size(), samples.size() + segments->size() * 1600);
  EXPECT_NEAR(static_cast<double>(samples_to_centiseconds(static_cast<std::int64_t>(speech_only.size()))),
              static_cast<double>(map->back().speech_cs), 1.0);
}

TEST(VadDetect, Failures) {
  const std::vector<float> second(16000, 0.0f);
  // With no samples the result is an empty success, although the model path does not exist.
  EXPECT_TRUE(detect_speech_segments("/nonexistent.bin", {})->empty()) << "no samples: model never loaded";
  auto bad_path = detect_speech_segments(std::string("/tmp/\xff"), second);
  ASSERT_FALSE(bad_path.ok());
  EXPECT_EQ(bad_path.error(), "VAD model path contains invalid UTF-8");
  auto missing = detect_speech_segments("/nonexistent/model.bin", second);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("Failed to load VAD model: ")) << missing.error();
}

TEST(VadModel, DownloadOutcomes) {
  const std::string model_bytes = whisper_test::slurp(whisper_test::kSileroModel);
  const std::string path = "/resolve/main/ggml-silero-v6.2.0.bin";
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    std::string log;  // warning text after the common prefix, or empty
  } cases[] = {
      {"real model", [&] { Reply r; r.body = model_bytes; return r; }(), true, ""},
      {"chunked real model", [&] { Reply r; r.body = model_bytes; r.framing = Reply::Framing::Chunked; r.chunk_size = 700; return r; }(), true, ""},
      {"404", Reply::text(404, "missing"), false, "VAD model download failed: HTTP status client error (404 Not Found) for url (URL)"},
      {"500", Reply::text(500, "broken"), false, "VAD model download failed: HTTP status server error (500 Internal Server Error) for url (URL)"},
      {"not a model", Reply::text(200, "<html>login</html>"), false, "VAD model download failed: the answer is not a ggml model file"},
      {"cut", [&] { Reply r; r.body = model_bytes; r.close_after = 100; return r; }(), false, "VAD model download interrupted: error reading response body for url (URL)"},
      // Without an announced length a closed connection looks like the end of the body.
      {"no length, closed halfway",
       [&] { Reply r; r.body = model_bytes; r.framing = Reply::Framing::CloseDelimited; r.close_after = model_bytes.size() / 2; return r; }(),
       false, "VAD model download failed: the downloaded file is damaged: the file ends inside the data of tensor '_model.decoder.rnn.weight_ih'"},
  };
  // Every case gets a fresh directory, server, repository address and log capture, and must make
  // exactly one request.
  for (auto& c : cases) {
    Scratch dir;
    FakeHttpServer server;
    server.route(path, c.reply);
    RepositoryAt at(server.url());
    LogCapture logs;
    auto got = ensure_vad_model(dir.path());
    EXPECT_EQ(got.has_value(), c.ok) << c.name;
    const fs::path model = dir.path() / kModelFileName;
    if (c.ok) {
      EXPECT_EQ(*got, model);
      EXPECT_EQ(whisper_test::slurp(model), model_bytes) << c.name;
      EXPECT_TRUE(logs.has(log::Level::info, "Downloaded VAD model to " + model.string())) << c.name;
      // A successful download leaves no .part file behind.
      EXPECT_FALSE(fs::exists(dir.path() / "ggml-silero-v6.2.0.bin.part"));
    } else {
      // After a failure no model file exists, so a damaged download is never kept under the final
      // name.
      EXPECT_FALSE(fs::exists(model)) << c.name;
      std::string text = c.log;
      // The expected warning holds the placeholder URL, replaced by the server address of the
      // model path so the text compares exactly.
      if (auto at_url = text.find("URL"); at_url != std::string::npos) text.replace(at_url, 3, server.url(path));
      EXPECT_TRUE(logs.has(log::Level::warn, "VAD model unavailable, transcribing without VAD: " + text))
          << c.name << ": " << (logs.records.empty() ? "" : logs.records.back().second);
    }
    EXPECT_EQ(server.request_count(), 1u) << c.name;
  }
}

TEST(VadModel, PresentFileIsKeptUnlessDamaged) {
  const std::string path = "/resolve/main/ggml-silero-v6.2.0.bin";
  const std::string real = whisper_test::slurp(whisper_test::kSileroModel);
  FakeHttpServer server;
  Reply r;
  r.body = real;
  server.route(path, r);
  RepositoryAt at(server.url());
  Scratch dir;
  const fs::path model = dir.path() / kModelFileName;

  // A complete model already present is returned without any request.
  std::ofstream(model, std::ios::binary) << real;
  EXPECT_EQ(ensure_vad_model(dir.path()), model);
  EXPECT_EQ(server.request_count(), 0u);

  // Files that fail the check are downloaded again over: not a model, the magic alone, a cut copy.
  const std::string damaged[] = {"truncated", "lmgg-old", real.substr(0, real.size() - 10)};
  size_t requests = 0;
  for (const std::string& bytes : damaged) {
    // Each damaged file comes with a leftover .part file; the call must replace the model with a
    // fresh download, one request each.
    std::ofstream(model, std::ios::binary | std::ios::trunc) << bytes;
    std::ofstream(dir.path() / "ggml-silero-v6.2.0.bin.part", std::ios::binary) << "leftover from an earlier attempt";
    EXPECT_EQ(ensure_vad_model(dir.path()), model);
    EXPECT_EQ(server.request_count(), ++requests);
    EXPECT_TRUE(whisper_test::slurp(model) == real);
  }
}

TEST(VadModel, UnreachableRepositoryGivesNothing) {
  // Nothing answers at this address, so the request itself fails and ensure_vad_model returns an
  // empty value after a warning.
  RepositoryAt at(test::unreachable_url());
  Scratch dir;
  LogCapture logs;
  EXPECT_FALSE(ensure_vad_model(dir.path()));
  ASSERT_FALSE(logs.records.empty());
  EXPECT_TRUE(logs.records.back().second.starts_with(
      "VAD model unavailable, transcribing without VAD: VAD model download failed: error sending request for url ("));
}

}  // namespace
}  // namespace lirvane::vad
