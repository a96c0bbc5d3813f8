/*
 * Turns ONNX model bytes into an immutable Network of compiled nodes and runs it against a
 * per-caller NetworkState. Loading maps every value name to an integer id and checks each node
 * against a table of operators, attributes and arities. It requires every input to be defined
 * earlier, so nodes can run in file order, and keeps initializers and Constant values as shared
 * constant tensors. A second pass transposes weights for Conv and GRU and numbers the streaming
 * slots. make_state points each value id at a constant or a state-owned tensor, and run binds the
 * inputs and executes the nodes in order, turning size and memory exceptions into failures.
 */
#include "enhance/dfnet/network.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "enhance/dfnet/graph.h"
#include "enhance/dfnet/onnx_proto.h"

namespace lirvane::dfnet {

// An empty shape gives 1, so a scalar holds one element.
size_t Tensor::size() const {
  size_t n = 1;
  for (int64_t d : shape) n *= size_t(d);
  return n;
}

// Each dimension must be non-negative, and the running product is compared against
// kMaxTensorElements by division before multiplying, so it never overflows. A failure throws
// std::length_error, which load_network and run turn into errors. Only the vector for the new type
// is resized, and the other is left as it was.
void Tensor::reset(DType t, std::span<const int64_t> dims) {
  uint64_t n = 1;
  for (int64_t d : dims) {
    if (d < 0 || (d > 0 && n > kMaxTensorElements / uint64_t(d)))
      throw std::length_error("a tensor of shape " + dims_text(dims) +
                              " is larger than this runtime holds");
    n *= uint64_t(d);
  }
  type = t;
  shape.assign(dims.begin(), dims.end());
  if (t == DType::f32) f.resize(size());
  else i.resize(size());
}

void NetworkStateDeleter::operator()(NetworkState* s) const { delete s; }

namespace {

// One row per supported operator: the name matched against op_type, the internal op, the
// attributes compile_node accepts, and inclusive ranges for the number of inputs and outputs.
struct OpSpec {
  const char* name;
  Op op;
  std::vector<std::string> attributes;  // the attributes the kernel understands
  int min_inputs, max_inputs, min_outputs, max_outputs;
};

// Built once on first use. Concat's input limit of 1 << 20 leaves its count practically open, and
// GRU may declare zero outputs.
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

// Any present input of rank above kMaxRank / 2 is refused before dispatch, while absent inputs
// marked -1 are skipped. Constant does nothing here, because make_state already points its output
// id at the stored tensor.
Result<void> execute(Ctx& c, const Node& n) {
  using namespace kernels;
  for (size_t k = 0; k < n.in.size(); ++k)
    if (n.in[k] >= 0 && c.in(n, k).shape.size() > kMaxRank / 2)
      return fail(n.label + ": inputs of rank above " + std::to_string(kMaxRank / 2) + " are not supported");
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
  // Reached only for an op value with no case above.
  return fail(n.label + ": not runnable");
}

// ---------- loading

const onnx::Attribute* find_attr(const onnx::Node& n, const char* name) {
  for (const auto& a : n.attributes)
    if (a.name == name) return &a;
  return nullptr;
}

// Any attribute missing from the operator's spec is refused first. The per-op fields of Node are
// then filled and checked. integer returns the fallback when the attribute is absent, and ints
// leaves the vector untouched in that case. For Conv, kernel_shape, strides, dilations and
// output_padding need 2 values and pads needs 4, all non-negative, and strides and dilations must
// be at least 1.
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
      // Spaces are stripped before comparing, so only this one equation is accepted.
      for (char ch : a ? a->s : std::string()) if (ch != ' ') eq += ch;
      if (eq != "btgi,gih->btgh") return fail(label + ": equation " + (a ? a->s : std::string()) + " is not supported");
      break;
    }
    case Op::GRU: {
      if (auto a = find_attr(src, "direction"); a && a->s != "forward")
        return fail(label + ": direction " + a->s + " is not supported");
      // GRU is limited to forward direction, layout 0, a nonzero linear_before_reset and a
      // positive hidden_size.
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
        // With no value attribute, the fill is a one-element float 0.
        n.value.reset(DType::f32, std::span<const int64_t>(&one, 1));
        n.value.f[0] = 0.f;
      }
      break;
    default: break;
  }
  return {};
}



// An opset of 0 is let through. Any other value must lie between 11 and 17.
Result<std::shared_ptr<const Network>> build_network(std::string_view onnx_bytes, std::string_view what) {
  const std::string name(what);
  auto parsed = onnx::parse_model(onnx_bytes);
  if (!parsed) return fail(name + ": " + parsed.error());
  onnx::Graph& g = *parsed;
  if (g.opset != 0 && (g.opset < 11 || g.opset > 17))
    return fail(name + ": operator set " + std::to_string(g.opset) + " is not supported");

  auto net = std::make_shared<Network>();
  net->what = name;
  std::unordered_map<std::string, int> ids;
  // The first time a name is seen it gets the next id, and emplace keeps the existing id for a
  // repeated name, so inputs, initializers, node values and outputs share one numbering.
  auto id_of = [&](const std::string& v) {
    auto [it, added] = ids.emplace(v, int(ids.size()));
    return it->second;
  };
  // defined marks ids that already have a value. It enforces definition before use and refuses a
  // second definition.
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
  // Maps each value to the node that computes it, which is used later to find the Pad feeding a
  // Conv.
  std::map<int, int> producer;  // value id -> node index
  for (const auto& src : g.nodes) {
    std::string label = src.op_type + (src.name.empty() ? std::string() : " " + src.name);
    if (!src.domain.empty() && src.domain != "ai.onnx")
      return fail(name + ": operator " + src.op_type + " of domain " + src.domain + " is not supported");
    const OpSpec* spec = nullptr;
    // The last row with a matching name is kept.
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
      // An empty name stands for an omitted optional input and is stored as -1.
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
    // A Constant's output becomes a shared constant, so it costs nothing at run time.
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
  // Every id gets a constant entry, and a null entry marks a value computed at run time.
  net->constants.resize(net->value_count);
  for (const auto& out : g.outputs) {
    auto it = ids.find(out);
    // A graph output must name a value that is an input, a constant or a node result.
    if (it == ids.end() || !is_defined(it->second)) return fail(name + ": output " + out + " is never computed");
    net->output_names.push_back(out);
    net->output_ids.push_back(it->second);
  }

  // Second pass: weights the kernels want rearranged, and the streaming state slots.
  for (auto& n : net->nodes) {
    // Pad slots are numbered in node order, and each Pad indexes pad_time with its slot.
    if (n.op == Op::Pad) n.pad_slot = net->pad_slots++;
  }
  for (auto& n : net->nodes) {
    // A 1x1 Conv with group 1 and constant float weights [M,C,1,1] gets them transposed into C
    // rows of M. For example, with M = 2 and C = 3, w[m*3+ci] moves to w_t[ci*2+m].
    if (n.op == Op::Conv) {
      const Tensor* w = net->constants[size_t(n.in[1])].get();
      if (w && w->type == DType::f32 && w->shape.size() == 4 && w->shape[2] == 1 && w->shape[3] == 1 && n.group == 1) {
        const int64_t M = w->shape[0], C = w->shape[1];
        n.w_t.resize(size_t(M * C));
        for (int64_t m = 0; m < M; ++m)
          for (int64_t ci = 0; ci < C; ++ci) n.w_t[size_t(ci * M + m)] = w->f[size_t(m * C + ci)];
      }
      // Kernel height comes from kernel_shape when given, otherwise from weight dimension 2.
      int64_t kH = !n.kernel.empty() ? n.kernel[0] : (w && w->shape.size() == 4 ? w->shape[2] : 1);
      if (kH > 1) {
        auto p = producer.find(n.in[0]);
        const bool stride1 = n.strides.empty() || n.strides[0] == 1;
        const bool dil1 = n.dilations.empty() || n.dilations[0] == 1;
        const bool nopad = n.pads.empty() || (n.pads[0] == 0 && n.pads[2] == 0);
        // A Conv taller than one row gets a streaming slot and remembers its Pad when it reads
        // straight from that Pad with stride 1, dilation 1 and no padding of its own at either end
        // of the first spatial axis.
        if (p != producer.end() && net->nodes[size_t(p->second)].op == Op::Pad && stride1 && dil1 && nopad) {
          n.stream_slot = net->conv_streams++;
          n.pad_node = p->second;
        }
      }
    } else if (n.op == Op::GRU) {
      // W, R and the optional B must be constants of shapes [1,3H,I], [1,3H,H] and 6H elements.
      // They are transposed into w_t [I,3H] and r_t [H,3H], and a missing bias becomes zeros. With
      // H = 4, for example, G3 is 12 and the bias has 24 values.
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

}  // namespace

// Turns std::length_error from Tensor::reset and std::bad_alloc raised while loading into failures
// that carry the network's name.
Result<std::shared_ptr<const Network>> load_network(std::string_view onnx_bytes, std::string_view what) {
  try {
    return build_network(onnx_bytes, what);
  } catch (const std::length_error& e) {
    return fail(std::string(what) + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return fail(std::string(what) + ": not enough memory to load the network");
  }
}

const std::vector<std::string>& network_inputs(const Network& net) { return net.input_names; }
const std::vector<std::string>& network_outputs(const Network& net) { return net.output_names; }

// ptr[id] refers to the network's own constant tensor, which states share, or else to this state's
// slot for that id. The streaming vectors are sized by the counts from loading, and pad_time
// starts at {-1,-1} for every Pad.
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

// Only the started flags are cleared, so the next streaming run starts over while the buffers stay
// as they are.
void reset_stream(NetworkState& state) {
  std::fill(state.conv_started.begin(), state.conv_started.end(), false);
  std::fill(state.gru_started.begin(), state.gru_started.end(), false);
}

// Inputs bind by position to the network's input ids. Each must be a float tensor whose data
// length matches its shape. The state stores the caller's pointers rather than copies, so those
// tensors must stay alive while run executes.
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
  // Zeroed on each call, so multiply_adds reports only the latest run.
  state.multiply_adds = 0;
  // Load order is a valid run order, because each input was defined before the node that uses it.
  for (const auto& n : net.nodes) {
    try {
      auto ok = execute(c, n);
      if (!ok) return ok;
    } catch (const std::length_error& e) {
      return fail(n.label + ": " + e.what());
    } catch (const std::bad_alloc&) {
      return fail(n.label + ": not enough memory");
    }
  }
  return {};
}

uint64_t multiply_adds(const NetworkState& state) { return state.multiply_adds; }

// index must be below the number of network outputs, and it is not checked. The reference points
// into the state, the network's constants or a caller input, so the next run can change what it
// refers to.
const Tensor& output(const NetworkState& state, size_t index) {
  return *state.ptr[size_t(state.net->output_ids[index])];
}

}  // namespace lirvane::dfnet
