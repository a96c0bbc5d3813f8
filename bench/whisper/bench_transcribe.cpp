// transcribe_with_whisper against a bare whisper_full_with_state run on the same model,
// samples and parameters, measured in one run. Prints the ratios.
#include <chrono>
#include <cstdio>
#include <vector>

#include <whisper.h>

#include "../../tests/whisper/fixtures.h"
#include "vad/vad.h"
#include "whisper/engine.h"

using namespace lirvane;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <typename F>
double best_of(int n, F f) {
  double best = 1e300;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, since(t0));
  }
  return best;
}

void no_log(ggml_log_level, const char*, void*) {}

}  // namespace

int main() {
  whisper_log_set(no_log, nullptr);
  const auto samples = whisper_test::read_wav_pcm16(whisper_test::kSpeechWav);
  const std::string model = whisper_test::kTinyModel.string();
  const std::string vad_model = whisper_test::kSileroModel.string();
  // The four measurements take turns in every round, so a busy machine slows them alike;
  // each keeps its best round.
  auto bare_run = [&] {
    // Reference: load, one state, the same parameters, one full run over all samples.
    whisper_context* ctx = whisper_init_from_file_with_params_no_state(model.c_str(), whisper::engine_context_params());
    whisper_state* state = whisper_init_state(ctx);
    whisper::FullParams params;
    whisper::build_full_params(params, "en", false, std::nullopt, whisper::engine_thread_count());
    whisper_full_with_state(ctx, state, params.native(), samples.data(), static_cast<int>(samples.size()));
    whisper_free_state(state);
    whisper_free(ctx);
  };
  double bare = 1e300, detection = 1e300, ours = 1e300, ours_vad = 1e300;
  for (int round = 0; round < 7; ++round) {
    bare = std::min(bare, best_of(1, bare_run));
    detection = std::min(detection, best_of(1, [&] { (void)vad::detect_segments(vad_model, samples); }));
    ours = std::min(ours, best_of(1, [&] {
      (void)whisper::transcribe_with_whisper(model, samples, "en", false, std::nullopt, std::nullopt);
    }));
    ours_vad = std::min(ours_vad, best_of(1, [&] {
      (void)whisper::transcribe_with_whisper(model, samples, "en", false, std::nullopt, vad_model);
    }));
  }
  std::printf("bare whisper_full_with_state: %.4f s, voice detection pass: %.4f s\n", bare, detection);
  std::printf("transcribe_with_whisper without voice model / bare: %.3f\n", ours / bare);
  std::printf("transcribe_with_whisper with voice model / (bare + one detection pass): %.3f"
              " (includes the speech-only decode and gap recovery passes)\n",
              ours_vad / (bare + detection));
  return 0;
}
