/*
 * Runs the DeepFilterNet3 speech-enhancement network one hop at a time. load_model reads the
 * archive and configuration, loads the three networks and resolves the positions of their named
 * inputs and outputs once. create_instance checks the runtime parameters and builds per-channel
 * state. process_hop analyses the new hop of each channel, runs the encoder and both decoders,
 * then applies band gains, the deep filter, an optional post-filter and the attenuation limit to
 * the spectrum `lookahead` frames behind the newest before synthesis. A Model is only read after
 * loading, so several instances can share it; each Instance owns its channels' network states, its
 * ring of spectra and its scratch buffers.
 */
#include "enhance/dfnet/dfnet.h"

#include <algorithm>
#include <cmath>

#include "enhance/dfnet/archive.h"
#include "enhance/dfnet/dsp.h"
#include "enhance/dfnet/network.h"

namespace lirvane::dfnet {

struct Model {
  ModelConfig config;
  std::shared_ptr<const Network> enc, erb_dec, df_dec;
  // Positions of the named inputs and outputs in each network.
  size_t enc_in_erb = 0, enc_in_spec = 0;
  // Indices into each network's input or output list, looked up by name in load_model, so
  // process_hop does not depend on the order the ONNX files declare them in.
  size_t enc_out[7] = {};  // e0, e1, e2, e3, emb, c0, lsnr
  size_t erb_in[5] = {};   // emb, e3, e2, e1, e0
  size_t erb_out_m = 0;
  size_t df_in[2] = {};    // emb, c0
  size_t df_out_coefs = 0;
};

namespace {

// Gives, for example, "enc.onnx has no input feat_erb" when the name is absent.
Result<size_t> position(const std::vector<std::string>& names, const std::string& name, const char* what, const char* kind) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return fail(std::string(what) + " has no " + kind + " " + name);
  return size_t(it - names.begin());
}

// Per channel: transform, normalisation and network states.
struct Channel {
  Channel(const Model& m)
      : stft(m.config.fft_size, m.config.hop_size),
        mean_state(size_t(m.config.nb_erb)),
        unit_state(size_t(m.config.nb_df)),
        enc(make_state(m.enc)),
        erb_dec(make_state(m.erb_dec)),
        df_dec(make_state(m.df_dec)) {
    init_mean_state(mean_state);
    init_unit_state(unit_state);
    const int64_t erb_dims[4] = {1, 1, 1, m.config.nb_erb};
    // Real parts fill the first nb_df values and imaginary parts the next nb_df, matching the 2 in
    // the second dimension.
    const int64_t spec_dims[4] = {1, 2, 1, m.config.nb_df};
    feat_erb.reset(DType::f32, erb_dims);
    feat_spec.reset(DType::f32, spec_dims);
    const size_t bins = size_t(m.config.fft_size / 2 + 1);
    // df_order spectra of fft/2+1 bins each; slot k occupies [k*bins, (k+1)*bins). With an FFT of
    // 960 each slot holds 481 bins.
    history.assign(size_t(m.config.df_order) * bins, cpx(0.f, 0.f));
    enhanced.assign(bins, cpx(0.f, 0.f));
    cplx.assign(size_t(m.config.nb_df), cpx(0.f, 0.f));
  }
  Stft stft;
  std::vector<float> mean_state, unit_state;
  NetworkStatePtr enc, erb_dec, df_dec;
  Tensor feat_erb, feat_spec;
  std::vector<cpx> history;   // the last df_order noisy spectra, a ring
  std::vector<cpx> enhanced;  // the spectrum being built for output
  std::vector<cpx> cplx;      // scratch: normalised complex features
};

}  // namespace

struct Instance {
  std::shared_ptr<const Model> model;
  RuntimeParams params;
  // Number of frequency bins in each ERB band.
  std::vector<int> erb_widths;
  float alpha = 0.f;
  float atten_lim = 0.f;  // linear share of the noisy signal mixed back; 0 without a limit
  int lookahead = 0;
  int bins = 0;
  // Advanced before each hop is written, so the slot after `head` is always the oldest one.
  int head = 0;  // ring slot of the newest spectrum
  std::vector<std::unique_ptr<Channel>> channels;
  std::vector<float> gains;       // merged band gains of this hop
  std::vector<const cpx*> frames;  // deep-filter input frames, oldest first
};

// Defined here, where Instance is a complete type, so the delete can run its destructor.
void InstanceDeleter::operator()(Instance* instance) const { delete instance; }

Result<std::shared_ptr<const Model>> load_model(const std::filesystem::path& archive) {
  auto files = read_archive(archive);
  if (!files) return std::move(files).take_error();
  auto config = parse_model_config(files->config);
  if (!config) return std::move(config).take_error();
  // A single lookahead drives both the output lag here and the delay that denoise.cpp cuts, so the
  // runtime only runs configurations where the two agree.
  if (config->conv_lookahead != config->df_lookahead)
    return fail("the configuration's convolution and deep-filter lookaheads differ, which this runtime does not run");
  auto model = std::make_shared<Model>();
  model->config = *config;
  struct Load { const std::string* bytes; const char* name; std::shared_ptr<const Network>* out; };
  for (const Load& l : {Load{&files->enc, "enc.onnx", &model->enc}, Load{&files->erb_dec, "erb_dec.onnx", &model->erb_dec},
                        Load{&files->df_dec, "df_dec.onnx", &model->df_dec}}) {
    auto net = load_network(*l.bytes, l.name);
    if (!net) return std::move(net).take_error();
    *l.out = *net;
  }
  struct Pos { const Network* net; const char* what; bool input; const char* name; size_t* out; };
  const Network* enc = model->enc.get();
  const Network* erb = model->erb_dec.get();
  const Network* df = model->df_dec.get();
  const Pos positions[] = {
      {enc, "enc.onnx", true, "feat_erb", &model->enc_in_erb}, {enc, "enc.onnx", true, "feat_spec", &model->enc_in_spec},
      {enc, "enc.onnx", false, "e0", &model->enc_out[0]}, {enc, "enc.onnx", false, "e1", &model->enc_out[1]},
      {enc, "enc.onnx", false, "e2", &model->enc_out[2]}, {enc, "enc.onnx", false, "e3", &model->enc_out[3]},
      {enc, "enc.onnx", false, "emb", &model->enc_out[4]}, {enc, "enc.onnx", false, "c0", &model->enc_out[5]},
      {enc, "enc.onnx", false, "lsnr", &model->enc_out[6]},
      {erb, "erb_dec.onnx", true, "emb", &model->erb_in[0]}, {erb, "erb_dec.onnx", true, "e3", &model->erb_in[1]},
      {erb, "erb_dec.onnx", true, "e2", &model->erb_in[2]}, {erb, "erb_dec.onnx", true, "e1", &model->erb_in[3]},
      {erb, "erb_dec.onnx", true, "e0", &model->erb_in[4]}, {erb, "erb_dec.onnx", false, "m", &model->erb_out_m},
      {df, "df_dec.onnx", true, "emb", &model->df_in[0]}, {df, "df_dec.onnx", true, "c0", &model->df_in[1]},
      {df, "df_dec.onnx", false, "coefs", &model->df_out_coefs},
  };
  for (const auto& p : positions) {
    auto at = position(p.input ? network_inputs(*p.net) : network_outputs(*p.net), p.name, p.what, p.input ? "input" : "output");
    if (!at) return std::move(at).take_error();
    *p.out = *at;
  }
  // Each resolved input position is used to index fixed arrays of 2, 5 and 2 pointers in
  // process_hop, so these counts keep those indices in range.
  if (network_inputs(*enc).size() != 2 || network_inputs(*erb).size() != 5 || network_inputs(*df).size() != 2)
    return fail("the networks take other inputs than this runtime gives them");
  return std::shared_ptr<const Model>(std::move(model));
}

Result<InstancePtr> create_instance(const std::shared_ptr<const Model>& model, const RuntimeParams& params) {
  if (!model) return fail("no model");
  if (params.channels < 1) return fail("the channel count must be at least 1");
  // Non-finite parameters would pass unnoticed through the threshold comparisons and the gain
  // formula below.
  for (float v : {params.post_filter_beta, params.atten_lim_db, params.min_db_thresh, params.max_db_erb_thresh, params.max_db_df_thresh})
    if (!std::isfinite(v)) return fail("a runtime parameter is not a finite number");
  if (params.post_filter_beta < 0.f) return fail("the post-filter strength must not be negative");
  if (params.reduce_mask != MaskReduction::max && params.reduce_mask != MaskReduction::mean)
    return fail("unknown mask reduction");
  const ModelConfig& c = model->config;
  InstancePtr inst(new Instance);
  inst->model = model;
  inst->params = params;
  inst->erb_widths = erb_band_widths(c.sample_rate, c.fft_size, c.nb_erb, c.min_nb_erb_freqs);
  for (int w : inst->erb_widths)
    if (w < 1) return fail("the configuration's ERB bands do not fit the FFT size");
  inst->alpha = norm_alpha(c.sample_rate, c.hop_size, c.norm_tau);
  const float lim_db = std::abs(params.atten_lim_db);
  // At 100 dB or more there is no limit; 0 dB lets the noisy sound through unchanged.
  inst->atten_lim = lim_db >= 100.f ? 0.f : std::pow(10.f, -lim_db / 20.f);
  // The lookahead is the larger of the two; load_model already required them to be equal.
  inst->lookahead = std::max(c.conv_lookahead, c.df_lookahead);
  inst->bins = c.fft_size / 2 + 1;
  inst->gains.assign(size_t(c.nb_erb), 0.f);
  inst->frames.assign(size_t(c.df_order), nullptr);
  // Every channel is built from the same model, so all share one configuration.
  for (int ch = 0; ch < params.channels; ++ch) inst->channels.push_back(std::make_unique<Channel>(*model));
  return inst;
}

FrameSizes frame_sizes(const Instance& instance) {
  const ModelConfig& c = instance.model->config;
  // Hop size, FFT size and lookahead, in the order denoise_delay reads them.
  return FrameSizes{c.hop_size, c.fft_size, instance.lookahead};
}

Result<float> process_hop(Instance& inst, std::span<const float> input, std::span<float> samples_out) {
  const Model& m = *inst.model;
  const ModelConfig& c = m.config;
  const size_t hop = size_t(c.hop_size);
  const size_t n_ch = inst.channels.size();
  // Input and output are planar, channel ch at [ch*hop, ch*hop + hop); any other length is refused
  // before anything is written.
  if (input.size() != hop * n_ch || samples_out.size() != hop * n_ch)
    return fail("a hop holds " + std::to_string(hop * n_ch) + " samples (" + std::to_string(n_ch) + " channels of " +
                std::to_string(hop) + ")");
  const int order = c.df_order;
  const size_t bins = size_t(inst.bins);
  // The newest spectrum overwrites the oldest slot of the ring. Until df_order hops have passed,
  // older slots still hold the zeros from construction.
  inst.head = (inst.head + 1) % order;

  // Analysis, features and the encoder, channel by channel.
  float lsnr = 0.f;
  for (size_t ch = 0; ch < n_ch; ++ch) {
    Channel& chan = *inst.channels[ch];
    cpx* spec = chan.history.data() + size_t(inst.head) * bins;
    stft_analysis(chan.stft, input.data() + ch * hop, spec);
    // mean_state and unit_state carry running normalisations from hop to hop, smoothed by alpha.
    erb_features(spec, inst.erb_widths, inst.alpha, chan.mean_state.data(), chan.feat_erb.f.data());
    complex_features(spec, c.nb_df, inst.alpha, chan.unit_state.data(), chan.cplx.data());
    for (int f = 0; f < c.nb_df; ++f) {
      chan.feat_spec.f[size_t(f)] = chan.cplx[size_t(f)].real();
      chan.feat_spec.f[size_t(c.nb_df + f)] = chan.cplx[size_t(f)].imag();
    }
    const Tensor* enc_in[2];
    enc_in[m.enc_in_erb] = &chan.feat_erb;
    enc_in[m.enc_in_spec] = &chan.feat_spec;
    auto ok = run(*chan.enc, enc_in, true);
    if (!ok) return std::move(ok).take_error();
    const Tensor& l = output(*chan.enc, m.enc_out[6]);
    if (l.f.empty()) return fail("enc.onnx gave no local SNR");
    lsnr += l.f[0];
  }
  // One averaged SNR decides the stages for every channel, so all channels get the same treatment
  // in a given frame.
  lsnr /= float(n_ch);

  // Which stages this frame gets, from its local SNR.
  const RuntimeParams& p = inst.params;
  // With denoise.cpp's thresholds: at -20 dB the frame is noise only; at 10 or 30 dB it gets gains
  // and the deep filter; at 40 dB it gets neither and the noisy spectrum passes through.
  const bool noise_only = lsnr < p.min_db_thresh;
  const bool apply_gains = !noise_only && lsnr <= p.max_db_erb_thresh;
  const bool apply_df = apply_gains && lsnr <= p.max_db_df_thresh;

  // Both decoders run on every frame, so their state follows the stream whatever the stage.
  std::fill(inst.gains.begin(), inst.gains.end(), 0.f);
  for (size_t ch = 0; ch < n_ch; ++ch) {
    Channel& chan = *inst.channels[ch];
    const Tensor* erb_in[5];
    // Maps erb_dec's inputs onto the encoder's outputs: k = 0 takes emb (index 4), and k = 1 to 4
    // take e3, e2, e1 and e0 (indices 3 to 0).
    for (int k = 0; k < 5; ++k) erb_in[m.erb_in[k]] = &output(*chan.enc, m.enc_out[k == 0 ? 4 : 4 - k]);
    auto ok = run(*chan.erb_dec, erb_in, true);
    if (!ok) return std::move(ok).take_error();
    const Tensor& g = output(*chan.erb_dec, m.erb_out_m);
    if (g.f.size() != inst.gains.size()) return fail("erb_dec.onnx gave " + std::to_string(g.f.size()) + " gains");
    for (size_t b = 0; b < inst.gains.size(); ++b)
      inst.gains[b] = p.reduce_mask == MaskReduction::max ? std::max(inst.gains[b], g.f[b]) : inst.gains[b] + g.f[b] / float(n_ch);
    const Tensor* df_in[2];
    df_in[m.df_in[0]] = &output(*chan.enc, m.enc_out[4]);
    df_in[m.df_in[1]] = &output(*chan.enc, m.enc_out[5]);
    ok = run(*chan.df_dec, df_in, true);
    if (!ok) return std::move(ok).take_error();
    // The coefficient size is checked on every frame so that deep_filter can read nb_df * order
    // complex pairs whenever it runs.
    if (output(*chan.df_dec, m.df_out_coefs).f.size() != size_t(c.nb_df * order * 2))
      return fail("df_dec.onnx gave coefficients of an unexpected size");
  }
  // A noise-only frame gets zero gains after both decoders have run, which empties the spectrum
  // except for what the attenuation limit mixes back.
  if (noise_only) std::fill(inst.gains.begin(), inst.gains.end(), 0.f);

  // The output frame lags `lookahead` frames behind the newest one.
  const int target = ((inst.head - inst.lookahead) % order + order) % order;
  for (size_t ch = 0; ch < n_ch; ++ch) {
    Channel& chan = *inst.channels[ch];
    const cpx* noisy = chan.history.data() + size_t(target) * bins;
    cpx* enh = chan.enhanced.data();
    std::copy(noisy, noisy + bins, enh);
    if (apply_gains || noise_only) apply_band_gains(enh, inst.erb_widths, inst.gains.data());
    if (apply_df) {
      // Starting one slot after head lists the ring from oldest to newest, which is the order
      // deep_filter takes its frames in.
      for (int k = 0; k < order; ++k) inst.frames[size_t(k)] = chan.history.data() + size_t((inst.head + 1 + k) % order) * bins;
      deep_filter(inst.frames, output(*chan.df_dec, m.df_out_coefs).f.data(), c.nb_df, enh);
    }
    if (apply_gains && p.post_filter) post_filter(noisy, enh, int(bins), p.post_filter_beta);
    if (inst.atten_lim > 0.f)
      for (size_t f = 0; f < bins; ++f) enh[f] = enh[f] * (1.f - inst.atten_lim) + noisy[f] * inst.atten_lim;
    stft_synthesis(chan.stft, enh, samples_out.data() + ch * hop);
  }
  // The channel-averaged local SNR of this hop, in the same units as the thresholds.
  return lsnr;
}

}  // namespace lirvane::dfnet
