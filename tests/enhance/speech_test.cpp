// Real speech through the whole chain: the recording in tests/fixtures mixed with noise
// and mains hum, cleaned by the command through the application's own table.
#include <cmath>
#include <fstream>

#include "dfnet/model_files.h"
#include "enhance_fixture.h"

namespace lirvane::enhance::testing {
namespace {

const fs::path kSpeech = dfnet::testing::speech_wav();

// Integrated loudness of a file by FFmpeg's ebur128 filter.
std::optional<double> integrated_loudness(const std::string& file) {
  // ebur128 prints its summary on stderr. The last "Integrated loudness:" block is used, and the
  // number after its "I:" is read.
  auto run = run_collect("ffmpeg", {"-nostdin", "-hide_banner", "-nostats", "-i", file, "-af", "ebur128",
                                    "-f", "null", "-"});
  if (!run.ok()) return std::nullopt;
  const std::string& log = run->err;
  const std::size_t summary = log.rfind("Integrated loudness:");
  if (summary == std::string::npos) return std::nullopt;
  const std::size_t i = log.find("I:", summary);
  if (i == std::string::npos) return std::nullopt;
  // strtod stops at the unit that follows the number.
  return std::strtod(log.c_str() + i + 2, nullptr);
}

class EnhanceSpeech : public EnhanceTest {
 protected:
  // The speech with pink noise and a 50 Hz hum underneath, quieter than the target.
  std::string noisy(const std::string& name, double seconds) {
    // Speech lowered to 0.3, pink noise at amplitude 0.02 with seed 3, and a 50 Hz sine at 0.05
    // are summed without amix normalization. duration=first keeps the speech's length, and -t cuts
    // it to the requested seconds.
    return generate(name, {"-i", kSpeech.string(), "-f", "lavfi", "-i",
                           "anoisesrc=color=pink:amplitude=0.02:r=16000:seed=3", "-f", "lavfi", "-i",
                           "sine=f=50:r=16000", "-filter_complex",
                           "[0:a]volume=0.3[s];[2:a]volume=0.05[h];[s][1:a][h]amix=inputs=3:duration=first:normalize=0",
                           "-t", std::to_string(seconds), "-c:a", "pcm_s16le"});
  }
};

TEST_F(EnhanceSpeech, HumBoostAndLoudnessReachTheTarget) {
  ASSERT_TRUE(fs::exists(kSpeech));
  const auto src = noisy("noisy.wav", 11);
  const auto before = integrated_loudness(src);
  ASSERT_TRUE(before.has_value());
  EXPECT_LT(*before, -20);  // far from the target before the clean-up
  auto out = app_.call("enhance_audio", {{"path", src},
                                         {"cleanup", {{"enhance", false}, {"strength", "light"}, {"hum", "50"},
                                                      {"boost", true}, {"loudness", true}}},
                                         {"slot", "transcribe"}});
  ASSERT_TRUE(out.ok) << out.error;
  const auto after = integrated_loudness(out.value.get<std::string>());
  ASSERT_TRUE(after.has_value());
  // -14 is the loudness target, and 1 LU either way is accepted.
  EXPECT_NEAR(*after, -14.0, 1.0);
  const auto events = app_.events_named("enhance-progress");
  ASSERT_FALSE(events.empty());
  // The last event closes the polish stage at 100 on the slot the call named.
  EXPECT_EQ(events.back().payload, (ordered_json{{"slot", "transcribe"}, {"stage", "polish"}, {"percent", 100}}));
}

TEST_F(EnhanceSpeech, RealVoiceModelDownloadedAndRunThroughTheCommand) {
  const fs::path archive = app_.root() / "served.tar.gz";
  // Builds the real model archive and serves it from a local server.
  dfnet::testing::write_targz(archive, dfnet::testing::real_archive_entries());
  std::ifstream in(archive, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  lirvane::test::FakeHttpServer server;
  server.route("/DeepFilterNet3_onnx.tar.gz", lirvane::test::Reply::text(200, bytes, "application/gzip"));
  // Points the application at the local server and at the served bytes' digest.
  setenv("LIRVANE_ENHANCE_MODEL_URL", server.url("/DeepFilterNet3_onnx.tar.gz").c_str(), 1);
  setenv("LIRVANE_ENHANCE_MODEL_SHA256", sha256_hex(bytes).c_str(), 1);

  const auto src = noisy("noisy.wav", 2);
  auto out = app_.call("enhance_audio", {{"path", src},
                                         {"cleanup", {{"enhance", true}, {"strength", "medium"}, {"hum", "off"},
                                                      {"boost", false}, {"loudness", false}}}});
  unsetenv("LIRVANE_ENHANCE_MODEL_URL");
  unsetenv("LIRVANE_ENHANCE_MODEL_SHA256");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_TRUE(fs::exists(app_.handle().data_dir / "models" / kModelArchiveName));
  const Decoded cleaned = decode(out.value.get<std::string>());
  EXPECT_EQ(cleaned.channels, 1);
  // Two seconds at 48 kHz is exactly 96,000 frames.
  EXPECT_EQ(cleaned.frames(), 96000u);
  double energy = 0;
  for (float v : cleaned.samples) energy += static_cast<double>(v) * v;
  EXPECT_GT(energy, 0);  // speech remains
  std::vector<std::string> stages;
  // Folds runs of events of one stage into a single entry, leaving the order of stages: download
  // first, then process, and no polish stage.
  for (const auto& e : app_.events_named("enhance-progress"))
    if (stages.empty() || stages.back() != e.payload["stage"]) stages.push_back(e.payload["stage"]);
  EXPECT_EQ(stages, (std::vector<std::string>{"download", "process"}));
}

}  // namespace
}  // namespace lirvane::enhance::testing
