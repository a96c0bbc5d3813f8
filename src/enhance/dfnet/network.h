#pragma once
// A small ONNX network executor for exactly the operators the enhancement networks use.
//
// load_network parses the ONNX protobuf and checks every operator and attribute; run executes
// the graph on float inputs of any sequence length. In streaming mode the time axis (axis 2 of
// the convolution inputs, axis 0 of the recurrent inputs) is cut into steps: convolutions whose
// kernels reach back in time keep the frames they still need, and recurrent layers keep their
// hidden state, so that running the steps one after the other gives the output of one run over
// the whole sequence.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lirvane::dfnet {

enum class DType : uint8_t { f32, i64 };

// The most elements one tensor may hold (256 MiB of floats, far above what the enhancement
// networks use). A larger shape, read from a damaged file or computed from damaged values, is
// an error of load_network or run, never an allocation.
inline constexpr uint64_t kMaxTensorElements = uint64_t(1) << 26;

struct Tensor {
  DType type = DType::f32;
  std::vector<int64_t> shape;
  std::vector<float> f;    // data when type is f32
  std::vector<int64_t> i;  // data when type is i64

  size_t size() const;
  // Sets type and shape and sizes the data, keeping the buffers' capacity. Throws
  // std::length_error for a shape beyond kMaxTensorElements (load_network and run turn it into
  // their error).
  void reset(DType t, std::span<const int64_t> dims);
};

struct Network;  // a loaded, checked graph

Result<std::shared_ptr<const Network>> load_network(std::string_view onnx_bytes, std::string_view what);

// Names of a network's graph inputs and outputs, in declared order.
const std::vector<std::string>& network_inputs(const Network& net);
const std::vector<std::string>& network_outputs(const Network& net);

// Everything one execution of a network changes: intermediate tensors (reused from run to run,
// so that a steady stream of same-sized steps does not allocate) and the streaming state.
struct NetworkState;
struct NetworkStateDeleter {
  void operator()(NetworkState* s) const;
};
using NetworkStatePtr = std::unique_ptr<NetworkState, NetworkStateDeleter>;

NetworkStatePtr make_state(const std::shared_ptr<const Network>& net);

// Forgets the streaming history (as if no step had been run).
void reset_stream(NetworkState& state);

// Runs the network. `inputs` are in the order of network_inputs. With `streaming` false the
// inputs are one whole sequence and the history is not used; with it true they are the next step
// of a stream.
Result<void> run(NetworkState& state, std::span<const Tensor* const> inputs, bool streaming);

// Output `index` (in the order of network_outputs) of the last successful run; valid until the
// next run.
const Tensor& output(const NetworkState& state, size_t index);

// Multiply-adds of the last run's convolutions, linear layers and recurrent layers.
uint64_t multiply_adds(const NetworkState& state);

}  // namespace lirvane::dfnet
