/*
 * Implements the per-channel signal chain around the networks. erb_band_widths and norm_alpha fix
 * the band layout and the smoothing factor once. Stft holds the window, the kissfft plans and the
 * two overlap memories. stft_analysis turns each hop into a spectrum, and erb_features and
 * complex_features normalise it against running states seeded by init_mean_state and
 * init_unit_state. The gain, deep-filter and post-filter functions then edit the spectrum before
 * stft_synthesis overlap-adds it back into samples. Each Stft and each state array carries history
 * from hop to hop, so calls for one channel must come in hop order.
 */
#include "enhance/dfnet/dsp.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirvane::dfnet {
namespace {

// The two conversions are exact inverses: erb_to_freq(freq_to_erb(x)) gives x back up to rounding,
// and freq_to_erb(0) is 0.
float freq_to_erb(float hz) { return 9.265f * std::log1p(hz / (24.7f * 9.265f)); }
float erb_to_freq(float erb) { return 24.7f * 9.265f * (std::exp(erb / 9.265f) - 1.f); }

}  // namespace

// Band edges are equally spaced on the ERB scale from 0 Hz to Nyquist, and each edge is rounded to
// the nearest bin.
std::vector<int> erb_band_widths(int sample_rate, int fft_size, int nb_bands, int min_nb_freqs) {
  const float bin_hz = float(sample_rate) / float(fft_size);
  const float lo = freq_to_erb(0.f), hi = freq_to_erb(float(sample_rate / 2));
  const float step = (hi - lo) / float(nb_bands);
  std::vector<int> widths(size_t(nb_bands), 0);
  int prev_edge = 0, borrowed = 0;
  for (int b = 1; b <= nb_bands; ++b) {
    const int edge = int(std::lround(erb_to_freq(lo + float(b) * step) / bin_hz));
    // Bins lent to the previous band come off this one, so a run of narrow bands stays at
    // min_nb_freqs until the edges catch up. With min_nb_freqs 2 and edges 1, 2, 4, the widths are
    // 2, 2, 2 and the carried borrow is 1, 2, 2.
    int width = edge - prev_edge - borrowed;
    // Narrow low bands are widened; the bins they take are taken from the next band.
    if (width < min_nb_freqs) {
      borrowed = min_nb_freqs - width;
      width = min_nb_freqs;
    } else {
      borrowed = 0;
    }
    widths[size_t(b - 1)] = width;
    prev_edge = edge;
  }
  // The Nyquist bin belongs to the last band; trim any excess so the bands cover every bin once.
  widths.back() += 1;
  int total = 0;
  for (int w : widths) total += w;
  const int excess = total - (fft_size / 2 + 1);
  if (excess > 0) widths.back() -= excess;
  return widths;
}

// Start at 3 decimals and add one only while rounding still gives 1 or more, stopping after 9.
// With hop 480, 48000 Hz and tau 1 s, alpha is exp(-0.01) = 0.99005, which rounds to 0.99 at the
// first try.
float norm_alpha(int sample_rate, int hop_size, float tau) {
  const float alpha = std::exp(-float(hop_size) / float(sample_rate) / tau);
  float rounded = 1.f;
  for (int decimals = 3; rounded >= 1.f && decimals < 10; ++decimals) {
    const float scale = std::pow(10.f, float(decimals));
    rounded = std::round(alpha * scale) / scale;
  }
  return rounded;
}

std::vector<float> vorbis_window(int fft_size) {
  std::vector<float> w(static_cast<size_t>(fft_size));
  const double half = fft_size / 2.0;
  for (int n = 0; n < fft_size; ++n) {
    // The argument equals pi * (n + 0.5) / fft_size; the half-sample offset makes the window
    // symmetric.
    const double s = std::sin(0.5 * std::numbers::pi * (n + 0.5) / half);
    w[size_t(n)] = float(std::sin(0.5 * std::numbers::pi * s * s));
  }
  return w;
}

Stft::Stft(int fft, int hop)
    : fft_size(fft),
      hop_size(hop),
      window(vorbis_window(fft)),
      analysis_mem(size_t(fft - hop), 0.f),
      synthesis_mem(size_t(fft - hop), 0.f),
      frame(size_t(fft), 0.f) {
  float energy = 0.f;
  for (float v : window) energy += v * v;
  // The Vorbis window has sum(w^2) = fft/2, so with hop = fft/2 wnorm is 1/fft. That cancels the
  // factor fft of kissfft's unscaled inverse, and analysis followed by synthesis returns the input
  // delayed.
  wnorm = 1.f / energy * float(hop) / float(fft);
  forward = kiss_fftr_alloc(fft, 0, nullptr, nullptr);
  inverse = kiss_fftr_alloc(fft, 1, nullptr, nullptr);
}

Stft::~Stft() {
  kiss_fftr_free(forward);
  kiss_fftr_free(inverse);
}

void stft_analysis(Stft& s, const float* input, cpx* spectrum) {
  const int keep = s.fft_size - s.hop_size;
  float* frame = s.frame.data();
  const float* w = s.window.data();
  for (int n = 0; n < keep; ++n) frame[n] = s.analysis_mem[size_t(n)] * w[n];
  for (int n = 0; n < s.hop_size; ++n) frame[keep + n] = input[n] * w[keep + n];
  // The memory keeps the newest fft - hop samples.
  if (keep > s.hop_size) std::copy(s.analysis_mem.begin() + s.hop_size, s.analysis_mem.end(), s.analysis_mem.begin());
  // When keep <= hop only the last keep input samples survive. With fft 960 and hop 480, keep is
  // 480 and the whole input replaces the memory with no shift.
  std::copy(input + std::max(0, s.hop_size - keep), input + s.hop_size, s.analysis_mem.end() - std::min(keep, s.hop_size));
  static_assert(sizeof(cpx) == sizeof(kiss_fft_cpx));
  // The cast relies on std::complex<float> and kiss_fft_cpx both being two adjacent floats; the
  // static_assert checks only the size.
  kiss_fftr(s.forward, frame, reinterpret_cast<kiss_fft_cpx*>(spectrum));
  const int bins = s.fft_size / 2 + 1;
  for (int k = 0; k < bins; ++k) spectrum[k] *= s.wnorm;
}

void stft_synthesis(Stft& s, const cpx* spectrum, float* output) {
  float* frame = s.frame.data();
  kiss_fftri(s.inverse, reinterpret_cast<const kiss_fft_cpx*>(spectrum), frame);
  const float* w = s.window.data();
  for (int n = 0; n < s.fft_size; ++n) frame[n] *= w[n];
  const int keep = s.fft_size - s.hop_size;
  float* mem = s.synthesis_mem.data();
  // The first hop of the frame completes the overlap carried from earlier frames.
  for (int n = 0; n < s.hop_size; ++n) output[n] = frame[n] + (n < keep ? mem[n] : 0.f);
  // Shift the memory by one hop and add the rest of this frame.
  for (int n = 0; n < keep; ++n) {
    const int from = n + s.hop_size;
    mem[n] = (from < keep ? mem[from] : 0.f) + frame[from];
  }
}

void erb_features(const cpx* spectrum, std::span<const int> widths, float alpha, float* mean_state, float* out) {
  int bin = 0;
  for (size_t b = 0; b < widths.size(); ++b) {
    float power = 0.f;
    const float k = 1.f / float(widths[b]);
    for (int j = 0; j < widths[b]; ++j, ++bin) power += std::norm(spectrum[bin]) * k;
    // The 1e-10 floor keeps a silent band at -100 dB instead of taking the log of zero.
    const float db = 10.f * std::log10(power + 1e-10f);
    // The running mean is updated before it is subtracted, so the current frame already counts
    // toward its own normalisation.
    mean_state[b] = db * (1.f - alpha) + mean_state[b] * alpha;
    out[b] = (db - mean_state[b]) / 40.f;
  }
}

void complex_features(const cpx* spectrum, int bins, float alpha, float* unit_state, cpx* out) {
  for (int f = 0; f < bins; ++f) {
    unit_state[f] = std::abs(spectrum[f]) * (1.f - alpha) + unit_state[f] * alpha;
    // The initial states are positive, so the first hops never divide by zero.
    out[f] = spectrum[f] / std::sqrt(unit_state[f]);
  }
}

void init_mean_state(std::span<float> state) {
  // From -60 dB on the lowest band down to -90 dB on the highest.
  const float lo = -60.f, hi = -90.f;
  // A single-element state gets lo; the ramp ends exactly at hi.
  const float step = state.size() > 1 ? (hi - lo) / float(state.size() - 1) : 0.f;
  for (size_t k = 0; k < state.size(); ++k) state[k] = lo + float(k) * step;
}

void init_unit_state(std::span<float> state) {
  const float lo = 0.001f, hi = 0.0001f;
  const float step = state.size() > 1 ? (hi - lo) / float(state.size() - 1) : 0.f;
  for (size_t k = 0; k < state.size(); ++k) state[k] = lo + float(k) * step;
}

void apply_band_gains(cpx* spectrum, std::span<const int> widths, const float* gains) {
  int bin = 0;
  for (size_t b = 0; b < widths.size(); ++b)
    for (int j = 0; j < widths[b]; ++j, ++bin) spectrum[bin] *= gains[b];
}

void deep_filter(std::span<const cpx* const> frames, const float* coefs, int bins, cpx* out) {
  const size_t order = frames.size();
  for (int f = 0; f < bins; ++f) {
    cpx acc(0.f, 0.f);
    // Coefficient k of bin f is at coefs[(f * order + k) * 2] (real) and the next float
    // (imaginary).
    const float* c = coefs + size_t(f) * order * 2;
    for (size_t k = 0; k < order; ++k) acc += frames[k][f] * cpx(c[2 * k], c[2 * k + 1]);
    out[f] = acc;
  }
}

void post_filter(const cpx* noisy, cpx* enhanced, int bins, float beta) {
  const float eps = 1e-12f;
  for (int f = 0; f < bins; ++f) {
    const float g = std::clamp(std::abs(enhanced[f]) / (std::abs(noisy[f]) + eps), eps, 1.f);
    const float g_sin = g * std::sin(g * std::numbers::pi_v<float> / 2.f);
    const float ratio = g / g_sin;
    // The g factors cancel, leaving (1 + beta) / (1 + beta / sin^2(g * pi / 2)). This is 1 at g =
    // 1 and shrinks as g falls: with beta 0.02 and g 0.5 the ratio squared is 2 and the factor is
    // 1.02 / 1.04, about 0.98.
    enhanced[f] *= ((1.f + beta) * g / (1.f + beta * ratio * ratio)) / g;
  }
}

}  // namespace lirvane::dfnet
