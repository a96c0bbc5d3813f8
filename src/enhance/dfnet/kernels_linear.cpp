// Kernels of the operators that carry the networks' weights: matrix products, grouped linear
// layers, convolutions and recurrent layers.
#include <algorithm>
#include <cmath>

#include "enhance/dfnet/graph.h"

namespace lirvane::dfnet::kernels {
namespace {

// The hot kernels are built twice, for plain x86-64 and for AVX2 with FMA; the loader picks the
// one the processor runs.
#if defined(__x86_64__) && defined(__GNUC__)
#define DFNET_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define DFNET_HOT
#endif

}  // namespace

// Multiplies the last two dimensions. b is either rank 2 and shared by every batch, or has exactly
// a's leading dimensions. For a [1,4,10,32] and b [32,64], M is 10, K is 32, N is 64 and batch_a
// is 4, giving [1,4,10,64].
DFNET_HOT Result<void> matmul(Ctx& c, const Node& n) {
  const Tensor& a = c.in(n, 0);
  const Tensor& b = c.in(n, 1);
  if (a.type != DType::f32 || b.type != DType::f32) return fail(n.label + ": inputs are not float tensors");
  if (a.shape.size() < 2 || b.shape.size() < 2) return fail(n.label + ": inputs of rank below 2");
  const int64_t M = a.shape[a.shape.size() - 2], K = a.shape.back(), N = b.shape.back();
  if (b.shape[b.shape.size() - 2] != K) return fail(n.label + ": shapes " + dims_text(a.shape) + " and " + dims_text(b.shape) + " do not multiply");
  // The max with 1 avoids a division by zero when a dimension is 0; batch_b is 1 whenever b is
  // rank 2, so the same b is then reused for every batch.
  int64_t batch_a = int64_t(a.size()) / std::max<int64_t>(M * K, 1), batch_b = int64_t(b.size()) / std::max<int64_t>(K * N, 1);
  Dims shape;
  if (b.shape.size() == 2 || std::equal(a.shape.begin(), a.shape.end() - 2, b.shape.begin(), b.shape.end() - 2)) {
    shape = Dims(a.shape.begin(), a.shape.end() - 1);
  } else {
    return fail(n.label + ": batch shapes " + dims_text(a.shape) + " and " + dims_text(b.shape) + " are not supported");
  }
  shape.push_back(N);
  Tensor& o = c.out(n, 0);
  o.reset(DType::f32, shape);
  // The general path accumulates into the output, so it must start at zero; the N == 1 path
  // overwrites its single column.
  std::fill(o.f.begin(), o.f.end(), 0.f);
  c.st.multiply_adds += uint64_t(batch_a * M * K * N);
  for (int64_t bt = 0; bt < batch_a; ++bt) {
    const float* pa = a.f.data() + bt * M * K;
    const float* pb = b.f.data() + (batch_b == 1 ? 0 : bt) * K * N;
    float* po = o.f.data() + bt * M * N;
    for (int64_t m = 0; m < M; ++m) {
      float* row = po + m * N;
      // A one-column product is a plain dot product per row.
      if (N == 1) {
        float acc = 0.f;
        for (int64_t k = 0; k < K; ++k) acc += pa[m * K + k] * pb[k];
        row[0] = acc;
        continue;
      }
      // The m-k-j order walks b row by row, so the innermost loop reads b and writes the output
      // row contiguously.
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
DFNET_HOT Result<void> einsum(Ctx& c, const Node& n) {
  const Tensor& x = c.in(n, 0);
  const Tensor& w = c.in(n, 1);
  if (x.type != DType::f32 || w.type != DType::f32) return fail(n.label + ": inputs are not float tensors");
  if (x.shape.size() != 4 || w.shape.size() != 3 || x.shape[2] != w.shape[0] || x.shape[3] != w.shape[1])
    return fail(n.label + ": shapes " + dims_text(x.shape) + " and " + dims_text(w.shape) + " do not fit btgi,gih->btgh");
  // Batch and time are flattened into one row index, because the weights depend only on the group.
  const int64_t BT = x.shape[0] * x.shape[1], G = w.shape[0], I = w.shape[1], H = w.shape[2];
  const int64_t dims[4] = {x.shape[0], x.shape[1], G, H};
  Tensor& o = c.out(n, 0);
  o.reset(DType::f32, dims);
  c.st.multiply_adds += uint64_t(BT * G * I * H);
  for (int64_t r = 0; r < BT; ++r)
    for (int64_t g = 0; g < G; ++g) {
      const float* px = x.f.data() + (r * G + g) * I;
      const float* pw = w.f.data() + g * I * H;
      float* po = o.f.data() + (r * G + g) * H;
      // reset does not clear the output, so each group's row is zeroed before it is accumulated.
      std::fill(po, po + H, 0.f);
      for (int64_t i = 0; i < I; ++i) {
        const float xv = px[i];
        const float* wrow = pw + i * H;
        for (int64_t h = 0; h < H; ++h) po[h] += xv * wrow[h];
      }
    }
  return {};
}

// Batch, input channels, input height and width, output channels, kernel height and width, groups,
// strides, dilations, and pads at top, left, bottom and right.
struct Conv2d {
  int64_t N, C, H, W, M, kH, kW, G, sh, sw, dh, dw, pt, pl, pb, pr;
};

// Adds the convolution of x into o (o already holds the bias).
DFNET_HOT void conv2d(const Conv2d& p, const float* x, const float* w, float* o, int64_t Ho, int64_t Wo) {
  // Output channel m belongs to group m / Mg, reads only that group's Cg input channels, and has
  // its weights at [m][ci][kh][kw].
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
            // Column iw = ow * sw + off must lie in [0, W - 1], so ow runs from ceil(-off / sw) to
            // floor((W - 1 - off) / sw). With pl 1, kw 0, dw 1, sw 1 and W = Wo = 5, off is -1, lo
            // is 1 and hi is 5, so output column 0 skips this tap because it would read padding.
            int64_t lo = off >= 0 ? 0 : (-off + p.sw - 1) / p.sw;
            int64_t hi = std::min<int64_t>(Wo, (p.W - 1 - off) / p.sw + 1);
            // Integer division truncates toward zero, so a negative numerator would still give hi
            // 1 (for example -1 / 2 + 1); the explicit zero removes the tap.
            if (p.W - 1 - off < 0) hi = 0;
            for (int64_t oh = 0; oh < Ho; ++oh) {
              const int64_t ih = oh * p.sh - p.pt + kh * p.dh;
              if (ih < 0 || ih >= p.H) continue;
              // xr is offset by off so that xr[ow * sw] is input column iw. It is dereferenced
              // only for ow >= lo, where that column is inside the row.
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

// 1x1 convolution without groups as a product over positions: for each position, the output
// channels are a sum of the transposed weight rows scaled by the input channels. The inner loop
// runs over the output channels, which keeps it long even when a frame has few positions.
DFNET_HOT void pointwise_conv(const float* x, const float* w_t, float* o, int64_t N, int64_t C, int64_t M, int64_t P,
                              std::vector<float>& xt, std::vector<float>& ot) {
  // The input is copied position-major, each position's output channels are accumulated starting
  // from the bias already in o, and the result is written back channel-major. xt and ot are
  // caller-owned scratch that is resized to fit and kept between calls.
  xt.resize(size_t(P * C));
  ot.resize(size_t(P * M));
  for (int64_t nb = 0; nb < N; ++nb) {
    const float* xn = x + nb * C * P;
    float* on = o + nb * M * P;
    for (int64_t ci = 0; ci < C; ++ci)
      for (int64_t q = 0; q < P; ++q) xt[size_t(q * C + ci)] = xn[ci * P + q];
    for (int64_t q = 0; q < P; ++q) {
      float* acc = ot.data() + q * M;
      for (int64_t m = 0; m < M; ++m) acc[m] = on[m * P + q];  // the bias
      const float* xq = xt.data() + q * C;
      for (int64_t ci = 0; ci < C; ++ci) {
        const float v = xq[ci];
        const float* wr = w_t + ci * M;
        for (int64_t m = 0; m < M; ++m) acc[m] += v * wr[m];
      }
    }
    for (int64_t q = 0; q < P; ++q)
      for (int64_t m = 0; m < M; ++m) on[m * P + q] = ot[size_t(q * M + m)];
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

  // In a stream this node's Pad has recorded (kH - 1, 0) time padding, so every step's input is kH
  // - 1 padding frames followed by the new frames.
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
    // On the first step the history is taken from the input's own leading frames, that is, the Pad
    // node's padding values.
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
      // With kH 3 and one new frame, T is 3 and keep is 2: joined holds two history frames and the
      // new frame, and frames 1 and 2 of joined become the next history.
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
  // With H 3, no time padding, kH 3, dh 1 and sh 1, Ho = (3 - 2 - 1) / 1 + 1 = 1, so a streamed
  // step yields one output frame per new frame.
  const int64_t Ho = (p.H + p.pt + p.pb - p.dh * (p.kH - 1) - 1) / p.sh + 1;
  const int64_t Wo = (p.W + p.pl + p.pr - p.dw * (p.kW - 1) - 1) / p.sw + 1;
  if (Ho <= 0 || Wo <= 0) return fail(n.label + ": the input " + dims_text(x->shape) + " is smaller than the kernel");
  const int64_t dims[4] = {p.N, p.M, Ho, Wo};
  Tensor& o = c.out(n, 0);
  o.reset(DType::f32, dims);
  const bool bias = c.has(n, 2);
  if (bias && c.in(n, 2).size() != size_t(p.M)) return fail(n.label + ": the bias does not fit");
  c.st.multiply_adds += uint64_t(p.N * p.M * Ho * Wo * (p.C / p.G) * p.kH * p.kW);
  for (int64_t r = 0; r < p.N * p.M; ++r)
    std::fill(o.f.begin() + r * Ho * Wo, o.f.begin() + (r + 1) * Ho * Wo, bias ? c.in(n, 2).f[size_t(r % p.M)] : 0.f);
  // w_t is filled only for pointwise convolutions. The fast path also needs a 1x1 kernel, one
  // group, unit strides and no padding, so that every output position equals an input position and
  // P = Ho * Wo.
  if (!n.w_t.empty() && p.kH == 1 && p.kW == 1 && p.G == 1 && p.sh == 1 && p.sw == 1 && p.pt == 0 && p.pl == 0 && p.pb == 0 && p.pr == 0)
    pointwise_conv(x->f.data(), n.w_t.data(), o.f.data(), p.N, p.C, p.M, Ho * Wo, c.st.scratch_in, c.st.scratch_out);
  else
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
  // Transposed weights are [C][Mg][kH][kW]: each input channel scatters into the Mg output
  // channels of its group.
  if (G < 1 || C % G != 0 || w.shape[0] != C) return fail(n.label + ": weights " + dims_text(w.shape) + " do not fit input " + dims_text(x.shape));
  const int64_t Mg = w.shape[1], M = Mg * G, Cg = C / G;
  const int64_t sh = n.strides.empty() ? 1 : n.strides[0], sw = n.strides.empty() ? 1 : n.strides[1];
  const int64_t dh = n.dilations.empty() ? 1 : n.dilations[0], dw = n.dilations.empty() ? 1 : n.dilations[1];
  const int64_t pt = n.pads.empty() ? 0 : n.pads[0], pl = n.pads.empty() ? 0 : n.pads[1];
  const int64_t pb = n.pads.empty() ? 0 : n.pads[2], pr = n.pads.empty() ? 0 : n.pads[3];
  const int64_t oph = n.output_padding.empty() ? 0 : n.output_padding[0], opw = n.output_padding.empty() ? 0 : n.output_padding[1];
  // No history is kept for transposed convolutions, so in a stream only those that do not mix time
  // frames are accepted.
  if (c.streaming && (kH != 1 || sh != 1 || pt != 0 || pb != 0 || oph != 0))
    return fail(n.label + ": a transposed convolution across time cannot run step by step");
  // This is the inverse of the convolution size formula. With H 1, sh 1, kH 1 and no padding, Ho
  // is 1.
  const int64_t Ho = (H - 1) * sh - pt - pb + dh * (kH - 1) + oph + 1;
  const int64_t Wo = (W - 1) * sw - pl - pr + dw * (kW - 1) + opw + 1;
  if (Ho <= 0 || Wo <= 0) return fail(n.label + ": empty output");
  const int64_t dims[4] = {N, M, Ho, Wo};
  Tensor& o = c.out(n, 0);
  o.reset(DType::f32, dims);
  const bool bias = c.has(n, 2);
  if (bias && c.in(n, 2).size() != size_t(M)) return fail(n.label + ": the bias does not fit");
  c.st.multiply_adds += uint64_t(N * C * Mg * H * W * kH * kW);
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
            // Each input position scatters into output row ih * sh - pt + kh * dh; rows outside
            // the output are dropped.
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

// Runs the recurrent layer forward over S steps for B sequences. w_t is [I][3H], r_t is [H][3H],
// and bias holds the input biases followed by the recurrent biases.
DFNET_HOT Result<void> gru(Ctx& c, const Node& n) {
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
  // In a stream the hidden state lives in gru_h and is updated in place; otherwise a local tensor
  // starts from the initial-state input or zeros on every run.
  h = c.streaming ? &carried : &local;
  if (continuing) {
    // Only the batch is checked against the carried state; the carried state keeps the shape [1,
    // B, Hd] it was created with.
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
  // gx and gh hold the input and recurrent pre-activations of one sequence for one step, 3 * Hd
  // values each.
  st.scratch.resize(size_t(2 * G3));
  float* gx = st.scratch.data();
  float* gh = gx + G3;
  Tensor* y = n.out.size() > 0 && n.out[0] >= 0 ? &c.out(n, 0) : nullptr;
  if (y) {
    // The sequence output is [S, 1, B, Hd], with one direction.
    const int64_t yd[4] = {S, 1, B, Hd};
    y->reset(DType::f32, yd);
  }
  st.multiply_adds += uint64_t(S * B * (I + Hd) * G3);
  const float* wt = n.w_t.data();
  const float* rt = n.r_t.data();
  const float* bw = n.bias.data();
  const float* br = bw + G3;
  for (int64_t t = 0; t < S; ++t)
    for (int64_t b = 0; b < B; ++b) {
      const float* xv = x.f.data() + (t * B + b) * I;
      float* hv = h->f.data() + b * Hd;
      // Both sums start from their biases.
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
        // The reset gate scales the whole recurrent term, recurrent bias included, because gh
        // already holds that bias plus R times h.
        const float cand = std::tanh(gx[2 * Hd + j] + r * gh[2 * Hd + j]);
        // Updating hv in place is possible because gh was computed from the old state before this
        // loop.
        hv[j] = (1.f - z) * cand + z * hv[j];
      }
      if (y) std::copy(hv, hv + Hd, y->f.data() + (t * B + b) * Hd);
    }
  // The second output is the final hidden state, with the same shape as the state tensor.
  if (n.out.size() > 1 && n.out[1] >= 0) {
    Tensor& yh = c.out(n, 1);
    yh.reset(DType::f32, h->shape);
    std::copy(h->f.begin(), h->f.end(), yh.f.begin());
  }
  return {};
}

}  // namespace lirvane::dfnet::kernels
