#pragma once
// Speech-enhancement runtime for the DeepFilterNet3 model: reads the model archive (a gzip tar
// holding the three networks enc.onnx, erb_dec.onnx, df_dec.onnx and config.ini), runs the
// networks one hop at a time over 48 kHz audio and applies the predicted ERB gains and deep filter.
//
// Use: load_model once, create_instance per job (one per channel or one for several channels),
// read frame_sizes, then call process_hop for every hop of input. The first
// lookahead * hop_size + fft_size - hop_size output samples are the runtime's delay.
// A model may be shared by instances on different threads; one instance is used by one thread
// at a time.
#include <filesystem>
#include <memory>
#include <span>

#include "base/result.h"

namespace lirvane::dfnet {

// The loaded archive: parsed networks and configuration. Immutable; instances share it.
struct Model;

// Reads the archive at `archive`. Errors name what is wrong (unreadable archive, missing entry,
// bad configuration, a network with an operator this runtime does not run).
Result<std::shared_ptr<const Model>> load_model(const std::filesystem::path& archive);

// How the ERB gains of several channels of one instance are merged into one.
enum class MaskReduction { max = 1, mean = 2 };

struct RuntimeParams {
  int channels = 1;                 // channels processed together by one instance
  bool post_filter = false;         // sharpen the gains of noisy frames
  float post_filter_beta = 0.02f;   // strength of the post-filter (only while it is on)
  float atten_lim_db = 100.f;       // largest attenuation; 100 dB or more means no limit
  float min_db_thresh = -15.f;      // local SNR below this: the frame is noise only (zero gains)
  float max_db_erb_thresh = 35.f;   // local SNR above this: the frame is left as it is
  float max_db_df_thresh = 35.f;    // local SNR above this: the deep filter is skipped
  MaskReduction reduce_mask = MaskReduction::mean;
};

// One running enhancer with its own signal and network state.
struct Instance;
struct InstanceDeleter {
  void operator()(Instance* instance) const;
};
using InstancePtr = std::unique_ptr<Instance, InstanceDeleter>;

// Builds an instance for `params`; refuses a channel count below 1 and non-finite values.
Result<InstancePtr> create_instance(const std::shared_ptr<const Model>& model, const RuntimeParams& params);

struct FrameSizes {
  int hop_size = 0;   // samples per channel consumed and produced by one process_hop
  int fft_size = 0;   // transform size
  int lookahead = 0;  // frames the output lags behind the input, besides fft_size - hop_size
};
FrameSizes frame_sizes(const Instance& instance);

// Processes one hop. `input` and `output` hold channels rows of hop_size samples each
// (row c at [c * hop_size, (c + 1) * hop_size)). Returns the hop's local SNR estimate in dB.
Result<float> process_hop(Instance& instance, std::span<const float> input, std::span<float> output);

}  // namespace lirvane::dfnet
