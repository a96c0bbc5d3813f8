// The real engine end to end on the generated model and the speech recording, with and
// without the real voice-activity model. Also built with AddressSanitizer.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "vad/vad.h"
#include "whisper/engine.h"
#include "fixtures.h"

namespace lirvane::whisper {
namespace {

using whisper_test::kSileroModel;
using whisper_test::kSpeechWav;
using whisper_test::kTinyModel;

// Word times within [0, limit], ordered inside each word, confidences in [0, 1].
void expect_sane(const std::vector<Segment>& segments, double limit) {
  double previous_start = -1;
  for (const auto& s : segments) {
    EXPECT_GE(s.start, previous_start) << "segments in time order";
    previous_start = s.start;
    EXPECT_FALSE(s.text.empty());
    for (const auto& w : s.words) {
      EXPECT_FALSE(w.text.empty());
      EXPECT_GE(w.start, 0.0);
      EXPECT_LE(w.end, limit) << w.text;
      EXPECT_LE(w.start, w.end);
      EXPECT_GE(w.confidence, 0.0);
      EXPECT_LE(w.confidence, 1.0);
    }
  }
}

TEST(WhisperSmoke, TranscribesSpeechThroughTheVoiceDetectorAndTimeMap) {
  const auto samples = whisper_test::read_wav_pcm16(kSpeechWav);
  ASSERT_GT(samples.size(), 16000u * 10);
  const double duration = static_cast<double>(samples.size()) / 16000.0;
  auto with_vad = transcribe_with_whisper(kTinyModel.string(), samples, "en", false, std::nullopt,
                                          kSileroModel.string());
  ASSERT_TRUE(with_vad.ok()) << with_vad.error();
  // Mapped through the time map (or cut at a gap's end), no time lies past the recording.
  expect_sane(*with_vad, duration);
  // The generated model decodes the same three words in every window. The main pass sees the
  // speech-only signal, so its times come back through the time map and start where the
  // detector heard the first speech; the rest of the recording has no segment and holds speech,
  // so gap recovery decodes it again from the end of the first segment.
  const std::vector<std::string> script{"kaka0", "kaka0loka0", "mika0"};
  auto detected = vad::detect_segments(kSileroModel.string(), samples);
  ASSERT_TRUE(detected.ok() && !detected->empty());
  ASSERT_EQ(with_vad->size(), 2u);
  const Segment& main = (*with_vad)[0];
  const Segment& recovered = (*with_vad)[1];
  EXPECT_EQ(main.text, "kaka0 kaka0loka0 mika0");
  EXPECT_NEAR(main.start, std::trunc(detected->front().t0) / 100.0, 0.011);
  EXPECT_GT(main.end, main.start);
  EXPECT_EQ(recovered.text, main.text);
  EXPECT_DOUBLE_EQ(recovered.start, main.end) << "the gap starts where the first segment ends";
  for (const Segment* s : {&main, &recovered}) {
    ASSERT_EQ(s->words.size(), script.size());
    for (size_t i = 0; i < script.size(); ++i) EXPECT_EQ(s->words[i].text, script[i]);
    EXPECT_GE(s->words.front().start, s->start);
    EXPECT_LE(s->words.back().end, s->end);
  }

  auto without = transcribe_with_whisper(kTinyModel.string(), samples, "auto", false, std::nullopt, std::nullopt);
  ASSERT_TRUE(without.ok()) << without.error();
  // The engine's own times stay inside its 30-second window.
  expect_sane(*without, 30.0);
  // Without detection: the engine's own times over the whole file, one window.
  ASSERT_EQ(without->size(), 1u);
  EXPECT_EQ((*without)[0].text, "kaka0 kaka0loka0 mika0");
  EXPECT_DOUBLE_EQ((*without)[0].start, 0.0);
  EXPECT_DOUBLE_EQ((*without)[0].end, 2.0);

  // A prompt shifts the decoder's positions off the planted script: still a clean run.
  auto prompted = transcribe_with_whisper(kTinyModel.string(), samples, "en", true, std::string("Glossary: Kennedy"),
                                          kSileroModel.string());
  ASSERT_TRUE(prompted.ok()) << prompted.error();
  expect_sane(*prompted, duration);
}

TEST(WhisperSmoke, FailuresBeforeAndAfterLoading) {
  const std::vector<float> none;
  const std::vector<float> second(16000, 0.0f);
  struct Case {
    const char* name;
    std::string model;
    const std::vector<float>* samples;
    std::string language;
    std::string error;
  } cases[] = {
      {"empty samples", kTinyModel.string(), &none, "en", "Transcription failed: Input sample buffer was empty."},
      {"unknown language", kTinyModel.string(), &second, "Auto", "Unknown language code: Auto"},
      {"missing model", "/nonexistent/ggml-x.bin", &second, "en",
       "Failed to load whisper model: Failed to create a new whisper context."},
      {"not a model", kSpeechWav.string(), &second, "en", "The model file is damaged; delete it and download it again."},
      {"model path not text", std::string("/tmp/\xff.bin"), &second, "en", "Model path contains invalid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = transcribe_with_whisper(c.model, *c.samples, c.language, false, std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace lirvane::whisper
