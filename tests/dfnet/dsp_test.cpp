#include "enhance/dfnet/dsp.h"

#include <gtest/gtest.h>

#include <numeric>

namespace lirvane::dfnet {
namespace {

TEST(DfnetDsp, ErbBandsCoverEveryBinOnceAndGrowWithFrequency) {
  struct Case { int sr, fft, bands, min_width; };
  for (const Case& c : {Case{48000, 960, 32, 2}, Case{48000, 960, 24, 1}, Case{16000, 320, 20, 2}}) {
    SCOPED_TRACE(std::to_string(c.sr) + "/" + std::to_string(c.fft) + "/" + std::to_string(c.bands));
    auto w = erb_band_widths(c.sr, c.fft, c.bands, c.min_width);
    ASSERT_EQ(w.size(), size_t(c.bands));
    EXPECT_EQ(std::accumulate(w.begin(), w.end(), 0), c.fft / 2 + 1);
    for (int v : w) EXPECT_GE(v, c.min_width);
    // High bands are wider than low ones.
    EXPECT_GT(w[w.size() - 2], 4 * w.front());
  }
}

TEST(DfnetDsp, NormalisationFactorIsRoundedBelowOne) {
  EXPECT_FLOAT_EQ(norm_alpha(48000, 480, 1.f), 0.99f);    // exp(-0.01) = 0.99005
  EXPECT_FLOAT_EQ(norm_alpha(48000, 480, 0.1f), 0.905f);  // exp(-0.1) = 0.904837
  // exp(-1e-4) rounds to 1 at three and four decimals, so it keeps five.
  EXPECT_FLOAT_EQ(norm_alpha(48000, 480, 100.f), 0.9999f);
}

TEST(DfnetDsp, WindowIsPowerComplementary) {
  auto w = vorbis_window(960);
  for (size_t n = 0; n < 480; ++n) EXPECT_NEAR(w[n] * w[n] + w[n + 480] * w[n + 480], 1.f, 1e-6f) << n;
  EXPECT_NEAR(w[479], w[480], 1e-6f);  // symmetric
}

TEST(DfnetDsp, BandGainsScaleWholeBands) {
  const int widths[] = {1, 2, 3};
  std::vector<cpx> spec(6, cpx(1.f, -1.f));
  const float gains[] = {0.5f, 0.f, 2.f};
  apply_band_gains(spec.data(), widths, gains);
  const cpx expect[] = {{0.5f, -0.5f}, {0, 0}, {0, 0}, {2, -2}, {2, -2}, {2, -2}};
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(spec[k], expect[k]) << k;
}

TEST(DfnetDsp, DeepFilterWeighsTheOldestFrameWithTheFirstCoefficient) {
  // Two bins, order 2: out[f] = old[f] * c(f, 0) + new[f] * c(f, 1).
  const cpx older[] = {{1, 0}, {0, 2}};
  const cpx newer[] = {{0, 1}, {3, 0}};
  const cpx* frames[] = {older, newer};
  const float coefs[] = {2, 0, 0, 1,     // bin 0: c0 = 2, c1 = i
                         0, -1, 0.5f, 0};  // bin 1: c0 = -i, c1 = 0.5
  cpx out[3] = {{9, 9}, {9, 9}, {7, 7}};
  deep_filter(frames, coefs, 2, out);
  EXPECT_EQ(out[0], cpx(1, 0));    // 2 + i * i
  EXPECT_EQ(out[1], cpx(3.5f, 0)); // 2i * -i + 1.5
  EXPECT_EQ(out[2], cpx(7, 7));    // bins above the filter are left alone
}

TEST(DfnetDsp, FeaturesFollowTheirRunningMeans) {
  const int widths[] = {2, 2};
  std::vector<float> mean(2), unit(2);
  init_mean_state(mean);
  init_unit_state(unit);
  EXPECT_FLOAT_EQ(mean[0], -60.f);
  EXPECT_FLOAT_EQ(mean[1], -90.f);
  EXPECT_FLOAT_EQ(unit[0], 0.001f);
  EXPECT_FLOAT_EQ(unit[1], 0.0001f);
  // A steady spectrum: the band feature decays towards 0 and the complex feature towards a
  // unit-scale value (x / sqrt(|x|)).
  const cpx spec[] = {{0.1f, 0}, {0, 0.01f}, {0, 0.01f}, {0, 0.01f}};
  float erb[2];
  cpx cplx[2];
  for (int t = 0; t < 3000; ++t) {
    erb_features(spec, widths, 0.99f, mean.data(), erb);
    complex_features(spec, 2, 0.99f, unit.data(), cplx);
  }
  EXPECT_NEAR(mean[0], 10.f * std::log10(0.00505f), 1e-2f);  // mean power of the band's two bins
  EXPECT_NEAR(mean[1], -40.f, 1e-2f);
  EXPECT_NEAR(erb[0], 0.f, 1e-3f);
  EXPECT_NEAR(std::abs(cplx[0]), 0.1f / std::sqrt(0.1f), 1e-4f);
  EXPECT_NEAR(std::abs(cplx[1]), 0.01f / std::sqrt(0.01f), 1e-4f);
  EXPECT_NEAR(std::arg(cplx[1]), std::arg(spec[1]), 1e-5f);  // the phase is kept
}

}  // namespace
}  // namespace lirvane::dfnet
