// Speed of the speech-enhancement runtime on the real model, one channel on one core:
// 1. real-time factor over 60 s of audio (processing time / audio time; target at most 0.1);
// 2. time of the three networks per hop against a plain matrix-vector loop doing the same number
//    of multiply-adds, measured in the same run (target at most 2).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "../../tests/dfnet/model_files.h"
#include "enhance/dfnet/dfnet.h"
#include "enhance/dfnet/network.h"

using namespace lirvane::dfnet;
using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int main() {
  testing::TempDir dir;
  auto archive = dir.path / "DeepFilterNet3_onnx.tar.gz";
  testing::write_targz(archive, testing::real_archive_entries());
  auto model = load_model(archive);
  if (!model) {
    std::fprintf(stderr, "cannot load the model: %s\n", model.error().c_str());
    return 1;
  }

  // 1. Real-time factor: speech-like bursts in white noise.
  RuntimeParams params;
  params.atten_lim_db = 100.f;
  auto inst = create_instance(*model, params);
  if (!inst) return 1;
  const FrameSizes fs = frame_sizes(**inst);
  const double audio_seconds = 60.0;
  const size_t hops = size_t(audio_seconds * 48000 / fs.hop_size);
  std::mt19937 gen(1);
  std::normal_distribution<float> noise(0.f, 0.02f);
  std::vector<float> in(size_t(fs.hop_size)), out(size_t(fs.hop_size));
  double busy = 0;
  size_t sample = 0;
  for (size_t h = 0; h < hops; ++h) {
    for (auto& v : in) {
      const float burst = (sample / 24000) % 2 ? 0.2f * std::sin(float(sample) * 0.03f) : 0.f;
      v = burst + noise(gen);
      ++sample;
    }
    auto t0 = Clock::now();
    auto r = process_hop(**inst, in, out);
    busy += seconds_since(t0);
    if (!r) {
      std::fprintf(stderr, "process_hop failed: %s\n", r.error().c_str());
      return 1;
    }
  }
  const double rtf = busy / audio_seconds;
  std::printf("real-time factor, one channel: %.4f (%.3f ms per hop; target at most 0.1)\n", rtf, busy / double(hops) * 1e3);

  // 2. The networks alone, one frame per step, against a plain loop of the same multiply-adds.
  struct Net { const char* file; std::vector<std::vector<int64_t>> inputs; };
  const Net nets[] = {
      {"enc.onnx", {{1, 1, 1, 32}, {1, 2, 1, 96}}},
      {"erb_dec.onnx", {{1, 1, 512}, {1, 64, 1, 8}, {1, 64, 1, 8}, {1, 64, 1, 16}, {1, 64, 1, 32}}},
      {"df_dec.onnx", {{1, 1, 512}, {1, 64, 1, 96}}},
  };
  std::vector<std::shared_ptr<const Network>> loaded;
  std::vector<NetworkStatePtr> states;
  std::vector<std::vector<Tensor>> inputs;
  std::uniform_real_distribution<float> uni(0.f, 1.f);
  for (const auto& n : nets) {
    auto net = load_network(testing::read_file(testing::model_dir() / n.file), n.file);
    if (!net) return 1;
    loaded.push_back(*net);
    states.push_back(make_state(*net));
    std::vector<Tensor> ts;
    for (const auto& dims : n.inputs) {
      Tensor t;
      t.reset(DType::f32, dims);
      for (auto& v : t.f) v = uni(gen);
      ts.push_back(std::move(t));
    }
    inputs.push_back(std::move(ts));
  }
  const int steps = 2000;
  uint64_t macs = 0;
  auto step_all = [&] {
    macs = 0;
    for (size_t k = 0; k < states.size(); ++k) {
      std::vector<const Tensor*> ptrs;
      for (const auto& t : inputs[k]) ptrs.push_back(&t);
      if (!run(*states[k], ptrs, true)) std::abort();
      macs += multiply_adds(*states[k]);
    }
  };
  for (int w = 0; w < 50; ++w) step_all();
  auto t0 = Clock::now();
  for (int s = 0; s < steps; ++s) step_all();
  const double exec_per_hop = seconds_since(t0) / steps;

  // Plain loop: y = A x with A of macs / 512 rows of 512 columns, rows read in order.
  const size_t cols = 512, rows = size_t(macs / cols);
  std::vector<float> a(rows * cols), x(cols), y(rows);
  for (auto& v : a) v = uni(gen) - 0.5f;
  for (auto& v : x) v = uni(gen);
  float sink = 0;
  auto plain = [&] {
    for (size_t r = 0; r < rows; ++r) {
      float acc = 0;
      const float* row = a.data() + r * cols;
      for (size_t c = 0; c < cols; ++c) acc += row[c] * x[c];
      y[r] = acc;
    }
    sink += y[rows / 2];
    x[0] = sink * 1e-9f;
  };
  for (int w = 0; w < 50; ++w) plain();
  t0 = Clock::now();
  for (int s = 0; s < steps; ++s) plain();
  const double plain_per_hop = seconds_since(t0) / steps;
  std::printf("networks per hop: %.3f ms for %.2f M multiply-adds; plain matrix-vector loop: %.3f ms\n", exec_per_hop * 1e3,
              double(macs) / 1e6, plain_per_hop * 1e3);
  std::printf("executor / plain loop: %.2f (target at most 2)%s\n", exec_per_hop / plain_per_hop, sink == 12345.f ? " " : "");
  return 0;
}
