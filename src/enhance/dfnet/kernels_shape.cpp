// Kernels of the element-wise and shape operators.
#include <algorithm>
#include <cmath>

#include "enhance/dfnet/graph.h"

namespace lirvane::dfnet::kernels {
namespace {

// The same elements under a new shape (Reshape, Squeeze, Unsqueeze).
void copy_reshaped(const Tensor& x, std::span<const int64_t> dims, Tensor& o) {
  o.reset(x.type, dims);
  if (x.type == DType::f32) std::copy(x.f.begin(), x.f.end(), o.f.begin());
  else std::copy(x.i.begin(), x.i.end(), o.i.begin());
}

}  // namespace

// Add and Mul with broadcasting, where shapes are aligned from the right and a missing or size-1
// dimension stretches to match the other input. sa and sb hold each input's stride for every
// output axis, left at 0 where that input is stretched, so the same element is read again along
// that axis. For example, a [2,3] with b [3] gives b the padded shape [1,3], sb = {0,1} and an
// output of [2,3]. Both inputs must have the same element type.
Result<void> binary(Ctx& c, const Node& n) {
  const Tensor& a = c.in(n, 0);
  const Tensor& b = c.in(n, 1);
  if (a.type != b.type) return fail(n.label + ": the two inputs have different element types");
  const size_t rank = std::max(a.shape.size(), b.shape.size());
  Dims shape(rank, 0), sa(rank, 0), sb(rank, 0);
  auto astr = strides_of(a.shape), bstr = strides_of(b.shape);
  for (size_t k = 0; k < rank; ++k) {
    // Right alignment: with a of rank 1 inside rank 2, k = 0 fails the test and a counts as having
    // dimension 1 there.
    int64_t da = k + a.shape.size() >= rank ? a.shape[k + a.shape.size() - rank] : 1;
    int64_t db = k + b.shape.size() >= rank ? b.shape[k + b.shape.size() - rank] : 1;
    if (da != db && da != 1 && db != 1)
      return fail(n.label + ": shapes " + dims_text(a.shape) + " and " + dims_text(b.shape) + " do not broadcast");
    shape[k] = da == 1 ? db : da;
    // A stretched axis keeps stride 0 so that its single element repeats across the output.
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
    // If both inputs already hold the output's element count, no axis was stretched beyond leading
    // 1s, so the elements line up one to one in memory order.
    if (a.size() == total && b.size() == total) {
      if (add) for (size_t j = 0; j < total; ++j) po[j] = pa[j] + pb[j];
      else for (size_t j = 0; j < total; ++j) po[j] = pa[j] * pb[j];
      return;
    }
    // Rows are walked along the last axis with per-input steps ia and ib, which are 0 when that
    // input is stretched along it, while idx counts through the outer axes like an odometer.
    const int64_t inner = rank ? shape[rank - 1] : 1;
    const int64_t ia = rank ? sa[rank - 1] : 0, ib = rank ? sb[rank - 1] : 0;
    int64_t idx[kMaxRank] = {0};
    size_t written = 0;
    while (written < total) {
      int64_t oa = 0, ob = 0;
      // Start of the current row in each input, taken from the outer indices only.
      for (size_t k = 0; k + 1 < rank; ++k) oa += idx[k] * sa[k], ob += idx[k] * sb[k];
      T* dst = po + written;
      if (add) for (int64_t j = 0; j < inner; ++j) dst[j] = pa[oa + j * ia] + pb[ob + j * ib];
      else for (int64_t j = 0; j < inner; ++j) dst[j] = pa[oa + j * ia] * pb[ob + j * ib];
      written += size_t(inner);
      // Advance the odometer from the innermost outer axis. On wrap-around, reset that axis and
      // carry into the next one out.
      for (size_t k = rank - 1; k-- > 0;) {
        if (++idx[k] < shape[k]) break;
        idx[k] = 0;
      }
    }
  });
  return {};
}

// Relu, Sigmoid and, for any other op, tanh, on float tensors only. The output always takes the
// input's shape.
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

// n.to was limited to the float and int64 codes in compile_node, so anything that is not float
// means int64. Same-type casts copy the data unchanged. Float to int64 truncates toward zero, so
// 2.7 gives 2 and -2.7 gives -2.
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

// Writes the input's dimensions into a 1-D int64 tensor whose length is the input's rank, so a
// scalar gives an empty tensor of shape [0].
Result<void> shape_op(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  Tensor& o = c.out(n, 0);
  int64_t r = int64_t(x.shape.size());
  o.reset(DType::i64, std::span<const int64_t>(&r, 1));
  std::copy(x.shape.begin(), x.shape.end(), o.i.begin());
  return {};
}

// The output has the dimensions read from input 0, filled with the one-element value that
// compile_node stored, which is float 0 by default.
Result<void> constant_of_shape(Ctx& c, const Node& n) {
  Dims dims;
  if (!ints_of(c.in(n, 0), dims)) return fail(n.label + ": the shape has too many dimensions");
  for (int64_t d : dims)
    if (d < 0) return fail(n.label + ": negative dimension");
  Tensor& o = c.out(n, 0);
  o.reset(n.value.type, dims);
  if (n.value.type == DType::f32) std::fill(o.f.begin(), o.f.end(), n.value.f[0]);
  else std::fill(o.i.begin(), o.i.end(), n.value.i[0]);
  return {};
}

// A 0 in the new shape copies the input dimension at the same position, since allowzero is
// rejected at load. One -1 is inferred from the rest. For example, x [2,3,4] with shape [0,-1]
// gives dims[0] = 2, known = 2 and 24 / 2 = 12, so the output is [2,12]. Zeros are replaced before
// the -1 test, so a copied dimension counts toward known.
Result<void> reshape(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  Dims dims;
  if (!ints_of(c.in(n, 1), dims)) return fail(n.label + ": the shape has too many dimensions");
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
    // known is 0 when some explicit or copied dimension is 0. That case is refused here rather
    // than divided by.
    if (known == 0 || total % known != 0) return fail(n.label + ": cannot infer the -1 dimension for " + dims_text(x.shape));
    dims[size_t(infer)] = total / known;
  } else if (known != total) {
    return fail(n.label + ": cannot reshape " + dims_text(x.shape) + " to " + dims_text(dims));
  }
  copy_reshaped(x, dims, c.out(n, 0));
  return {};
}

// Output axis k takes input axis perm[k]. An empty perm reverses the axes. src_strides carries the
// input stride of each output axis, so copy_box writes the output in order while gathering from x.
// For example, x [2,3] with strides {3,1} and perm {1,0} gives shape [3,2] and src_strides {1,3}.
Result<void> transpose(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  const size_t rank = x.shape.size();
  Dims perm(n.ints);
  if (perm.empty())
    for (size_t k = rank; k-- > 0;) perm.push_back(int64_t(k));
  if (perm.size() != rank) return fail(n.label + ": the permutation does not fit " + dims_text(x.shape));
  Dims used(rank, 0), shape(rank, 0), src_strides(rank, 0);
  auto xs = strides_of(x.shape);
  for (size_t k = 0; k < rank; ++k) {
    // used records which input axes were already taken, so a repeated or out-of-range axis is
    // refused.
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

// Every input must match the first in type, in rank and in every dimension except the axis. The
// output is viewed as outer rows of out_row elements, and each input supplies a contiguous block
// of row elements per outer row, starting at a running offset. For example, joining [2,3] and
// [2,5] on axis 1 gives outer 2, after 1 and out_row 8. The first input fills 3 elements per row
// at offset 0, and the second fills 5 at offset 3.
Result<void> concat(Ctx& c, const Node& n) {
  const Tensor& first = c.in(n, 0);
  auto axis = norm_axis(n.axis, first.shape.size(), n.label);
  if (!axis) return std::move(axis).take_error();
  Dims shape(first.shape);
  // The axis length is rebuilt as the sum over all inputs, the first one included, since the loop
  // starts at k = 0.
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

// The output shape is x's dimensions before the axis, then the index tensor's shape, then x's
// dimensions after the axis. Each pair of an outer row r and an index j copies one slab of after
// elements. For example, x [4,5] on axis 0 with indices [2] holding {-1, 0} gives outer 1, after 5
// and dim 4, so rows 3 and 0 are copied into a [2,5] result.
Result<void> gather(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  const Tensor& idx_t = c.in(n, 1);
  if (idx_t.type != DType::i64) return fail(n.label + ": the indices are not int64");
  auto axis = norm_axis(n.axis, x.shape.size(), n.label);
  if (!axis) return std::move(axis).take_error();
  const size_t ax = size_t(*axis);
  Dims shape(x.shape.begin(), x.shape.begin() + ptrdiff_t(ax));
  for (int64_t d : idx_t.shape) shape.push_back(d);
  for (size_t d = ax + 1; d < x.shape.size(); ++d) shape.push_back(x.shape[d]);
  if (x.shape.size() - 1 + idx_t.shape.size() > kMaxRank) return fail(n.label + ": the result has too many dimensions");
  int64_t outer = 1, after = 1;
  for (size_t d = 0; d < ax; ++d) outer *= x.shape[d];
  for (size_t d = ax + 1; d < x.shape.size(); ++d) after *= x.shape[d];
  const int64_t dim = x.shape[ax];
  const size_t count = idx_t.size();
  // Every index is checked before the output is sized, and a negative index counts back from dim.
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

// Axes come from the attribute, or from input 1 when it is present, which then takes precedence.
// Squeeze without axes drops every dimension of 1. With axes, it drops only those listed, and each
// must be 1. Unsqueeze axes refer to positions in the result, so for x [3,4] with axes {0,-1},
// rank 4 gives add = {1,0,0,1} and shape [1,3,4,1].
Result<void> squeeze_unsqueeze(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  Dims axes(n.ints);
  bool has_axes = n.has_axes;
  if (c.has(n, 1)) {
    if (!ints_of(c.in(n, 1), axes)) return fail(n.label + ": too many axes");
    has_axes = true;
  }
  Dims shape;
  if (n.op == Op::Squeeze) {
    Dims drop(x.shape.size(), 0);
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
    if (rank > kMaxRank) return fail(n.label + ": the result has too many dimensions");
    Dims add(rank, 0);
    for (int64_t a : axes) {
      auto ax = norm_axis(a, rank, n.label);
      if (!ax) return std::move(ax).take_error();
      if (add[size_t(*ax)]) return fail(n.label + ": repeated axis");
      add[size_t(*ax)] = true;
    }
    size_t from = 0;
    // Non-inserted positions take x's dimensions in their original order.
    for (size_t d = 0; d < rank; ++d) shape.push_back(add[d] ? 1 : x.shape[from++]);
  }
  copy_reshaped(x, shape, c.out(n, 0));
  return {};
}

// Axes default to 0..n-1 and steps default to 1. A negative bound is wrapped once by dim and then
// clamped. For a negative step the end may reach -1, so the slice can include index 0. For
// example, dim 5 with start -1, end -6 and step -1 gives b 4, e -1 and count 5, which is the whole
// axis reversed.
Result<void> slice(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  Dims starts, ends, axes, steps;
  bool fits = ints_of(c.in(n, 1), starts) && ints_of(c.in(n, 2), ends);
  if (c.has(n, 3)) fits = fits && ints_of(c.in(n, 3), axes);
  else for (size_t k = 0; k < starts.size(); ++k) axes.push_back(int64_t(k));
  if (c.has(n, 4)) fits = fits && ints_of(c.in(n, 4), steps);
  else steps.assign(starts.size(), 1);
  if (!fits) return fail(n.label + ": too many slice bounds");
  if (ends.size() != starts.size() || axes.size() != starts.size() || steps.size() != starts.size())
    return fail(n.label + ": starts, ends, axes and steps differ in length");
  const size_t rank = x.shape.size();
  Dims begin(rank, 0), step(rank, 1), shape(x.shape);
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
    // Ceiling division of the span by the step. With dim 10, start 1, end 8 and step 3,
    // (8-1+3-1)/3 = 3 picks 1, 4 and 7. An empty or backward span ends at count 0.
    int64_t count = s > 0 ? (e - b + s - 1) / s : (b - e + (-s) - 1) / (-s);
    begin[size_t(*ax)] = b;
    step[size_t(*ax)] = s;
    shape[size_t(*ax)] = std::max<int64_t>(count, 0);
  }
  Tensor& o = c.out(n, 0);
  o.reset(x.type, shape);
  auto xs = strides_of(x.shape);
  // base is the offset of the first element taken. The strides are scaled by each step, and a
  // negative step gives a negative stride, so copy_box walks backward.
  int64_t base = 0;
  Dims src_strides(rank, 0);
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

// pads holds the rank begin amounts followed by the rank end amounts, and a negative amount crops.
// The output is first filled with the constant, then the box where the input and output overlap is
// copied in. For rank 4 the begin and end pads of axis 2 are stored in this Pad's pad_time slot,
// and {-1,-1} is stored otherwise.
Result<void> pad(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  Dims pads;
  if (!ints_of(c.in(n, 1), pads)) return fail(n.label + ": too many pads");
  const size_t rank = x.shape.size();
  if (pads.size() != 2 * rank) return fail(n.label + ": " + std::to_string(pads.size()) + " pads for rank " + std::to_string(rank));
  Dims shape(rank, 0), box(rank, 0);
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
    // For example, dim 5 with begin -1 and end 2 gives shape 6, first 1, last min(5, 7) = 5 and
    // box 4. So x[1..4] lands at output 0..3 and positions 4 and 5 keep the fill.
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
      // The fill value is converted from whichever element type the third input has to the
      // output's type.
      fill = v.type == DType::f32 ? T(v.f[0]) : T(v.i[0]);
    }
    T* po = data<T>(o);
    std::fill(po, po + o.size(), fill);
    copy_box<T>(po, os, dst_base, data<T>(x), xs, src_base, box);
  });
  return {};
}

}  // namespace lirvane::dfnet::kernels
