#pragma once
// Inside the network executor: the compiled graph, the run state and the kernels, shared by
// network.cpp (loading and running) and the kernel files.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "enhance/dfnet/network.h"
#include "enhance/dfnet/onnx_proto.h"

namespace lirvane::dfnet {

enum class Op {
  Add, Cast, Concat, Constant, ConstantOfShape, Conv, ConvTranspose, Einsum, GRU, Gather, MatMul,
  Mul, Pad, Relu, Reshape, Shape, Sigmoid, Slice, Squeeze, Tanh, Transpose, Unsqueeze
};

struct Node {
  Op op;
  std::string label;  // op type and node name, for error texts
  std::vector<int> in;   // value ids, -1 for an omitted optional input
  std::vector<int> out;  // value ids, -1 for an output nobody asked for
  int64_t axis = 0;
  int64_t to = onnx::kFloat;
  int64_t group = 1;
  int64_t hidden = 0;
  bool linear_before_reset = false;
  bool has_axes = false;
  std::vector<int64_t> ints;  // perm (Transpose) or axes (Squeeze, Unsqueeze)
  std::vector<int64_t> kernel, pads, strides, dilations, output_padding;
  Tensor value;               // ConstantOfShape fill value
  int stream_slot = -1;       // Conv with a time kernel, GRU: index of its streaming state
  int pad_node = -1;          // Conv with a time kernel: the Pad node that feeds it
  int pad_slot = -1;          // Pad: index of its recorded time padding
  // GRU weights rearranged for the kernel: W and R transposed to [input][3H] and [H][3H];
  // pointwise Conv weights transposed to [in channels][out channels].
  std::vector<float> w_t, r_t, bias;
  int64_t gru_input = 0;
};

struct Network {
  std::string what;
  std::vector<std::string> input_names, output_names;
  std::vector<int> input_ids, output_ids;
  size_t value_count = 0;
  std::vector<std::unique_ptr<Tensor>> constants;  // by value id; null for computed values
  std::vector<Node> nodes;
  int conv_streams = 0, gru_streams = 0, pad_slots = 0;
};

struct NetworkState {
  std::shared_ptr<const Network> net;
  std::vector<Tensor> slots;
  std::vector<const Tensor*> ptr;
  std::vector<Tensor> conv_history;   // per streaming conv: the frames its kernel still needs
  std::vector<bool> conv_started;
  std::vector<Tensor> conv_input;     // per streaming conv: history followed by the new frames
  std::vector<Tensor> gru_h;          // per GRU: hidden state after the last step
  std::vector<bool> gru_started;
  std::vector<std::array<int64_t, 2>> pad_time;  // per Pad: padding before and after the time axis
  std::vector<float> scratch;
  std::vector<float> scratch_in, scratch_out;  // pointwise convolutions: position-major copies
  uint64_t multiply_adds = 0;  // of the last run
};

// ---------- shapes and strided copies

// A short list of dimensions (or pads, axes, strides) kept inline, so that shape work during a
// run never allocates. Tensors of higher rank are refused before any kernel sees them.
constexpr size_t kMaxRank = 16;

struct Dims {
  int64_t v[kMaxRank] = {};
  size_t n = 0;
  Dims() = default;
  Dims(size_t count, int64_t value) : n(std::min(count, kMaxRank)) { std::fill(v, v + n, value); }
  template <typename It>
  Dims(It first, It last) { for (; first != last && n < kMaxRank; ++first) v[n++] = int64_t(*first); }
  Dims(const std::vector<int64_t>& d) : Dims(d.begin(), d.end()) {}
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  int64_t& operator[](size_t k) { return v[k]; }
  int64_t operator[](size_t k) const { return v[k]; }
  int64_t* begin() { return v; }
  int64_t* end() { return v + n; }
  const int64_t* begin() const { return v; }
  const int64_t* end() const { return v + n; }
  int64_t back() const { return v[n - 1]; }
  void push_back(int64_t x) { if (n < kMaxRank) v[n++] = x; }
  void assign(size_t count, int64_t value) { *this = Dims(count, value); }
  operator std::span<const int64_t>() const { return {v, n}; }
};

inline std::string dims_text(std::span<const int64_t> d) {
  std::string s = "[";
  for (size_t k = 0; k < d.size(); ++k) s += (k ? "," : "") + std::to_string(d[k]);
  return s + "]";
}

inline Dims strides_of(std::span<const int64_t> shape) {
  Dims s(shape.size(), 1);
  for (size_t k = shape.size(); k-- > 1;) s[k - 1] = s[k] * shape[k];
  return s;
}

// Copies a box of `box` elements: element idx goes from src[src_base + sum idx*src_strides] to
// dst[dst_base + sum idx*dst_strides]. The innermost dimension is a tight loop.
template <typename T>
void copy_box(T* dst, std::span<const int64_t> dst_strides, int64_t dst_base, const T* src,
              std::span<const int64_t> src_strides, int64_t src_base, std::span<const int64_t> box) {
  const size_t rank = box.size();
  for (int64_t d : box)
    if (d <= 0) return;
  if (rank == 0) {
    dst[dst_base] = src[src_base];
    return;
  }
  const int64_t inner = box[rank - 1], ds = dst_strides[rank - 1], ss = src_strides[rank - 1];
  int64_t idx[kMaxRank] = {0};
  for (;;) {
    int64_t so = src_base, doff = dst_base;
    for (size_t k = 0; k + 1 < rank; ++k) {
      so += idx[k] * src_strides[k];
      doff += idx[k] * dst_strides[k];
    }
    if (ds == 1 && ss == 1) std::memcpy(dst + doff, src + so, size_t(inner) * sizeof(T));
    else
      for (int64_t j = 0; j < inner; ++j) dst[doff + j * ds] = src[so + j * ss];
    size_t k = rank - 1;
    while (k-- > 0) {
      if (++idx[k] < box[k]) break;
      idx[k] = 0;
    }
    if (k == size_t(-1)) return;
  }
}

template <typename F>
decltype(auto) by_type(DType t, F&& f) {
  if (t == DType::f32) return f(float{});
  return f(int64_t{});
}

template <typename T>
T* data(Tensor& t) {
  if constexpr (std::is_same_v<T, float>) return t.f.data();
  else return t.i.data();
}
template <typename T>
const T* data(const Tensor& t) {
  if constexpr (std::is_same_v<T, float>) return t.f.data();
  else return t.i.data();
}

// Reads a small int64 tensor (shapes, pads, slice bounds); false when it has too many values.
inline bool ints_of(const Tensor& t, Dims& out) {
  if (t.size() > kMaxRank) return false;
  out = t.type == DType::i64 ? Dims(t.i.begin(), t.i.end()) : Dims(t.f.begin(), t.f.end());
  return true;
}

inline Result<int64_t> norm_axis(int64_t axis, size_t rank, const std::string& label) {
  int64_t r = int64_t(rank);
  if (axis < -r || axis >= r) return fail(label + ": axis " + std::to_string(axis) + " is outside rank " + std::to_string(rank));
  return axis < 0 ? axis + r : axis;
}

// ---------- kernels

struct Ctx {
  const Network& net;
  NetworkState& st;
  bool streaming;
  const Tensor& in(const Node& n, size_t k) { return *st.ptr[size_t(n.in[k])]; }
  bool has(const Node& n, size_t k) { return k < n.in.size() && n.in[k] >= 0; }
  Tensor& out(const Node& n, size_t k) { return st.slots[size_t(n.out[k])]; }
};

namespace kernels {

Result<void> binary(Ctx& c, const Node& n);
Result<void> unary(Ctx& c, const Node& n);
Result<void> cast(Ctx& c, const Node& n);
Result<void> shape_op(Ctx& c, const Node& n);
Result<void> constant_of_shape(Ctx& c, const Node& n);
Result<void> reshape(Ctx& c, const Node& n);
Result<void> transpose(Ctx& c, const Node& n);
Result<void> concat(Ctx& c, const Node& n);
Result<void> gather(Ctx& c, const Node& n);
Result<void> squeeze_unsqueeze(Ctx& c, const Node& n);
Result<void> slice(Ctx& c, const Node& n);
Result<void> pad(Ctx& c, const Node& n);
Result<void> matmul(Ctx& c, const Node& n);
Result<void> einsum(Ctx& c, const Node& n);
Result<void> conv(Ctx& c, const Node& n);
Result<void> conv_transpose(Ctx& c, const Node& n);
Result<void> gru(Ctx& c, const Node& n);

}  // namespace kernels
}  // namespace lirvane::dfnet
