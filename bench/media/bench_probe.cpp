// get_video_info against a bare FFprobe run with the same arguments (target: at most 1.1).
#include <filesystem>

#include "bench_common.h"
#include "media/probe.h"

int main() {
  namespace fs = std::filesystem;
  // The process id keeps runs at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("lirvane-bench-probe-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string clip = (dir / "clip.mp4").string();
  std::string ignored;
  // A 10-second 720p clip with video and audio streams, so the probe has both to report.
  if (bench::bare_run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30",
                                 "-f", "lavfi", "-i", "sine=duration=10", "-t", "10", "-c:v", "mpeg4", "-c:a", "aac", "-y", clip},
                      false, &ignored) != 0) {
    std::fprintf(stderr, "could not generate the clip\n");
    return 1;
  }
  const lirvane::media::Tools tools{"ffmpeg", "ffprobe"};
  // The reference runs ffprobe with the arguments probe_args builds for this clip.
  const auto args = lirvane::media::probe_args(clip);
  const int rounds = 40;
  std::vector<double> ours, bare;
  for (int i = 0; i < rounds; ++i) {
    // Alternate, so drift in the machine's load falls on both sides alike.
    auto t0 = std::chrono::steady_clock::now();
    auto info = lirvane::media::get_video_info(clip, tools);
    ours.push_back(bench::seconds_since(t0));
    if (!info.ok()) {
      std::fprintf(stderr, "probe failed: %s\n", info.error().c_str());
      return 1;
    }
    std::string out;
    t0 = std::chrono::steady_clock::now();
    // capture is true, so the reference also reads ffprobe's whole output, as a probe must; its
    // exit status is not checked.
    bench::bare_run("ffprobe", args, true, &out);
    bare.push_back(bench::seconds_since(t0));
  }
  fs::remove_all(dir);
  // Medians over 40 rounds keep a few slow runs from moving the ratio.
  const double a = bench::median(ours), b = bench::median(bare);
  std::printf("get_video_info median %.2f ms, bare ffprobe median %.2f ms, ratio %.3f (target <= 1.1)\n", a * 1e3,
              b * 1e3, a / b);
  return 0;
}
