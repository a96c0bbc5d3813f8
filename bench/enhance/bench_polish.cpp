// The writing polish pass (hum notches, voice boost, limiter, FLAC) over a 5-minute stereo
// recording against `ffmpeg -i SRC -f null -` in the same run. Prints the ratio of medians.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/process.h"
#include "enhance/polish.h"

namespace {

// v is a copy, so sorting leaves the caller's vector as it was; with the 3 rounds here this picks
// the second smallest time.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  using namespace lirvane;
  // The process id in the directory name keeps two runs at the same time from sharing files.
  const fs::path dir = fs::temp_directory_path() / ("lirvane-bench-polish-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string src = (dir / "talk.m4a").string();
  // The lavfi expression has one term per channel, split by "|", which gives a 300-second stereo
  // source to match the job's duration and channels.
  auto made = run_collect("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "aevalsrc=0.4*sin(2*PI*(200+50*sin(t))*t)|0.3*sin(2*PI*330*t):s=44100:d=300",
                                     "-c:a", "aac", "-b:a", "128k", "-y", src});
  // Fails both when ffmpeg could not be started and when it exited with an error.
  if (!made.ok() || !made->success()) {
    std::fprintf(stderr, "could not generate the recording\n");
    return 1;
  }

  enhance::PolishJob job;
  job.input = src;
  job.output = dir / "0000000000000001.flac";
  job.options.hum = records::Hum::hz50;
  job.options.boost = true;
  job.duration = 300;
  job.channels = 2;

  const int rounds = 3;
  std::vector<double> ours, bare;
  // Each round runs the polish pass and then the reference, so a change in machine load during the
  // run falls on both lists alike.
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto done = enhance::polish_audio(job);
    ours.push_back(seconds_since(t0));
    if (!done) {
      std::fprintf(stderr, "polish failed: %s\n", done.error().c_str());
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    // The reference only decodes the source and throws the samples away, so the ratio shows what
    // the polish pass costs on top of decoding.
    auto ref = run_collect("ffmpeg", {"-nostdin", "-v", "error", "-i", src, "-f", "null", "-"});
    bare.push_back(seconds_since(t0));
    if (!ref.ok() || !ref->success()) {
      std::fprintf(stderr, "reference run failed\n");
      return 1;
    }
  }
  // Reached only when every round succeeded; the early returns above leave the directory in place.
  fs::remove_all(dir);
  const double a = median(ours), b = median(bare);
  std::printf("polish writing pass median %.3f s, ffmpeg -i SRC -f null - median %.3f s, ratio %.3f\n", a, b, a / b);
  return 0;
}
