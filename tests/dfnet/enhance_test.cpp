// The whole runtime on the real model: parameters, delay, channels and real noisy speech.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "enhance/dfnet/dfnet.h"
#include "model_files.h"

namespace lirvane::dfnet {
namespace {

using testing::TempDir;

// Built once per test binary by the static initializer on the first call. A failed load is
// recorded as a test failure and cached as null, so every later test stops at its
// ASSERT_TRUE(model). The TempDir is removed when the lambda returns, so tests use only what
// load_model kept in memory.
std::shared_ptr<const Model> real_model() {
  static std::shared_ptr<const Model> model = [] {
    TempDir dir;
    auto path = dir.path / "DeepFilterNet3_onnx.tar.gz";
    testing::write_targz(path, testing::real_archive_entries());
    auto m = load_model(path);
    EXPECT_TRUE(m.ok()) << m.error();
    return m.ok() ? *m : nullptr;
  }();
  return model;
}

// The denoise job's settings for one channel at an attenuation limit.
RuntimeParams job_params(float atten_lim_db) {
  RuntimeParams p;
  p.channels = 1;
  p.post_filter = false;
  p.post_filter_beta = 0.02f;
  p.atten_lim_db = atten_lim_db;
  p.min_db_thresh = -15.f;
  p.max_db_erb_thresh = 35.f;
  p.max_db_df_thresh = 35.f;
  p.reduce_mask = MaskReduction::mean;
  return p;
}

// Runs `input` (channels rows, planar) through an instance hop by hop, drops the runtime's delay
// and feeds silence at the end until every input sample has come out, as the denoise job does.
std::vector<float> enhance(Instance& inst, const std::vector<float>& input, int channels = 1) {
  const FrameSizes fs = frame_sizes(inst);
  const size_t H = size_t(fs.hop_size);
  const size_t len = input.size() / size_t(channels);
  // Samples the runtime holds back before the input appears. For the real model (hop 480, fft 960,
  // lookahead 2) this is 2 * 480 + 960 - 480 = 1440 samples, which are dropped from the start of
  // the output.
  size_t delay = size_t(fs.lookahead * fs.hop_size + fs.fft_size - fs.hop_size);
  std::vector<float> in(H * size_t(channels)), out(H * size_t(channels)), result;
  std::vector<std::vector<float>> rows(static_cast<size_t>(channels));
  // Past the end of the input, each hop is filled with zeros so the delayed tail comes out. For
  // example, 40 hops of input (19200 samples) with a delay of 1440 take 43 hops, since 19200 +
  // 1440 = 43 * 480.
  for (size_t at = 0; rows[0].size() < len; at += H) {
    for (int c = 0; c < channels; ++c)
      for (size_t t = 0; t < H; ++t) in[size_t(c) * H + t] = at + t < len ? input[size_t(c) * len + at + t] : 0.f;
    auto r = process_hop(inst, in, out);
    EXPECT_TRUE(r.ok()) << r.error();
    // The rows do not grow on an error, so the loop would never end without this break.
    if (!r.ok()) break;
    for (size_t t = 0; t < H; ++t) {
      // The delay counts down across hops and drops the sample of every channel at once.
      if (delay > 0) {
        --delay;
        continue;
      }
      // Stops in the middle of a hop once len samples are out, so the result holds exactly
      // channels * len samples.
      if (rows[0].size() >= len) break;
      for (int c = 0; c < channels; ++c) rows[size_t(c)].push_back(out[size_t(c) * H + t]);
    }
  }
  // Rows are joined one after the other, giving the same planar layout as the input.
  for (auto& row : rows) result.insert(result.end(), row.begin(), row.end());
  return result;
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  std::string bytes = testing::read_file(path);
  std::vector<float> out(bytes.size() / 4);
  // Copies in host byte order and drops trailing bytes that do not fill a whole float.
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

double power(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0;
  for (size_t k = from; k < to; ++k) s += double(x[k]) * x[k];
  // Mean square over [from, to). An empty range divides by 1 and gives 0.
  return s / double(std::max<size_t>(to - from, 1));
}

// The clamp makes a zero ratio give -300 dB instead of -infinity.
double db(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-30)); }

TEST(DfnetEnhance, ReportsTheModelsFrameSizes) {
  auto model = real_model();
  ASSERT_TRUE(model);
  auto inst = create_instance(model, job_params(100.f));
  ASSERT_TRUE(inst.ok()) << inst.error();
  const FrameSizes fs = frame_sizes(**inst);
  EXPECT_EQ(fs.hop_size, 480);
  EXPECT_EQ(fs.fft_size, 960);
  EXPECT_EQ(fs.lookahead, 2);
}

// Four invalid parameter sets and a null model are each refused. Then hops are checked: a
// 479-sample input is refused with an error naming the 480-sample hop, and a 100-sample output is
// refused.
TEST(DfnetEnhance, RefusesBadParametersAndHops) {
  auto model = real_model();
  ASSERT_TRUE(model);
  struct Case { const char* what; RuntimeParams p; };
  RuntimeParams no_channels = job_params(12.f), nan_limit = job_params(12.f), inf_thresh = job_params(12.f), neg_beta = job_params(12.f);
  no_channels.channels = 0;
  nan_limit.atten_lim_db = std::nanf("");
  inf_thresh.max_db_df_thresh = INFINITY;
  neg_beta.post_filter_beta = -1.f;
  for (const Case& c : {Case{"no channels", no_channels}, Case{"NaN limit", nan_limit}, Case{"infinite threshold", inf_thresh},
                        Case{"negative post-filter", neg_beta}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(create_instance(model, c.p).ok());
  }
  EXPECT_FALSE(create_instance(nullptr, job_params(12.f)).ok());

  auto inst = create_instance(model, job_params(12.f));
  ASSERT_TRUE(inst.ok());
  std::vector<float> short_in(479), out(480), in(480);
  auto r = process_hop(**inst, short_in, out);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("480"), std::string::npos) << r.error();
  std::vector<float> short_out(100);
  EXPECT_FALSE(process_hop(**inst, in, short_out).ok());
}

// Three causes: an entry that does not parse gives an error prefixed with its name, the encoder's
// bytes under the decoder's name parse but lack the expected input, and a missing archive is
// refused.
TEST(DfnetEnhance, ModelLoadingErrorsNameTheCause) {
  TempDir dir;
  auto entries = testing::real_archive_entries();
  entries[1].second = "damaged";  // enc.onnx
  auto bad_net = dir.path / "bad.tar.gz";
  testing::write_targz(bad_net, entries);
  auto r = load_model(bad_net);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("enc.onnx: ", 0), 0u) << r.error();

  auto swapped = testing::real_archive_entries();
  std::swap(swapped[1].second, swapped[2].second);  // the encoder's bytes under the decoder's name
  auto bad_io = dir.path / "swapped.tar.gz";
  testing::write_targz(bad_io, swapped);
  auto s = load_model(bad_io);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("has no input"), std::string::npos) << s.error();

  EXPECT_FALSE(load_model(dir.path / "missing.tar.gz").ok());
}

TEST(DfnetEnhance, NoAttenuationGivesTheInputBackAfterTheDelay) {
  // At a 0 dB limit the noisy spectrum is mixed back whole: the output is the input, late by
  // exactly lookahead * hop + fft - hop samples.
  auto model = real_model();
  ASSERT_TRUE(model);
  auto inst = create_instance(model, job_params(0.f));
  ASSERT_TRUE(inst.ok());
  std::mt19937 gen(3);
  std::normal_distribution<float> noise(0.f, 0.1f);
  std::vector<float> x(480 * 40);
  for (auto& v : x) v = noise(gen);
  auto y = enhance(**inst, x);
  ASSERT_EQ(y.size(), x.size());
  double err = 0;
  for (size_t k = 0; k < x.size(); ++k) err = std::max(err, double(std::abs(y[k] - x[k])));
  EXPECT_LT(err, 1e-4);
}

TEST(DfnetEnhance, SilenceInGivesSilenceOut) {
  auto model = real_model();
  ASSERT_TRUE(model);
  for (float lim : {12.f, 100.f}) {
    auto inst = create_instance(model, job_params(lim));
    ASSERT_TRUE(inst.ok());
    std::vector<float> zeros(48000, 0.f);
    auto y = enhance(**inst, zeros);
    ASSERT_EQ(y.size(), zeros.size());
    float peak = 0;
    for (float v : y) peak = std::max(peak, std::abs(v));
    EXPECT_EQ(peak, 0.f) << "limit " << lim;
  }
}

// Noise plus a sine that is on for the first 4800 of every 9600 samples, so the signal alternates
// 0.1 s of tone and 0.1 s of noise only. The stereo input is x followed by x again, planar.
TEST(DfnetEnhance, TwoEqualChannelsMatchOneChannel) {
  auto model = real_model();
  ASSERT_TRUE(model);
  std::mt19937 gen(11);
  std::normal_distribution<float> noise(0.f, 0.05f);
  std::vector<float> x(480 * 30);
  for (size_t k = 0; k < x.size(); ++k) x[k] = noise(gen) + 0.3f * std::sin(float(k) * 0.05f) * float(k % 9600 < 4800);
  auto mono = create_instance(model, job_params(24.f));
  ASSERT_TRUE(mono.ok());
  auto y1 = enhance(**mono, x);
  std::vector<float> xx = x;
  xx.insert(xx.end(), x.begin(), x.end());
  // Equal channels have equal gains, so either way of merging them gives the mono result.
  for (MaskReduction reduction : {MaskReduction::mean, MaskReduction::max}) {
    SCOPED_TRACE(int(reduction));
    RuntimeParams sp = job_params(24.f);
    sp.channels = 2;
    sp.reduce_mask = reduction;
    auto stereo = create_instance(model, sp);
    ASSERT_TRUE(stereo.ok());
    auto y2 = enhance(**stereo, xx, 2);
    ASSERT_EQ(y2.size(), 2 * y1.size());
    double err = 0, peak = 0;
    for (size_t k = 0; k < y1.size(); ++k) {
      err = std::max({err, double(std::abs(y2[k] - y1[k])), double(std::abs(y2[y1.size() + k] - y1[k]))});
      peak = std::max(peak, double(std::abs(y1[k])));
    }
    // Keeps the comparison meaningful: an all-silent mono result would make a tiny error trivial.
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(err, 1e-5);
  }
}

TEST(DfnetEnhance, DifferentChannelsShareOneGainButKeepTheirOwnSound) {
  // A tone on the left and silence on the right: the right channel stays silent (its spectrum is
  // zero whatever the gains) and the left one is not the mono result of the tone alone, since the
  // gains are merged across the channels.
  auto model = real_model();
  ASSERT_TRUE(model);
  std::mt19937 gen(13);
  std::normal_distribution<float> noise(0.f, 0.05f);
  const size_t len = 480 * 30;
  std::vector<float> x(2 * len, 0.f);
  for (size_t k = 0; k < len; ++k) x[k] = noise(gen) + 0.3f * std::sin(float(k) * 0.05f);
  RuntimeParams sp = job_params(100.f);
  sp.channels = 2;
  auto stereo = create_instance(model, sp);
  auto mono = create_instance(model, job_params(100.f));
  ASSERT_TRUE(stereo.ok() && mono.ok());
  auto y2 = enhance(**stereo, x, 2);
  // Mono reference: the left channel alone, which is the first len samples of the planar stereo
  // input.
  auto y1 = enhance(**mono, std::vector<float>(x.begin(), x.begin() + ptrdiff_t(len)));
  float right_peak = 0;
  double diff = 0;
  for (size_t k = 0; k < len; ++k) {
    right_peak = std::max(right_peak, std::abs(y2[len + k]));
    diff = std::max(diff, double(std::abs(y2[k] - y1[k])));
  }
  EXPECT_EQ(right_peak, 0.f);
  EXPECT_GT(diff, 1e-3);
}

// jfk.wav at 48 kHz with white noise about 10 dB below the speech.
struct NoisySpeech {
  std::vector<float> clean, noisy;
  // Ranges are [from, to) in samples at 48 kHz.
  std::vector<std::pair<size_t, size_t>> pauses, phrases;  // sample ranges
};

const NoisySpeech& noisy_speech() {
  static NoisySpeech s = [] {
    NoisySpeech out;
    TempDir dir;
    auto wav = testing::speech_wav();
    auto raw = dir.path / "jfk48k.f32";
    // Needs ffmpeg on the path; it converts to 48 kHz mono little-endian float. Paths are
    // single-quoted for the shell.
    std::string cmd = "ffmpeg -nostdin -v error -i '" + wav.string() + "' -ar 48000 -ac 1 -f f32le '" + raw.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    out.clean = read_floats(raw);
    // Speech level: the mean power of the 20 ms blocks that hold speech.
    const size_t block = 960;
    std::vector<double> levels;
    double peak = 0;
    // Blocks of 960 samples (20 ms at 48 kHz); a trailing partial block is ignored.
    for (size_t at = 0; at + block <= out.clean.size(); at += block) {
      levels.push_back(power(out.clean, at, at + block));
      peak = std::max(peak, levels.back());
    }
    double speech = 0;
    int n = 0;
    for (double l : levels)
      if (l > peak * 1e-3) speech += l, ++n;
    speech /= std::max(n, 1);
    std::mt19937 gen(2024);
    // A standard deviation of sqrt(speech / 10) gives noise power speech / 10, i.e. 10 dB below
    // the speech. The fixed seed keeps the noise the same on every run.
    std::normal_distribution<float> noise(0.f, float(std::sqrt(speech / 10.0)));
    out.noisy = out.clean;
    for (auto& v : out.noisy) v += noise(gen);
    // Pauses: runs of at least 0.3 s where the recording is more than 27 dB below its peak (its
    // own background); phrases: runs of at least 0.3 s within 10 dB of the peak. Both are
    // trimmed by 50 ms at each end.
    auto runs = [&](auto pred, std::vector<std::pair<size_t, size_t>>& into) {
      size_t start = 0;
      bool in = false;
      // b runs up to levels.size() inclusive, where ok is false, so a run that reaches the last
      // block is still closed.
      for (size_t b = 0; b <= levels.size(); ++b) {
        bool ok = b < levels.size() && pred(levels[b]);
        if (ok && !in) start = b, in = true;
        if (!ok && in) {
          in = false;
          // A run needs at least 14400 samples (0.3 s). It keeps a range trimmed by 2400 samples
          // (50 ms) at each end. For example, blocks 10 to 24 (b = 25) give 15 * 960 = 14400
          // samples and the range [12000, 21600).
          if ((b - start) * block >= 9600 + 4800) into.push_back({start * block + 2400, b * block - 2400});
        }
      }
    };
    // 10^-2.7 is about 27 dB below the peak block.
    runs([&](double l) { return l < peak * std::pow(10.0, -2.7); }, out.pauses);
    runs([&](double l) { return l > peak * 0.1; }, out.phrases);
    return out;
  }();
  return s;
}

TEST(DfnetEnhance, StrongRemovesNoiseFromPausesAndKeepsThePhrases) {
  auto model = real_model();
  ASSERT_TRUE(model);
  const NoisySpeech& s = noisy_speech();
  ASSERT_GE(s.pauses.size(), 2u);
  ASSERT_GE(s.phrases.size(), 3u);
  auto inst = create_instance(model, job_params(100.f));
  ASSERT_TRUE(inst.ok());
  auto y = enhance(**inst, s.noisy);
  ASSERT_EQ(y.size(), s.noisy.size());
  for (auto [from, to] : s.pauses) {
    // The pause power must drop at least 10 dB from the noisy input, while each phrase stays
    // within 3 dB of the clean recording.
    const double drop = db(power(s.noisy, from, to) / power(y, from, to));
    EXPECT_GE(drop, 10.0) << "pause at " << from / 48000.0 << " s";
  }
  for (auto [from, to] : s.phrases) {
    const double change = db(power(y, from, to) / power(s.clean, from, to));
    EXPECT_LE(std::abs(change), 3.0) << "phrase at " << from / 48000.0 << " s";
  }
}

TEST(DfnetEnhance, LightNeverAttenuatesBeyondItsLimit) {
  auto model = real_model();
  ASSERT_TRUE(model);
  const NoisySpeech& s = noisy_speech();
  auto inst = create_instance(model, job_params(12.f));
  ASSERT_TRUE(inst.ok());
  auto y = enhance(**inst, s.noisy);
  ASSERT_EQ(y.size(), s.noisy.size());
  // Over every 0.1 s block the output keeps at least the limit's share of the input's power.
  double deepest = 0;
  // 4800-sample blocks of 0.1 s. The 12.5 dB bound leaves 0.5 dB over the 12 dB limit, and a
  // trailing partial block is skipped.
  for (size_t at = 0; at + 4800 <= y.size(); at += 4800)
    deepest = std::max(deepest, db(power(s.noisy, at, at + 4800) / power(y, at, at + 4800)));
  EXPECT_LE(deepest, 12.5);
  // And it does attenuate: the pauses lose several dB.
  for (auto [from, to] : s.pauses) EXPECT_GE(db(power(s.noisy, from, to) / power(y, from, to)), 6.0);
}

TEST(DfnetEnhance, ThePostFilterRemovesMoreNoiseFromThePauses) {
  auto model = real_model();
  ASSERT_TRUE(model);
  const NoisySpeech& s = noisy_speech();
  ASSERT_GE(s.pauses.size(), 2u);
  RuntimeParams with = job_params(100.f);
  with.post_filter = true;
  with.post_filter_beta = 0.2f;
  auto plain = create_instance(model, job_params(100.f));
  auto filtered = create_instance(model, with);
  ASSERT_TRUE(plain.ok() && filtered.ok());
  auto y0 = enhance(**plain, s.noisy);
  auto y1 = enhance(**filtered, s.noisy);
  double noise0 = 0, noise1 = 0;
  for (auto [from, to] : s.pauses) {
    noise0 += power(y0, from, to);
    noise1 += power(y1, from, to);
  }
  // Compares the summed pause power of both outputs: the post-filter must remove at least 3 dB
  // more.
  EXPECT_LT(db(noise1 / noise0), -3.0);
  for (auto [from, to] : s.phrases) EXPECT_LE(std::abs(db(power(y1, from, to) / power(s.clean, from, to))), 3.0);
}

TEST(DfnetEnhance, InstancesOfOneModelRunSideBySide) {
  auto model = real_model();
  ASSERT_TRUE(model);
  std::vector<std::vector<float>> inputs(3, std::vector<float>(480 * 25));
  std::mt19937 gen(17);
  std::normal_distribution<float> noise(0.f, 0.05f);
  for (size_t i = 0; i < inputs.size(); ++i)
    for (size_t k = 0; k < inputs[i].size(); ++k) inputs[i][k] = noise(gen) + 0.2f * std::sin(float(k) * 0.01f * float(i + 1));
  // parallel is sized before the threads start, so each thread writes only its own slot and its
  // own instance.
  std::vector<std::vector<float>> serial, parallel(inputs.size());
  for (const auto& x : inputs) {
    auto inst = create_instance(model, job_params(24.f));
    ASSERT_TRUE(inst.ok());
    serial.push_back(enhance(**inst, x));
  }
  std::vector<InstancePtr> insts;
  for (size_t i = 0; i < inputs.size(); ++i) {
    auto inst = create_instance(model, job_params(24.f));
    ASSERT_TRUE(inst.ok());
    insts.push_back(std::move(*inst));
  }
  std::vector<std::thread> threads;
  for (size_t i = 0; i < inputs.size(); ++i) threads.emplace_back([&, i] { parallel[i] = enhance(*insts[i], inputs[i]); });
  for (auto& t : threads) t.join();
  // Each parallel output must equal its serial counterpart exactly, sample for sample.
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(parallel[i], serial[i]) << "instance " << i;
}

}  // namespace
}  // namespace lirvane::dfnet
