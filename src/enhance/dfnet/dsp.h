#pragma once
// Signal processing around the enhancement networks: the windowed short-time transform with
// overlap-add, the ERB band layout, the normalised input features, the band gains and the deep
// filter. All functions work on caller-owned buffers and do not allocate.
#include <complex>
#include <span>
#include <vector>

struct kiss_fftr_state;

namespace lirvane::dfnet {

using cpx = std::complex<float>;

// Widths (in FFT bins) of nb_bands ERB-spaced bands covering the fft_size / 2 + 1 bins; each band
// has at least min_nb_freqs bins.
std::vector<int> erb_band_widths(int sample_rate, int fft_size, int nb_bands, int min_nb_freqs);

// Smoothing factor of the running feature normalisation for a time constant of tau seconds,
// rounded to the fewest decimals that keep it below 1.
float norm_alpha(int sample_rate, int hop_size, float tau);

// Vorbis power-complementary window: w[n]^2 + w[n + N/2]^2 = 1.
std::vector<float> vorbis_window(int fft_size);

// Analysis and synthesis state of one channel.
struct Stft {
  Stft(int fft_size, int hop_size);
  ~Stft();
  Stft(const Stft&) = delete;
  Stft& operator=(const Stft&) = delete;

  int fft_size, hop_size;
  std::vector<float> window;
  float wnorm;                        // analysis scale: hop / fft / sum(w^2)
  std::vector<float> analysis_mem;    // last fft - hop input samples
  std::vector<float> synthesis_mem;   // overlap still to be added
  std::vector<float> frame;           // scratch: one windowed frame
  kiss_fftr_state* forward = nullptr;  // kissfft plans
  kiss_fftr_state* inverse = nullptr;
};

// Takes hop_size new samples and writes the spectrum (fft_size / 2 + 1 bins) of the window that
// ends with them.
void stft_analysis(Stft& s, const float* input, cpx* spectrum);

// Inverts one spectrum and overlap-adds it; writes hop_size finished samples.
void stft_synthesis(Stft& s, const cpx* spectrum, float* output);

// Band powers in dB, less their running mean (state, one value per band), divided by 40.
void erb_features(const cpx* spectrum, std::span<const int> widths, float alpha, float* mean_state, float* out);

// The first bins divided by the square root of their running mean magnitude (state per bin).
void complex_features(const cpx* spectrum, int bins, float alpha, float* unit_state, cpx* out);

// Initial states of the two normalisations (the values the networks were trained with).
void init_mean_state(std::span<float> state);
void init_unit_state(std::span<float> state);

// Multiplies every bin by the gain of its band.
void apply_band_gains(cpx* spectrum, std::span<const int> widths, const float* gains);

// Deep filter: out[f] = sum_k frames[k][f] * coef(f, k) for f < bins, where coefs holds, for each
// bin, order pairs (re, im) and frames[0] is the oldest frame.
void deep_filter(std::span<const cpx* const> frames, const float* coefs, int bins, cpx* out);

// Sharpens the enhanced spectrum where its gain against the noisy one is small.
void post_filter(const cpx* noisy, cpx* enhanced, int bins, float beta);

}  // namespace lirvane::dfnet
