#pragma once
// Fixtures of the clean-up tests: generated media, a speech-enhancement runtime that only
// delays its input by the model's delay (so the output must equal the input), and decoding
// of the written FLAC files.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "enhance/denoise.h"
#include "enhance/enhance.h"
#include "media/tools.h"
#include "support/fake_http_server.h"
#include "support/test_app.h"

namespace lirvane::enhance::testing {

namespace fs = std::filesystem;

// Holds every process call until opened; lets a test keep a job inside its frame loop.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;

  void pass() {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  void wait_for_arrival() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting > 0; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// What the test runtime saw.
struct RuntimeLog {
  std::atomic<int> loads{0};
  std::atomic<int> instances{0};
  std::atomic<long> hops{0};
  std::mutex mutex;
  std::vector<dfnet::RuntimeParams> params;
  std::shared_ptr<Gate> gate;  // when set, every hop passes it
};

// A runtime whose instances output their input delayed by lookahead * hop + fft - hop samples.
inline DenoiseRuntime delay_runtime(std::shared_ptr<RuntimeLog> log, dfnet::FrameSizes sizes = {480, 960, 2}) {
  DenoiseRuntime rt;
  rt.load_model = [log](const fs::path& archive) -> Result<DenoiseRuntime::Model> {
    ++log->loads;
    if (!fs::exists(archive)) return fail("no archive at " + archive.string());
    return DenoiseRuntime::Model(std::make_shared<int>(1));
  };
  rt.create_instance = [log, sizes](const DenoiseRuntime::Model&,
                                    const dfnet::RuntimeParams& params) -> Result<DenoiseInstance> {
    ++log->instances;
    {
      std::lock_guard lock(log->mutex);
      log->params.push_back(params);
    }
    auto line = std::make_shared<std::deque<float>>(
        static_cast<std::size_t>(sizes.lookahead * sizes.hop_size + sizes.fft_size - sizes.hop_size), 0.f);
    DenoiseInstance inst;
    inst.sizes = sizes;
    inst.process = [log, line](std::span<const float> in, std::span<float> out) -> Result<void> {
      if (log->gate) log->gate->pass();
      ++log->hops;
      for (std::size_t i = 0; i < in.size(); ++i) {
        line->push_back(in[i]);
        out[i] = line->front();
        line->pop_front();
      }
      return {};
    };
    return inst;
  };
  return rt;
}

class EnhanceTest : public ::testing::Test {
 protected:
  fs::path dir() const { return app_.root() / "media"; }
  void SetUp() override { fs::create_directories(dir()); }

  // Runs the real FFmpeg to make `name` in the media folder.
  std::string generate(const std::string& name, std::vector<std::string> args) const {
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = (dir() / name).string();
    all.push_back(out);
    auto run = run_collect("ffmpeg", all);
    EXPECT_TRUE(run.ok() && run->success()) << (run.ok() ? run->err : run.error());
    return out;
  }
  // A sine tone of `seconds` with `channels` channels at `rate`.
  std::string tone(const std::string& name, double seconds, int channels, int rate = 48000) const {
    std::string layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1";
    return generate(name, {"-f", "lavfi", "-i",
                           "sine=f=440:r=" + std::to_string(rate) + ":d=" + std::to_string(seconds), "-af",
                           "volume=0.5,aformat=channel_layouts=" + layout, "-c:a", "pcm_f32le"});
  }

  std::string script(const std::string& name, const std::string& body) const {
    const fs::path p = dir() / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }

  // Decoded interleaved samples of a file, its channel count and rate from FFprobe.
  struct Decoded {
    std::vector<float> samples;
    int channels = 0;
    int rate = 0;
    std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  };
  static Decoded decode(const std::string& file, int rate = 0, int channels = 0) {
    Decoded d;
    auto probe = run_collect("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                         "stream=channels,sample_rate", "-of", "csv=p=0", file});
    EXPECT_TRUE(probe.ok() && probe->success());
    if (probe.ok()) std::sscanf(probe->out.c_str(), "%d,%d", &d.rate, &d.channels);
    if (probe.ok() && d.rate < d.channels) std::swap(d.rate, d.channels);  // column order
    if (channels) d.channels = channels;
    std::vector<std::string> args{"-v", "error", "-i", file};
    if (rate) args.insert(args.end(), {"-ar", std::to_string(rate)});
    if (channels) args.insert(args.end(), {"-ac", std::to_string(channels)});
    args.insert(args.end(), {"-f", "f32le", "-"});
    auto run = run_collect("ffmpeg", args);
    EXPECT_TRUE(run.ok() && run->success());
    if (run.ok()) d.samples = media::f32_samples(run->out);
    return d;
  }

  // Puts a stand-in archive in place, so the job finds the model without a download.
  void place_archive() {
    fs::create_directories(app_.handle().data_dir / "models");
    std::ofstream(app_.handle().data_dir / "models" / kModelArchiveName) << "stand-in";
  }

  EnhanceDeps deps() {
    EnhanceDeps d;
    d.tools = {"ffmpeg", "ffprobe"};
    d.runtime = delay_runtime(log_);
    d.model = {lirvane::test::unreachable_url("/model.tar.gz"), std::string(64, '0'), 1 << 20};
    return d;
  }

  Result<std::string> run(const std::string& path, const records::Cleanup& c,
                          std::optional<std::string> slot = std::nullopt) {
    return enhance_audio(app_.handle(), app_.services().enhancer, path, c, slot, deps());
  }

  std::vector<fs::path> cache_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(app_.handle().cache_dir / "enhanced", ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::size_t slot_count() {
    std::lock_guard lock(app_.services().enhancer.mutex);
    return app_.services().enhancer.slots.size();
  }

  lirvane::testing::TestApp app_;
  std::shared_ptr<RuntimeLog> log_ = std::make_shared<RuntimeLog>();
};

}  // namespace lirvane::enhance::testing
