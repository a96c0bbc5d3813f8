#include "enhance/dfnet/network.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>

#include "enhance/dfnet/onnx_proto.h"

namespace lirvane::dfnet {

size_t Tensor::size() const {
  size_t n = 1;
  for (int64_t d : shape) n *= size_t(d);
  return n;
}

void Tensor::reset(DType t, std::span<const int64_t> dims) {
  type = t;
  shape.assign(dims.begin(), dims.end());
  if (t == DType::f32) f.resize(size());
  else i.resize(size());
}

namespace {

enum class Op {
  Add, Cast, Concat, Constant, ConstantOfShape, Conv, ConvTranspose, Einsum, GRU, Gather, MatMul,
  Mul, Pad, Relu, Reshape, Shape, Sigmoid, Slice, Squeeze, Tanh, Transpose, Unsqueeze
};

struct OpSpec {
  const char* name;
  Op op;
  std::vector<std::string> attributes;  // the attributes the kernel understands
  int min_inputs, max_inputs, min_outputs, max_outputs;
};

const std::vector<OpSpec>& op_specs() {
  static const std::vector<OpSpec> specs = {
      {"Add", Op::Add, {}, 2, 2, 1, 1},
      {"Cast", Op::Cast, {"to"}, 1, 1, 1, 1},
      {"Concat", Op::Concat, {"axis"}, 1, 1 << 20, 1, 1},
      {"Constant", Op::Constant, {"value"}, 0, 0, 1, 1},
      {"ConstantOfShape", Op::ConstantOfShape, {"value"}, 1, 1, 1, 1},
      {"Conv", Op::Conv, {"auto_pad", "dilations", "group", "kernel_shape", "pads", "strides"}, 2, 3, 1, 1},
      {"ConvTranspose", Op::ConvTranspose, {"auto_pad", "dilations", "group", "kernel_shape", "output_padding", "pads", "strides"}, 2, 3, 1, 1},
      {"Einsum", Op::Einsum, {"equation"}, 2, 2, 1, 1},
      {"GRU", Op::GRU, {"direction", "hidden_size", "layout", "linear_before_reset"}, 3, 6, 0, 2},
      {"Gather", Op::Gather, {"axis"}, 2, 2, 1, 1},
      {"MatMul", Op::MatMul, {}, 2, 2, 1, 1},
      {"Mul", Op::Mul, {}, 2, 2, 1, 1},
      {"Pad", Op::Pad, {"mode"}, 2, 3, 1, 1},
      {"Relu", Op::Relu, {}, 1, 1, 1, 1},
      {"Reshape", Op::Reshape, {"allowzero"}, 2, 2, 1, 1},
      {"Shape", Op::Shape, {}, 1, 1, 1, 1},
      {"Sigmoid", Op::Sigmoid, {}, 1, 1, 1, 1},
      {"Slice", Op::Slice, {}, 3, 5, 1, 1},
      {"Squeeze", Op::Squeeze, {"axes"}, 1, 2, 1, 1},
      {"Tanh", Op::Tanh, {}, 1, 1, 1, 1},
      {"Transpose", Op::Transpose, {"perm"}, 1, 1, 1, 1},
      {"Unsqueeze", Op::Unsqueeze, {"axes"}, 1, 2, 1, 1},
  };
  return specs;
}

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
  // GRU weights rearranged for the kernel: W and R transposed to [input][3H] and [H][3H].
  std::vector<float> w_t, r_t, bias;
  int64_t gru_input = 0;
};

}  // namespace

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
};

void NetworkStateDeleter::operator()(NetworkState* s) const { delete s; }

namespace {

// ---------- shapes and strided copies

std::string dims_text(std::span<const int64_t> d) {
  std::string s = "[";
  for (size_t k = 0; k < d.size(); ++k) s += (k ? "," : "") + std::to_string(d[k]);
  return s + "]";
}

std::vector<int64_t> strides_of(std::span<const int64_t> shape) {
  std::vector<int64_t> s(shape.size(), 1);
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
  int64_t idx[8] = {0};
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

// Reads a small int64 tensor (shapes, pads, slice bounds).
std::vector<int64_t> ints_of(const Tensor& t) { return t.type == DType::i64 ? t.i : std::vector<int64_t>(t.f.begin(), t.f.end()); }

Result<int64_t> norm_axis(int64_t axis, size_t rank, const std::string& label) {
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

Result<void> binary(Ctx& c, const Node& n) {
  const Tensor& a = c.in(n, 0);
  const Tensor& b = c.in(n, 1);
  if (a.type != b.type) return fail(n.label + ": the two inputs have different element types");
  const size_t rank = std::max(a.shape.size(), b.shape.size());
  if (rank > 8) return fail(n.label + ": rank above 8");
  std::vector<int64_t> shape(rank), sa(rank, 0), sb(rank, 0);
  auto astr = strides_of(a.shape), bstr = strides_of(b.shape);
  for (size_t k = 0; k < rank; ++k) {
    int64_t da = k + a.shape.size() >= rank ? a.shape[k + a.shape.size() - rank] : 1;
    int64_t db = k + b.shape.size() >= rank ? b.shape[k + b.shape.size() - rank] : 1;
    if (da != db && da != 1 && db != 1)
      return fail(n.label + ": shapes " + dims_text(a.shape) + " and " + dims_text(b.shape) + " do not broadcast");
    shape[k] = da == 1 ? db : da;
    if (da != 1) sa[k] = astr[k + a.shape.size() - rank];
    if (db != 1) sb[k] = bstr[k + b.shape.size() - rank];
  }
  Tensor& o = c.out(n, 0);
  o.reset(a.type, shape);
  const bool add = n.op == Op::Add;
  by_type(a.type, [&](auto zero) {
    using T = decltype(zero);
    const T* pa = data<T>(a);
    const T* pb = data<T>(b);
    T* po = data<T>(o);
    const size_t total = o.size();
    if (total == 0) return;
    if (a.size() == total && b.size() == total) {
      if (add) for (size_t j = 0; j < total; ++j) po[j] = pa[j] + pb[j];
      else for (size_t j = 0; j < total; ++j) po[j] = pa[j] * pb[j];
      return;
    }
    const int64_t inner = rank ? shape[rank - 1] : 1;
    const int64_t ia = rank ? sa[rank - 1] : 0, ib = rank ? sb[rank - 1] : 0;
    int64_t idx[8] = {0};
    size_t written = 0;
    while (written < total) {
      int64_t oa = 0, ob = 0;
      for (size_t k = 0; k + 1 < rank; ++k) oa += idx[k] * sa[k], ob += idx[k] * sb[k];
      T* dst = po + written;
      if (add) for (int64_t j = 0; j < inner; ++j) dst[j] = pa[oa + j * ia] + pb[ob + j * ib];
      else for (int64_t j = 0; j < inner; ++j) dst[j] = pa[oa + j * ia] * pb[ob + j * ib];
      written += size_t(inner);
      for (size_t k = rank - 1; k-- > 0;) {
        if (++idx[k] < shape[k]) break;
        idx[k] = 0;
      }
    }
  });
  return {};
}

Result<void> unary(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  if (x.type != DType::f32) return fail(n.label + ": the input is not a float tensor");
  Tensor& o = c.out(n, 0);
  o.reset(DType::f32, x.shape);
  const float* px = x.f.data();
  float* po = o.f.data();
  const size_t total = x.size();
  switch (n.op) {
    case Op::Relu: for (size_t j = 0; j < total; ++j) po[j] = px[j] > 0.f ? px[j] : 0.f; break;
    case Op::Sigmoid: for (size_t j = 0; j < total; ++j) po[j] = 1.f / (1.f + std::exp(-px[j])); break;
    default: for (size_t j = 0; j < total; ++j) po[j] = std::tanh(px[j]); break;
  }
  return {};
}

Result<void> cast(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  Tensor& o = c.out(n, 0);
  DType t = n.to == onnx::kFloat ? DType::f32 : DType::i64;
  o.reset(t, x.shape);
  const size_t total = x.size();
  if (x.type == t) {
    if (t == DType::f32) std::copy(x.f.begin(), x.f.end(), o.f.begin());
    else std::copy(x.i.begin(), x.i.end(), o.i.begin());
  } else if (t == DType::f32) {
    for (size_t j = 0; j < total; ++j) o.f[j] = float(x.i[j]);
  } else {
    for (size_t j = 0; j < total; ++j) o.i[j] = int64_t(x.f[j]);
  }
  return {};
}

Result<void> shape_op(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  Tensor& o = c.out(n, 0);
  int64_t r = int64_t(x.shape.size());
  o.reset(DType::i64, std::span<const int64_t>(&r, 1));
  std::copy(x.shape.begin(), x.shape.end(), o.i.begin());
  return {};
}

Result<void> constant_of_shape(Ctx& c, const Node& n) {
  auto dims = ints_of(c.in(n, 0));
  for (int64_t d : dims)
    if (d < 0) return fail(n.label + ": negative dimension");
  Tensor& o = c.out(n, 0);
  o.reset(n.value.type, dims);
  if (n.value.type == DType::f32) std::fill(o.f.begin(), o.f.end(), n.value.f[0]);
  else std::fill(o.i.begin(), o.i.end(), n.value.i[0]);
  return {};
}

Result<void> reshape(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  auto dims = ints_of(c.in(n, 1));
  int infer = -1;
  int64_t known = 1;
  for (size_t k = 0; k < dims.size(); ++k) {
    if (dims[k] == 0) {
      if (k >= x.shape.size()) return fail(n.label + ": 0 in the new shape has no input dimension to copy");
      dims[k] = x.shape[k];
    }
    if (dims[k] == -1) {
      if (infer >= 0) return fail(n.label + ": more than one -1 in the new shape");
      infer = int(k);
    } else if (dims[k] < 0) {
      return fail(n.label + ": negative dimension in the new shape");
    } else {
      known *= dims[k];
    }
  }
  const int64_t total = int64_t(x.size());
  if (infer >= 0) {
    if (known == 0 || total % known != 0) return fail(n.label + ": cannot infer the -1 dimension for " + dims_text(x.shape));
    dims[size_t(infer)] = total / known;
  } else if (known != total) {
    return fail(n.label + ": cannot reshape " + dims_text(x.shape) + " to " + dims_text(dims));
  }
  Tensor& o = c.out(n, 0);
  o.reset(x.type, dims);
  if (x.type == DType::f32) std::copy(x.f.begin(), x.f.end(), o.f.begin());
  else std::copy(x.i.begin(), x.i.end(), o.i.begin());
  return {};
}

Result<void> transpose(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  const size_t rank = x.shape.size();
  std::vector<int64_t> perm = n.ints;
  if (perm.empty())
    for (size_t k = rank; k-- > 0;) perm.push_back(int64_t(k));
  if (perm.size() != rank || rank > 8) return fail(n.label + ": the permutation does not fit " + dims_text(x.shape));
  std::vector<bool> used(rank, false);
  std::vector<int64_t> shape(rank), src_strides(rank);
  auto xs = strides_of(x.shape);
  for (size_t k = 0; k < rank; ++k) {
    if (perm[k] < 0 || perm[k] >= int64_t(rank) || used[size_t(perm[k])]) return fail(n.label + ": bad permutation");
    used[size_t(perm[k])] = true;
    shape[k] = x.shape[size_t(perm[k])];
    src_strides[k] = xs[size_t(perm[k])];
  }
  Tensor& o = c.out(n, 0);
  o.reset(x.type, shape);
  auto os = strides_of(shape);
  by_type(x.type, [&](auto zero) {
    using T = decltype(zero);
    copy_box<T>(data<T>(o), os, 0, data<T>(x), src_strides, 0, shape);
  });
  return {};
}

Result<void> concat(Ctx& c, const Node& n) {
  const Tensor& first = c.in(n, 0);
  auto axis = norm_axis(n.axis, first.shape.size(), n.label);
  if (!axis) return std::move(axis).take_error();
  std::vector<int64_t> shape = first.shape;
  shape[size_t(*axis)] = 0;
  for (size_t k = 0; k < n.in.size(); ++k) {
    const Tensor& t = c.in(n, k);
    if (t.type != first.type || t.shape.size() != first.shape.size()) return fail(n.label + ": inputs do not match");
    for (size_t d = 0; d < shape.size(); ++d)
      if (d != size_t(*axis) && t.shape[d] != first.shape[d])
        return fail(n.label + ": shapes " + dims_text(first.shape) + " and " + dims_text(t.shape) + " do not concatenate");
    shape[size_t(*axis)] += t.shape[size_t(*axis)];
  }
  Tensor& o = c.out(n, 0);
  o.reset(first.type, shape);
  int64_t outer = 1, after = 1;
  for (size_t d = 0; d < size_t(*axis); ++d) outer *= shape[d];
  for (size_t d = size_t(*axis) + 1; d < shape.size(); ++d) after *= shape[d];
  const int64_t out_row = shape[size_t(*axis)] * after;
  by_type(first.type, [&](auto zero) {
    using T = decltype(zero);
    T* po = data<T>(o);
    int64_t offset = 0;
    for (size_t k = 0; k < n.in.size(); ++k) {
      const Tensor& t = c.in(n, k);
      const int64_t row = t.shape[size_t(*axis)] * after;
      const T* pt = data<T>(t);
      for (int64_t r = 0; r < outer; ++r) std::copy(pt + r * row, pt + (r + 1) * row, po + r * out_row + offset);
      offset += row;
    }
  });
  return {};
}

Result<void> gather(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  const Tensor& idx_t = c.in(n, 1);
  if (idx_t.type != DType::i64) return fail(n.label + ": the indices are not int64");
  auto axis = norm_axis(n.axis, x.shape.size(), n.label);
  if (!axis) return std::move(axis).take_error();
  const size_t ax = size_t(*axis);
  std::vector<int64_t> shape(x.shape.begin(), x.shape.begin() + ptrdiff_t(ax));
  shape.insert(shape.end(), idx_t.shape.begin(), idx_t.shape.end());
  shape.insert(shape.end(), x.shape.begin() + ptrdiff_t(ax) + 1, x.shape.end());
  int64_t outer = 1, after = 1;
  for (size_t d = 0; d < ax; ++d) outer *= x.shape[d];
  for (size_t d = ax + 1; d < x.shape.size(); ++d) after *= x.shape[d];
  const int64_t dim = x.shape[ax];
  const size_t count = idx_t.size();
  for (size_t j = 0; j < count; ++j)
    if (idx_t.i[j] < -dim || idx_t.i[j] >= dim) return fail(n.label + ": index " + std::to_string(idx_t.i[j]) + " is out of range");
  Tensor& o = c.out(n, 0);
  o.reset(x.type, shape);
  by_type(x.type, [&](auto zero) {
    using T = decltype(zero);
    const T* px = data<T>(x);
    T* po = data<T>(o);
    for (int64_t r = 0; r < outer; ++r)
      for (size_t j = 0; j < count; ++j) {
        int64_t k = idx_t.i[j] < 0 ? idx_t.i[j] + dim : idx_t.i[j];
        std::copy(px + (r * dim + k) * after, px + (r * dim + k + 1) * after, po + (r * int64_t(count) + int64_t(j)) * after);
      }
  });
  return {};
}

Result<void> squeeze_unsqueeze(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  std::vector<int64_t> axes = n.ints;
  bool has_axes = n.has_axes;
  if (c.has(n, 1)) {
    axes = ints_of(c.in(n, 1));
    has_axes = true;
  }
  std::vector<int64_t> shape;
  if (n.op == Op::Squeeze) {
    std::vector<bool> drop(x.shape.size(), false);
    for (int64_t a : axes) {
      auto ax = norm_axis(a, x.shape.size(), n.label);
      if (!ax) return std::move(ax).take_error();
      if (x.shape[size_t(*ax)] != 1) return fail(n.label + ": axis " + std::to_string(a) + " of " + dims_text(x.shape) + " is not 1");
      drop[size_t(*ax)] = true;
    }
    for (size_t d = 0; d < x.shape.size(); ++d)
      if (!(has_axes ? drop[d] : x.shape[d] == 1)) shape.push_back(x.shape[d]);
  } else {
    if (!has_axes) return fail(n.label + ": no axes");
    const size_t rank = x.shape.size() + axes.size();
    std::vector<bool> add(rank, false);
    for (int64_t a : axes) {
      auto ax = norm_axis(a, rank, n.label);
      if (!ax) return std::move(ax).take_error();
      if (add[size_t(*ax)]) return fail(n.label + ": repeated axis");
      add[size_t(*ax)] = true;
    }
    size_t from = 0;
    for (size_t d = 0; d < rank; ++d) shape.push_back(add[d] ? 1 : x.shape[from++]);
  }
  Tensor& o = c.out(n, 0);
  o.reset(x.type, shape);
  if (x.type == DType::f32) std::copy(x.f.begin(), x.f.end(), o.f.begin());
  else std::copy(x.i.begin(), x.i.end(), o.i.begin());
  return {};
}

Result<void> slice(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  auto starts = ints_of(c.in(n, 1));
  auto ends = ints_of(c.in(n, 2));
  std::vector<int64_t> axes, steps;
  if (c.has(n, 3)) axes = ints_of(c.in(n, 3));
  else for (size_t k = 0; k < starts.size(); ++k) axes.push_back(int64_t(k));
  if (c.has(n, 4)) steps = ints_of(c.in(n, 4));
  else steps.assign(starts.size(), 1);
  if (ends.size() != starts.size() || axes.size() != starts.size() || steps.size() != starts.size())
    return fail(n.label + ": starts, ends, axes and steps differ in length");
  const size_t rank = x.shape.size();
  std::vector<int64_t> begin(rank, 0), step(rank, 1), shape = x.shape;
  for (size_t k = 0; k < axes.size(); ++k) {
    auto ax = norm_axis(axes[k], rank, n.label);
    if (!ax) return std::move(ax).take_error();
    const int64_t dim = x.shape[size_t(*ax)];
    const int64_t s = steps[k];
    if (s == 0) return fail(n.label + ": step 0");
    int64_t b = starts[k], e = ends[k];
    if (b < 0) b += dim;
    if (e < 0) e += dim;
    if (s > 0) {
      b = std::clamp<int64_t>(b, 0, dim);
      e = std::clamp<int64_t>(e, 0, dim);
    } else {
      b = std::clamp<int64_t>(b, 0, dim - 1);
      e = std::clamp<int64_t>(e, -1, dim - 1);
    }
    int64_t count = s > 0 ? (e - b + s - 1) / s : (b - e + (-s) - 1) / (-s);
    begin[size_t(*ax)] = b;
    step[size_t(*ax)] = s;
    shape[size_t(*ax)] = std::max<int64_t>(count, 0);
  }
  Tensor& o = c.out(n, 0);
  o.reset(x.type, shape);
  auto xs = strides_of(x.shape);
  int64_t base = 0;
  std::vector<int64_t> src_strides(rank);
  for (size_t d = 0; d < rank; ++d) {
    base += begin[d] * xs[d];
    src_strides[d] = xs[d] * step[d];
  }
  auto os = strides_of(shape);
  by_type(x.type, [&](auto zero) {
    using T = decltype(zero);
    copy_box<T>(data<T>(o), os, 0, data<T>(x), src_strides, base, shape);
  });
  return {};
}

Result<void> pad(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  auto pads = ints_of(c.in(n, 1));
  const size_t rank = x.shape.size();
  if (pads.size() != 2 * rank) return fail(n.label + ": " + std::to_string(pads.size()) + " pads for rank " + std::to_string(rank));
  std::vector<int64_t> shape(rank), box(rank);
  for (size_t d = 0; d < rank; ++d) {
    shape[d] = x.shape[d] + pads[d] + pads[d + rank];
    if (shape[d] < 0) return fail(n.label + ": the padding removes more than the input has");
  }
  Tensor& o = c.out(n, 0);
  o.reset(x.type, shape);
  if (n.pad_slot >= 0) c.st.pad_time[size_t(n.pad_slot)] = rank == 4 ? std::array<int64_t, 2>{pads[2], pads[2 + rank]} : std::array<int64_t, 2>{-1, -1};
  auto xs = strides_of(x.shape), os = strides_of(shape);
  int64_t src_base = 0, dst_base = 0;
  for (size_t d = 0; d < rank; ++d) {
    // The part of the input that lands inside the output.
    const int64_t first = std::max<int64_t>(0, -pads[d]);
    const int64_t last = std::min<int64_t>(x.shape[d], shape[d] - pads[d]);
    box[d] = std::max<int64_t>(0, last - first);
    src_base += first * xs[d];
    dst_base += (first + pads[d]) * os[d];
  }
  by_type(x.type, [&](auto zero) {
    using T = decltype(zero);
    T fill = 0;
    if (c.has(n, 2)) {
      const Tensor& v = c.in(n, 2);
      if (v.size() != 1) return;
      fill = v.type == DType::f32 ? T(v.f[0]) : T(v.i[0]);
    }
    T* po = data<T>(o);
    std::fill(po, po + o.size(), fill);
    copy_box<T>(po, os, dst_base, data<T>(x), xs, src_base, box);
  });
  return {};
}

Result<void> matmul(Ctx& c, const Node& n) {
  const Tensor& a = c.in(n, 0);
  const Tensor& b = c.in(n, 1);
  if (a.type != DType::f32 || b.type != DType::f32) return fail(n.label + ": inputs are not float tensors");
  if (a.shape.size() < 2 || b.shape.size() < 2) return fail(n.label + ": inputs of rank below 2");
  const int64_t M = a.shape[a.shape.size() - 2], K = a.shape.back(), N = b.shape.back();
  if (b.shape[b.shape.size() - 2] != K) return fail(n.label + ": shapes " + dims_text(a.shape) + " and " + dims_text(b.shape) + " do not multiply");
  int64_t batch_a = int64_t(a.size()) / std::max<int64_t>(M * K, 1), batch_b = int64_t(b.size()) / std::max<int64_t>(K * N, 1);
  std::vector<int64_t> shape;
  if (b.shape.size() == 2) {
    shape.assign(a.shape.begin(), a.shape.end() - 1);
  } else if (std::equal(a.shape.begin(), a.shape.end() - 2, b.shape.begin(), b.shape.end() - 2)) {
    shape.assign(a.shape.begin(), a.shape.end() - 1);
  } else {
    return fail(n.label + ": batch shapes " + dims_text(a.shape) + " and " + dims_text(b.shape) + " are not supported");
  }
  shape.push_back(N);
  Tensor& o = c.out(n, 0);
  o.reset(DType::f32, shape);
  std::fill(o.f.begin(), o.f.end(), 0.f);
  for (int64_t bt = 0; bt < batch_a; ++bt) {
    const float* pa = a.f.data() + bt * M * K;
    const float* pb = b.f.data() + (batch_b == 1 ? 0 : bt) * K * N;
    float* po = o.f.data() + bt * M * N;
    for (int64_t m = 0; m < M; ++m) {
      float* row = po + m * N;
      if (N == 1) {
        float acc = 0.f;
        for (int64_t k = 0; k < K; ++k) acc += pa[m * K + k] * pb[k];
        row[0] = acc;
        continue;
      }
      for (int64_t k = 0; k < K; ++k) {
        const float av = pa[m * K + k];
        const float* brow = pb + k * N;
        for (int64_t j = 0; j < N; ++j) row[j] += av * brow[j];
      }
    }
  }
  return {};
}

// Grouped linear layer: out[b,t,g,h] = sum_i x[b,t,g,i] * w[g,i,h].
Result<void> einsum(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  const Tensor& w = c.in(n, 1);
  if (x.type != DType::f32 || w.type != DType::f32) return fail(n.label + ": inputs are not float tensors");
  if (x.shape.size() != 4 || w.shape.size() != 3 || x.shape[2] != w.shape[0] || x.shape[3] != w.shape[1])
    return fail(n.label + ": shapes " + dims_text(x.shape) + " and " + dims_text(w.shape) + " do not fit btgi,gih->btgh");
  const int64_t BT = x.shape[0] * x.shape[1], G = w.shape[0], I = w.shape[1], H = w.shape[2];
  const int64_t dims[4] = {x.shape[0], x.shape[1], G, H};
  Tensor& o = c.out(n, 0);
  o.reset(DType::f32, dims);
  for (int64_t r = 0; r < BT; ++r)
    for (int64_t g = 0; g < G; ++g) {
      const float* px = x.f.data() + (r * G + g) * I;
      const float* pw = w.f.data() + g * I * H;
      float* po = o.f.data() + (r * G + g) * H;
      std::fill(po, po + H, 0.f);
      for (int64_t i = 0; i < I; ++i) {
        const float xv = px[i];
        const float* wrow = pw + i * H;
        for (int64_t h = 0; h < H; ++h) po[h] += xv * wrow[h];
      }
    }
  return {};
}

struct Conv2d {
  int64_t N, C, H, W, M, kH, kW, G, sh, sw, dh, dw, pt, pl, pb, pr;
};

// Adds the convolution of x into o (o already holds the bias).
void conv2d(const Conv2d& p, const float* x, const float* w, float* o, int64_t Ho, int64_t Wo) {
  const int64_t Cg = p.C / p.G, Mg = p.M / p.G;
  for (int64_t nb = 0; nb < p.N; ++nb)
    for (int64_t m = 0; m < p.M; ++m) {
      const int64_t g = m / Mg;
      float* om = o + (nb * p.M + m) * Ho * Wo;
      for (int64_t ci = 0; ci < Cg; ++ci) {
        const float* xc = x + (nb * p.C + g * Cg + ci) * p.H * p.W;
        const float* wk = w + (m * Cg + ci) * p.kH * p.kW;
        for (int64_t kh = 0; kh < p.kH; ++kh)
          for (int64_t kw = 0; kw < p.kW; ++kw) {
            const float wv = wk[kh * p.kW + kw];
            // Output columns whose input column iw = ow*sw - pl + kw*dw lies inside the row.
            const int64_t off = kw * p.dw - p.pl;
            int64_t lo = off >= 0 ? 0 : (-off + p.sw - 1) / p.sw;
            int64_t hi = std::min<int64_t>(Wo, (p.W - 1 - off) / p.sw + 1);
            if (p.W - 1 - off < 0) hi = 0;
            for (int64_t oh = 0; oh < Ho; ++oh) {
              const int64_t ih = oh * p.sh - p.pt + kh * p.dh;
              if (ih < 0 || ih >= p.H) continue;
              const float* xr = xc + ih * p.W + off;
              float* orow = om + oh * Wo;
              if (p.sw == 1)
                for (int64_t ow = lo; ow < hi; ++ow) orow[ow] += wv * xr[ow];
              else
                for (int64_t ow = lo; ow < hi; ++ow) orow[ow] += wv * xr[ow * p.sw];
            }
          }
      }
    }
}

Result<void> conv(Ctx& c, const Node& n) {
  const Tensor* x = &c.in(n, 0);
  const Tensor& w = c.in(n, 1);
  if (x->type != DType::f32 || w.type != DType::f32) return fail(n.label + ": inputs are not float tensors");
  if (x->shape.size() != 4 || w.shape.size() != 4) return fail(n.label + ": only 2-D convolutions are supported");
  Conv2d p{};
  p.G = n.group;
  p.M = w.shape[0];
  p.kH = w.shape[2];
  p.kW = w.shape[3];
  if (!n.kernel.empty() && (n.kernel.size() != 2 || n.kernel[0] != p.kH || n.kernel[1] != p.kW))
    return fail(n.label + ": kernel_shape does not match the weights");
  p.sh = n.strides.empty() ? 1 : n.strides[0];
  p.sw = n.strides.empty() ? 1 : n.strides[1];
  p.dh = n.dilations.empty() ? 1 : n.dilations[0];
  p.dw = n.dilations.empty() ? 1 : n.dilations[1];
  p.pt = n.pads.empty() ? 0 : n.pads[0];
  p.pl = n.pads.empty() ? 0 : n.pads[1];
  p.pb = n.pads.empty() ? 0 : n.pads[2];
  p.pr = n.pads.empty() ? 0 : n.pads[3];

  if (c.streaming && n.stream_slot >= 0) {
    // The input holds (kH - 1) frames of padding followed by the new frames; the padding is
    // replaced by the frames the previous steps left.
    const auto& tp = c.st.pad_time[size_t(c.net.nodes[size_t(n.pad_node)].pad_slot)];
    const int64_t keep = p.kH - 1;
    if (tp[0] != keep || tp[1] != 0 || x->shape[2] < keep)
      return fail(n.label + ": its input is not padded for step-by-step running");
    const int64_t frames = x->shape[2] - keep;
    Tensor& hist = c.st.conv_history[size_t(n.stream_slot)];
    Tensor& joined = c.st.conv_input[size_t(n.stream_slot)];
    const int64_t N = x->shape[0], C = x->shape[1], Wd = x->shape[3];
    if (!c.st.conv_started[size_t(n.stream_slot)]) {
      const int64_t hd[4] = {N, C, keep, Wd};
      hist.reset(DType::f32, hd);
      for (int64_t r = 0; r < N * C; ++r)
        std::copy(x->f.begin() + r * x->shape[2] * Wd, x->f.begin() + (r * x->shape[2] + keep) * Wd, hist.f.begin() + r * keep * Wd);
      c.st.conv_started[size_t(n.stream_slot)] = true;
    } else if (hist.shape[0] != N || hist.shape[1] != C || hist.shape[3] != Wd) {
      return fail(n.label + ": the step's shape changed during the stream");
    }
    joined.reset(DType::f32, x->shape);
    const int64_t T = x->shape[2];
    for (int64_t r = 0; r < N * C; ++r) {
      float* dst = joined.f.data() + r * T * Wd;
      std::copy(hist.f.begin() + r * keep * Wd, hist.f.begin() + (r + 1) * keep * Wd, dst);
      std::copy(x->f.begin() + (r * T + keep) * Wd, x->f.begin() + (r + 1) * T * Wd, dst + keep * Wd);
      // The last keep frames are the history of the next step.
      std::copy(dst + frames * Wd, dst + T * Wd, hist.f.begin() + r * keep * Wd);
    }
    x = &joined;
  }

  p.N = x->shape[0];
  p.C = x->shape[1];
  p.H = x->shape[2];
  p.W = x->shape[3];
  if (p.G < 1 || p.C % p.G != 0 || p.M % p.G != 0 || w.shape[1] != p.C / p.G)
    return fail(n.label + ": weights " + dims_text(w.shape) + " do not fit input " + dims_text(x->shape) + " with " + std::to_string(p.G) + " groups");
  const int64_t Ho = (p.H + p.pt + p.pb - p.dh * (p.kH - 1) - 1) / p.sh + 1;
  const int64_t Wo = (p.W + p.pl + p.pr - p.dw * (p.kW - 1) - 1) / p.sw + 1;
  if (Ho <= 0 || Wo <= 0) return fail(n.label + ": the input " + dims_text(x->shape) + " is smaller than the kernel");
  const int64_t dims[4] = {p.N, p.M, Ho, Wo};
  Tensor& o = c.out(n, 0);
  o.reset(DType::f32, dims);
  const bool bias = c.has(n, 2);
  if (bias && c.in(n, 2).size() != size_t(p.M)) return fail(n.label + ": the bias does not fit");
  for (int64_t r = 0; r < p.N * p.M; ++r)
    std::fill(o.f.begin() + r * Ho * Wo, o.f.begin() + (r + 1) * Ho * Wo, bias ? c.in(n, 2).f[size_t(r % p.M)] : 0.f);
  conv2d(p, x->f.data(), w.f.data(), o.f.data(), Ho, Wo);
  return {};
}

Result<void> conv_transpose(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  const Tensor& w = c.in(n, 1);
  if (x.type != DType::f32 || w.type != DType::f32) return fail(n.label + ": inputs are not float tensors");
  if (x.shape.size() != 4 || w.shape.size() != 4) return fail(n.label + ": only 2-D transposed convolutions are supported");
  const int64_t N = x.shape[0], C = x.shape[1], H = x.shape[2], W = x.shape[3];
  const int64_t G = n.group, kH = w.shape[2], kW = w.shape[3];
  if (G < 1 || C % G != 0 || w.shape[0] != C) return fail(n.label + ": weights " + dims_text(w.shape) + " do not fit input " + dims_text(x.shape));
  const int64_t Mg = w.shape[1], M = Mg * G, Cg = C / G;
  const int64_t sh = n.strides.empty() ? 1 : n.strides[0], sw = n.strides.empty() ? 1 : n.strides[1];
  const int64_t dh = n.dilations.empty() ? 1 : n.dilations[0], dw = n.dilations.empty() ? 1 : n.dilations[1];
  const int64_t pt = n.pads.empty() ? 0 : n.pads[0], pl = n.pads.empty() ? 0 : n.pads[1];
  const int64_t pb = n.pads.empty() ? 0 : n.pads[2], pr = n.pads.empty() ? 0 : n.pads[3];
  const int64_t oph = n.output_padding.empty() ? 0 : n.output_padding[0], opw = n.output_padding.empty() ? 0 : n.output_padding[1];
  if (c.streaming && (kH != 1 || sh != 1 || pt != 0 || pb != 0 || oph != 0))
    return fail(n.label + ": a transposed convolution across time cannot run step by step");
  const int64_t Ho = (H - 1) * sh - pt - pb + dh * (kH - 1) + oph + 1;
  const int64_t Wo = (W - 1) * sw - pl - pr + dw * (kW - 1) + opw + 1;
  if (Ho <= 0 || Wo <= 0) return fail(n.label + ": empty output");
  const int64_t dims[4] = {N, M, Ho, Wo};
  Tensor& o = c.out(n, 0);
  o.reset(DType::f32, dims);
  const bool bias = c.has(n, 2);
  if (bias && c.in(n, 2).size() != size_t(M)) return fail(n.label + ": the bias does not fit");
  for (int64_t r = 0; r < N * M; ++r)
    std::fill(o.f.begin() + r * Ho * Wo, o.f.begin() + (r + 1) * Ho * Wo, bias ? c.in(n, 2).f[size_t(r % M)] : 0.f);
  for (int64_t nb = 0; nb < N; ++nb)
    for (int64_t ci = 0; ci < C; ++ci) {
      const int64_t g = ci / Cg;
      const float* xc = x.f.data() + (nb * C + ci) * H * W;
      for (int64_t mo = 0; mo < Mg; ++mo) {
        const int64_t m = g * Mg + mo;
        float* om = o.f.data() + (nb * M + m) * Ho * Wo;
        const float* wk = w.f.data() + (ci * Mg + mo) * kH * kW;
        for (int64_t ih = 0; ih < H; ++ih)
          for (int64_t kh = 0; kh < kH; ++kh) {
            const int64_t oh = ih * sh - pt + kh * dh;
            if (oh < 0 || oh >= Ho) continue;
            for (int64_t kw = 0; kw < kW; ++kw) {
              const float wv = wk[kh * kW + kw];
              for (int64_t iw = 0; iw < W; ++iw) {
                const int64_t ow = iw * sw - pl + kw * dw;
                if (ow >= 0 && ow < Wo) om[oh * Wo + ow] += wv * xc[ih * W + iw];
              }
            }
          }
      }
    }
  return {};
}

Result<void> gru(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  if (x.type != DType::f32 || x.shape.size() != 3) return fail(n.label + ": the input is not a [seq, batch, features] float tensor");
  const int64_t S = x.shape[0], B = x.shape[1], I = x.shape[2], Hd = n.hidden;
  if (I != n.gru_input) return fail(n.label + ": input size " + std::to_string(I) + " does not fit the weights");
  if (c.has(n, 4)) return fail(n.label + ": sequence lengths are not supported");
  NetworkState& st = c.st;
  // Hidden state: carried over in a stream, else the given initial state, else zeros.
  Tensor* h = nullptr;
  Tensor& carried = st.gru_h[size_t(n.stream_slot)];
  const bool continuing = c.streaming && st.gru_started[size_t(n.stream_slot)];
  Tensor local;
  h = c.streaming ? &carried : &local;
  if (continuing) {
    if (carried.shape[1] != B) return fail(n.label + ": the batch size changed during the stream");
  } else {
    const int64_t hd[3] = {1, B, Hd};
    h->reset(DType::f32, hd);
    if (c.has(n, 5)) {
      const Tensor& h0 = c.in(n, 5);
      if (h0.size() != size_t(B * Hd)) return fail(n.label + ": the initial state does not fit");
      std::copy(h0.f.begin(), h0.f.end(), h->f.begin());
    } else {
      std::fill(h->f.begin(), h->f.end(), 0.f);
    }
    if (c.streaming) st.gru_started[size_t(n.stream_slot)] = true;
  }
  const int64_t G3 = 3 * Hd;
  st.scratch.resize(size_t(2 * G3));
  float* gx = st.scratch.data();
  float* gh = gx + G3;
  Tensor* y = n.out.size() > 0 && n.out[0] >= 0 ? &c.out(n, 0) : nullptr;
  if (y) {
    const int64_t yd[4] = {S, 1, B, Hd};
    y->reset(DType::f32, yd);
  }
  const float* wt = n.w_t.data();
  const float* rt = n.r_t.data();
  const float* bw = n.bias.data();
  const float* br = bw + G3;
  for (int64_t t = 0; t < S; ++t)
    for (int64_t b = 0; b < B; ++b) {
      const float* xv = x.f.data() + (t * B + b) * I;
      float* hv = h->f.data() + b * Hd;
      std::copy(bw, bw + G3, gx);
      std::copy(br, br + G3, gh);
      for (int64_t i = 0; i < I; ++i) {
        const float v = xv[i];
        const float* row = wt + i * G3;
        for (int64_t j = 0; j < G3; ++j) gx[j] += v * row[j];
      }
      for (int64_t i = 0; i < Hd; ++i) {
        const float v = hv[i];
        const float* row = rt + i * G3;
        for (int64_t j = 0; j < G3; ++j) gh[j] += v * row[j];
      }
      // Gate order z, r, h.
      for (int64_t j = 0; j < Hd; ++j) {
        const float z = 1.f / (1.f + std::exp(-(gx[j] + gh[j])));
        const float r = 1.f / (1.f + std::exp(-(gx[Hd + j] + gh[Hd + j])));
        const float cand = std::tanh(gx[2 * Hd + j] + r * gh[2 * Hd + j]);
        hv[j] = (1.f - z) * cand + z * hv[j];
      }
      if (y) std::copy(hv, hv + Hd, y->f.data() + (t * B + b) * Hd);
    }
  if (n.out.size() > 1 && n.out[1] >= 0) {
    Tensor& yh = c.out(n, 1);
    yh.reset(DType::f32, h->shape);
    std::copy(h->f.begin(), h->f.end(), yh.f.begin());
  }
  return {};
}

Result<void> execute(Ctx& c, const Node& n) {
  switch (n.op) {
    case Op::Add:
    case Op::Mul: return binary(c, n);
    case Op::Relu:
    case Op::Sigmoid:
    case Op::Tanh: return unary(c, n);
    case Op::Cast: return cast(c, n);
    case Op::Concat: return concat(c, n);
    case Op::Constant: return {};
    case Op::ConstantOfShape: return constant_of_shape(c, n);
    case Op::Conv: return conv(c, n);
    case Op::ConvTranspose: return conv_transpose(c, n);
    case Op::Einsum: return einsum(c, n);
    case Op::GRU: return gru(c, n);
    case Op::Gather: return gather(c, n);
    case Op::MatMul: return matmul(c, n);
    case Op::Pad: return pad(c, n);
    case Op::Reshape: return reshape(c, n);
    case Op::Shape: return shape_op(c, n);
    case Op::Slice: return slice(c, n);
    case Op::Squeeze:
    case Op::Unsqueeze: return squeeze_unsqueeze(c, n);
    case Op::Transpose: return transpose(c, n);
  }
  return fail(n.label + ": not runnable");
}

// ---------- loading

const onnx::Attribute* find_attr(const onnx::Node& n, const char* name) {
  for (const auto& a : n.attributes)
    if (a.name == name) return &a;
  return nullptr;
}

Result<void> compile_node(const onnx::Node& src, Node& n, const OpSpec& spec, const std::string& label) {
  for (const auto& a : src.attributes)
    if (std::find(spec.attributes.begin(), spec.attributes.end(), a.name) == spec.attributes.end())
      return fail(label + ": attribute " + a.name + " is not supported");
  auto ints = [&](const char* name, std::vector<int64_t>& out) {
    if (auto a = find_attr(src, name)) out = a->ints;
  };
  auto integer = [&](const char* name, int64_t fallback) {
    auto a = find_attr(src, name);
    return a ? a->i : fallback;
  };
  switch (n.op) {
    case Op::Cast:
      n.to = integer("to", 0);
      if (n.to != onnx::kFloat && n.to != onnx::kInt64)
        return fail(label + ": cast to element type " + std::to_string(n.to) + " is not supported");
      break;
    case Op::Concat:
      if (!find_attr(src, "axis")) return fail(label + ": no axis");
      n.axis = integer("axis", 0);
      break;
    case Op::Gather: n.axis = integer("axis", 0); break;
    case Op::Conv:
    case Op::ConvTranspose: {
      if (auto a = find_attr(src, "auto_pad"); a && a->s != "NOTSET")
        return fail(label + ": auto_pad " + a->s + " is not supported");
      n.group = integer("group", 1);
      ints("kernel_shape", n.kernel);
      ints("pads", n.pads);
      ints("strides", n.strides);
      ints("dilations", n.dilations);
      ints("output_padding", n.output_padding);
      auto check = [&](const std::vector<int64_t>& v, size_t len, const char* what) -> Result<void> {
        if (!v.empty() && v.size() != len) return fail(label + ": " + what + " must have " + std::to_string(len) + " values");
        for (int64_t e : v)
          if (e < 0) return fail(label + ": negative " + what);
        return {};
      };
      for (auto r : {check(n.kernel, 2, "kernel_shape"), check(n.pads, 4, "pads"), check(n.strides, 2, "strides"),
                     check(n.dilations, 2, "dilations"), check(n.output_padding, 2, "output_padding")})
        if (!r) return r;
      for (int64_t e : n.strides)
        if (e < 1) return fail(label + ": strides must be at least 1");
      for (int64_t e : n.dilations)
        if (e < 1) return fail(label + ": dilations must be at least 1");
      break;
    }
    case Op::Einsum: {
      auto a = find_attr(src, "equation");
      std::string eq;
      for (char ch : a ? a->s : std::string()) if (ch != ' ') eq += ch;
      if (eq != "btgi,gih->btgh") return fail(label + ": equation " + (a ? a->s : std::string()) + " is not supported");
      break;
    }
    case Op::GRU: {
      if (auto a = find_attr(src, "direction"); a && a->s != "forward")
        return fail(label + ": direction " + a->s + " is not supported");
      if (integer("layout", 0) != 0) return fail(label + ": layout 1 is not supported");
      n.hidden = integer("hidden_size", 0);
      n.linear_before_reset = integer("linear_before_reset", 0) != 0;
      if (!n.linear_before_reset) return fail(label + ": linear_before_reset 0 is not supported");
      if (n.hidden <= 0) return fail(label + ": no hidden_size");
      break;
    }
    case Op::Pad:
      if (auto a = find_attr(src, "mode"); a && a->s != "constant") return fail(label + ": mode " + a->s + " is not supported");
      break;
    case Op::Reshape:
      if (integer("allowzero", 0) != 0) return fail(label + ": allowzero 1 is not supported");
      break;
    case Op::Squeeze:
    case Op::Unsqueeze:
      n.has_axes = find_attr(src, "axes") != nullptr;
      ints("axes", n.ints);
      break;
    case Op::Transpose: ints("perm", n.ints); break;
    case Op::ConstantOfShape:
      if (auto a = find_attr(src, "value")) {
        if (!a->has_tensor || a->t.size() != 1) return fail(label + ": value must be a one-element tensor");
        n.value = a->t;
      } else {
        const int64_t one = 1;
        n.value.reset(DType::f32, std::span<const int64_t>(&one, 1));
        n.value.f[0] = 0.f;
      }
      break;
    default: break;
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<const Network>> load_network(std::string_view onnx_bytes, std::string_view what) {
  const std::string name(what);
  auto parsed = onnx::parse_model(onnx_bytes);
  if (!parsed) return fail(name + ": " + parsed.error());
  onnx::Graph& g = *parsed;
  if (g.opset != 0 && (g.opset < 11 || g.opset > 17))
    return fail(name + ": operator set " + std::to_string(g.opset) + " is not supported");

  auto net = std::make_shared<Network>();
  net->what = name;
  std::unordered_map<std::string, int> ids;
  auto id_of = [&](const std::string& v) {
    auto [it, added] = ids.emplace(v, int(ids.size()));
    return it->second;
  };
  std::vector<bool> defined;
  auto define = [&](int id) {
    if (size_t(id) >= defined.size()) defined.resize(size_t(id) + 1, false);
    defined[size_t(id)] = true;
  };
  auto is_defined = [&](int id) { return size_t(id) < defined.size() && defined[size_t(id)]; };

  for (auto& init : g.initializers) {
    int id = id_of(init.name);
    if (size_t(id) >= net->constants.size()) net->constants.resize(size_t(id) + 1);
    net->constants[size_t(id)] = std::make_unique<Tensor>(std::move(init.value));
    define(id);
  }
  for (const auto& in : g.inputs) {
    int id = id_of(in);
    if (is_defined(id)) continue;  // an initializer listed as an input is a constant
    net->input_names.push_back(in);
    net->input_ids.push_back(id);
    define(id);
  }
  std::map<int, int> producer;  // value id -> node index
  for (const auto& src : g.nodes) {
    std::string label = src.op_type + (src.name.empty() ? std::string() : " " + src.name);
    if (!src.domain.empty() && src.domain != "ai.onnx")
      return fail(name + ": operator " + src.op_type + " of domain " + src.domain + " is not supported");
    const OpSpec* spec = nullptr;
    for (const auto& s : op_specs())
      if (src.op_type == s.name) spec = &s;
    if (!spec) return fail(name + ": operator " + src.op_type + " is not supported");
    if (int(src.inputs.size()) < spec->min_inputs || int(src.inputs.size()) > spec->max_inputs ||
        int(src.outputs.size()) < spec->min_outputs || int(src.outputs.size()) > spec->max_outputs)
      return fail(name + ": " + label + " has an unexpected number of inputs or outputs");
    Node n;
    n.op = spec->op;
    n.label = name + ": " + label;
    auto ok = compile_node(src, n, *spec, n.label);
    if (!ok) return std::move(ok).take_error();
    for (const auto& in : src.inputs) {
      if (in.empty()) {
        n.in.push_back(-1);
        continue;
      }
      int id = id_of(in);
      if (!is_defined(id)) return fail(n.label + ": input " + in + " is not defined before it is used");
      n.in.push_back(id);
    }
    for (const auto& out : src.outputs) {
      if (out.empty()) {
        n.out.push_back(-1);
        continue;
      }
      int id = id_of(out);
      if (is_defined(id)) return fail(n.label + ": value " + out + " is defined twice");
      define(id);
      n.out.push_back(id);
      producer[id] = int(net->nodes.size());
    }
    if (n.op == Op::Constant) {
      auto a = find_attr(src, "value");
      if (!a || !a->has_tensor) return fail(n.label + ": no value tensor");
      int id = n.out[0];
      if (size_t(id) >= net->constants.size()) net->constants.resize(size_t(id) + 1);
      net->constants[size_t(id)] = std::make_unique<Tensor>(a->t);
    }
    net->nodes.push_back(std::move(n));
  }
  net->value_count = ids.size();
  net->constants.resize(net->value_count);
  for (const auto& out : g.outputs) {
    auto it = ids.find(out);
    if (it == ids.end() || !is_defined(it->second)) return fail(name + ": output " + out + " is never computed");
    net->output_names.push_back(out);
    net->output_ids.push_back(it->second);
  }

  // Second pass: weights the kernels want rearranged, and the streaming state slots.
  for (auto& n : net->nodes) {
    if (n.op == Op::Pad) n.pad_slot = net->pad_slots++;
  }
  for (auto& n : net->nodes) {
    if (n.op == Op::Conv) {
      const Tensor* w = net->constants[size_t(n.in[1])].get();
      int64_t kH = !n.kernel.empty() ? n.kernel[0] : (w && w->shape.size() == 4 ? w->shape[2] : 1);
      if (kH > 1) {
        auto p = producer.find(n.in[0]);
        const bool stride1 = n.strides.empty() || n.strides[0] == 1;
        const bool dil1 = n.dilations.empty() || n.dilations[0] == 1;
        const bool nopad = n.pads.empty() || (n.pads[0] == 0 && n.pads[2] == 0);
        if (p != producer.end() && net->nodes[size_t(p->second)].op == Op::Pad && stride1 && dil1 && nopad) {
          n.stream_slot = net->conv_streams++;
          n.pad_node = p->second;
        }
      }
    } else if (n.op == Op::GRU) {
      const Tensor* w = net->constants[size_t(n.in[1])].get();
      const Tensor* r = net->constants[size_t(n.in[2])].get();
      const Tensor* b = n.in.size() > 3 && n.in[3] >= 0 ? net->constants[size_t(n.in[3])].get() : nullptr;
      if (!w || !r || (n.in.size() > 3 && n.in[3] >= 0 && !b))
        return fail(n.label + ": weights that are computed at run time are not supported");
      const int64_t G3 = 3 * n.hidden;
      if (w->type != DType::f32 || w->shape.size() != 3 || w->shape[0] != 1 || w->shape[1] != G3)
        return fail(n.label + ": input weights " + dims_text(w->shape) + " do not fit hidden_size " + std::to_string(n.hidden));
      if (r->type != DType::f32 || r->shape != std::vector<int64_t>{1, G3, n.hidden})
        return fail(n.label + ": recurrent weights " + dims_text(r->shape) + " do not fit hidden_size " + std::to_string(n.hidden));
      if (b && (b->type != DType::f32 || b->size() != size_t(2 * G3))) return fail(n.label + ": the bias does not fit");
      const int64_t I = w->shape[2];
      n.gru_input = I;
      n.w_t.resize(size_t(I * G3));
      n.r_t.resize(size_t(n.hidden * G3));
      for (int64_t j = 0; j < G3; ++j) {
        for (int64_t i = 0; i < I; ++i) n.w_t[size_t(i * G3 + j)] = w->f[size_t(j * I + i)];
        for (int64_t i = 0; i < n.hidden; ++i) n.r_t[size_t(i * G3 + j)] = r->f[size_t(j * n.hidden + i)];
      }
      n.bias = b ? b->f : std::vector<float>(size_t(2 * G3), 0.f);
      n.stream_slot = net->gru_streams++;
    }
  }
  return std::shared_ptr<const Network>(std::move(net));
}

const std::vector<std::string>& network_inputs(const Network& net) { return net.input_names; }
const std::vector<std::string>& network_outputs(const Network& net) { return net.output_names; }

NetworkStatePtr make_state(const std::shared_ptr<const Network>& net) {
  NetworkStatePtr s(new NetworkState);
  s->net = net;
  s->slots.resize(net->value_count);
  s->ptr.resize(net->value_count, nullptr);
  for (size_t id = 0; id < net->value_count; ++id)
    s->ptr[id] = net->constants[id] ? net->constants[id].get() : &s->slots[id];
  s->conv_history.resize(size_t(net->conv_streams));
  s->conv_input.resize(size_t(net->conv_streams));
  s->conv_started.assign(size_t(net->conv_streams), false);
  s->gru_h.resize(size_t(net->gru_streams));
  s->gru_started.assign(size_t(net->gru_streams), false);
  s->pad_time.assign(size_t(net->pad_slots), {-1, -1});
  return s;
}

void reset_stream(NetworkState& state) {
  std::fill(state.conv_started.begin(), state.conv_started.end(), false);
  std::fill(state.gru_started.begin(), state.gru_started.end(), false);
}

Result<void> run(NetworkState& state, std::span<const Tensor* const> inputs, bool streaming) {
  const Network& net = *state.net;
  if (inputs.size() != net.input_ids.size())
    return fail(net.what + ": " + std::to_string(inputs.size()) + " inputs given, " + std::to_string(net.input_ids.size()) + " expected");
  for (size_t k = 0; k < inputs.size(); ++k) {
    if (!inputs[k] || inputs[k]->type != DType::f32 || inputs[k]->f.size() != inputs[k]->size())
      return fail(net.what + ": input " + net.input_names[k] + " is not a float tensor");
    state.ptr[size_t(net.input_ids[k])] = inputs[k];
  }
  Ctx c{net, state, streaming};
  for (const auto& n : net.nodes) {
    auto ok = execute(c, n);
    if (!ok) return ok;
  }
  return {};
}

const Tensor& output(const NetworkState& state, size_t index) {
  return *state.ptr[size_t(state.net->output_ids[index])];
}

}  // namespace lirvane::dfnet
