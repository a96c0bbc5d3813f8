// Speech extraction of a 10-minute file against the same FFmpeg command writing to
// /dev/null (target: at most 1.1), and the peak extra memory against the sample bytes
// (target: at most 1.2).
#include <filesystem>

#include "bench_common.h"
#include "media/tools.h"

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("lirvane-bench-extract-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string audio = (dir / "talk.m4a").string();
  std::string ignored;
  if (bench::bare_run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "aevalsrc=0.4*sin(2*PI*(200+50*sin(t))*t)|0.3*sin(2*PI*330*t):s=44100:d=600", "-c:a", "aac",
                                 "-b:a", "96k", "-y", audio},
                      false, &ignored) != 0) {
    std::fprintf(stderr, "could not generate the recording\n");
    return 1;
  }
  const lirvane::media::Tools tools{"ffmpeg", "ffprobe"};
  std::vector<std::string> reference_args = lirvane::media::speech_audio_args(audio);
  reference_args.back() = "/dev/null";
  reference_args.insert(reference_args.end() - 1, "-y");

  // Memory first, on a quiet heap: the peak resident size while extracting, over the
  // resident size before, against the bytes of the samples returned.
  long long before = bench::status_bytes("VmRSS");
  bench::reset_peak_rss();
  size_t sample_bytes = 0;
  long long peak_extra = 0;
  {
    auto samples = lirvane::media::extract_speech_audio(audio, tools);
    if (!samples.ok()) {
      std::fprintf(stderr, "extraction failed: %s\n", samples.error().c_str());
      return 1;
    }
    sample_bytes = samples->size() * sizeof(float);
    peak_extra = bench::status_bytes("VmHWM") - before;
  }

  const int rounds = 7;
  std::vector<double> ours, bare;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto samples = lirvane::media::extract_speech_audio(audio, tools);
    ours.push_back(bench::seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    bench::bare_run("ffmpeg", reference_args, false, &ignored);
    bare.push_back(bench::seconds_since(t0));
  }
  fs::remove_all(dir);
  const double a = bench::median(ours), b = bench::median(bare);
  std::printf("extract_speech_audio median %.3f s, ffmpeg to /dev/null median %.3f s, ratio %.3f (target <= 1.1)\n", a, b,
              a / b);
  std::printf("samples %.1f MB, peak extra memory %.1f MB, ratio %.3f (target <= 1.2)\n", sample_bytes / 1e6,
              peak_extra / 1e6, static_cast<double>(peak_extra) / static_cast<double>(sample_bytes));
  return 0;
}
