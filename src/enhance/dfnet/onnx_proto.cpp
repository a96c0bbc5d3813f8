/*
 * Decodes an ONNX model from its protobuf bytes into a Graph by walking the wire format by hand. A
 * Reader moves through one length-delimited message. Each parse function loops over that message's
 * fields, acts on the field numbers it knows and skips the rest. A nested message is read by
 * giving the slice that bytes() returns to a fresh Reader. Any overrun or malformed varint sets
 * the reader's bad flag, which stays set, stops next(), and is turned into an error after the
 * loop; parse_model is the only function visible outside this file.
 */
#include "enhance/dfnet/onnx_proto.h"

#include <cstring>

namespace lirvane::dfnet::onnx {
namespace {

// One length-delimited protobuf message being read field by field.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool bad = false;

  explicit Reader(std::string_view bytes)
      : p(reinterpret_cast<const uint8_t*>(bytes.data())), end(p + bytes.size()) {}

  bool done() const { return bad || p >= end; }

  // Reads base-128 groups of seven bits, lowest first, where a set high bit means another byte
  // follows: bytes 0x96 0x01 give 0x16 | (1 << 7) = 150. Running out of bytes, or ten bytes that
  // all have the high bit set, marks the reader bad and returns 0.
  uint64_t varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p >= end) break;
      uint8_t b = *p++;
      v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    bad = true;
    return 0;
  }

  // The length is checked against the bytes left before the view is made, so a damaged length
  // cannot reach past end. The view points into the caller's buffer and is valid only while that
  // buffer lives.
  std::string_view bytes() {
    uint64_t n = varint();
    if (bad || n > uint64_t(end - p)) {
      bad = true;
      return {};
    }
    std::string_view out(reinterpret_cast<const char*>(p), n);
    p += n;
    return out;
  }

  // memcpy avoids an unaligned load, and the four bytes are taken in host byte order.
  uint32_t fixed32() {
    if (end - p < 4) {
      bad = true;
      return 0;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
  }

  // Protobuf wire types are 0 for a varint, 1 for 64 bits, 2 for length-delimited and 5 for 32
  // bits. Groups (3, 4) and unknown types mark the reader bad, which ends the message.
  void skip(int wire) {
    switch (wire) {
      case 0: varint(); break;
      case 1:
        if (end - p < 8) bad = true; else p += 8;
        break;
      case 2: bytes(); break;
      case 5: fixed32(); break;
      default: bad = true;
    }
  }

  // Next field: returns false at the end.
  bool next(int& field, int& wire) {
    if (done()) return false;
    uint64_t key = varint();
    // The key packs the field number above a three-bit wire type: key 0x0A is field 1 with wire
    // type 2.
    field = int(key >> 3);
    wire = int(key & 7);
    return !bad;
  }
};

float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A repeated int64 field, packed or not.
void read_ints(Reader& r, int wire, std::vector<int64_t>& out) {
  if (wire == 2) {
    // In the packed form, one length-delimited field holds the values back to back, and damage
    // inside it marks the outer reader bad. In the unpacked form, each occurrence of the field
    // appends one value.
    Reader packed(r.bytes());
    while (!packed.done()) out.push_back(int64_t(packed.varint()));
    if (packed.bad) r.bad = true;
  } else {
    out.push_back(int64_t(r.varint()));
  }
}

void read_floats(Reader& r, int wire, std::vector<float>& out) {
  if (wire == 2) {
    Reader packed(r.bytes());
    while (!packed.done()) out.push_back(as_float(packed.fixed32()));
    if (packed.bad) r.bad = true;
  } else {
    out.push_back(as_float(r.fixed32()));
  }
}

// Reads a TensorProto: dims (1), data_type (2), float_data (4), int64_data (7), name (8), raw_data
// (9) and data_location (14). Only float and int64 tensors are accepted, and the element count set
// by dims must match the data exactly. out.reset may throw std::length_error for an oversized
// shape, and it is not caught here.
Result<void> parse_tensor(std::string_view bytes, Tensor& out, std::string* name, int* dtype_out) {
  Reader r(bytes);
  std::vector<int64_t> dims, int64_data;
  std::vector<float> float_data;
  std::string_view raw;
  bool has_raw = false, external = false;
  int dtype = 0;
  int field, wire;
  while (r.next(field, wire)) {
    switch (field) {
      case 1: read_ints(r, wire, dims); break;
      case 2: dtype = int(r.varint()); break;
      case 4: read_floats(r, wire, float_data); break;
      case 7: read_ints(r, wire, int64_data); break;
      case 8: if (name) *name = std::string(r.bytes()); else r.skip(wire); break;
      case 9: raw = r.bytes(); has_raw = true; break;
      // A data_location of 1 means the bytes live in a separate file.
      case 14: external = r.varint() == 1; break;
      default: r.skip(wire);
    }
  }
  if (r.bad) return fail("a tensor is damaged");
  std::string label = name && !name->empty() ? "tensor " + *name : "a tensor";
  if (external) return fail(label + " keeps its data in an external file, which this runtime does not read");
  if (dtype != kFloat && dtype != kInt64)
    return fail(label + " has element type " + std::to_string(dtype) + ", which this runtime does not run");
  // Negative dimensions are rejected before reset sizes the buffers from them.
  for (int64_t d : dims)
    if (d < 0) return fail(label + " has a negative dimension");
  if (dtype_out) *dtype_out = dtype;
  out.reset(dtype == kFloat ? DType::f32 : DType::i64, dims);
  size_t n = out.size();
  const size_t elem = dtype == kFloat ? 4 : 8;
  // raw_data wins over the typed fields when both appear. Its size must be the element count times
  // 4 or 8: dims {2, 3} of float need 24 bytes.
  if (has_raw) {
    if (raw.size() != n * elem) return fail(label + " has " + std::to_string(raw.size()) + " data bytes for " + std::to_string(n) + " elements");
    if (dtype == kFloat) std::memcpy(out.f.data(), raw.data(), raw.size());
    else std::memcpy(out.i.data(), raw.data(), raw.size());
  } else if (dtype == kFloat) {
    if (float_data.size() != n) return fail(label + " has the wrong number of values");
    out.f = std::move(float_data);
  } else {
    if (int64_data.size() != n) return fail(label + " has the wrong number of values");
    out.i = std::move(int64_data);
  }
  return {};
}

// Stores the declared type (field 20) as given, without checking it against the value fields that
// appeared, so an attribute with no type field becomes undefined. A tensor error is prefixed with
// whatever name was read before it.
Result<void> parse_attribute(std::string_view bytes, Attribute& a) {
  Reader r(bytes);
  int field, wire;
  int declared = 0;
  while (r.next(field, wire)) {
    switch (field) {
      case 1: a.name = std::string(r.bytes()); break;
      case 2: a.f = as_float(r.fixed32()); break;
      case 3: a.i = int64_t(r.varint()); break;
      case 4: a.s = std::string(r.bytes()); break;
      case 5: {
        auto t = parse_tensor(r.bytes(), a.t, nullptr, &a.tensor_dtype);
        if (!t) return fail("attribute " + a.name + ": " + t.error());
        a.has_tensor = true;
        break;
      }
      case 7: read_floats(r, wire, a.floats); break;
      case 8: read_ints(r, wire, a.ints); break;
      case 20: declared = int(r.varint()); break;
      default: r.skip(wire);
    }
  }
  if (r.bad) return fail("an attribute is damaged");
  a.type = AttrType(declared);
  return {};
}

// Keeps inputs and outputs in file order, including empty names. The first bad attribute ends the
// node with that attribute's error.
Result<void> parse_node(std::string_view bytes, Node& n) {
  Reader r(bytes);
  int field, wire;
  while (r.next(field, wire)) {
    switch (field) {
      case 1: n.inputs.emplace_back(r.bytes()); break;
      case 2: n.outputs.emplace_back(r.bytes()); break;
      case 3: n.name = std::string(r.bytes()); break;
      case 4: n.op_type = std::string(r.bytes()); break;
      case 5: {
        Attribute a;
        auto ok = parse_attribute(r.bytes(), a);
        if (!ok) return ok;
        n.attributes.push_back(std::move(a));
        break;
      }
      case 7: n.domain = std::string(r.bytes()); break;
      default: r.skip(wire);
    }
  }
  if (r.bad) return fail("a node is damaged");
  return {};
}

// Takes only the name of a ValueInfoProto and returns an empty string if there is none, so the
// graph still gets an entry in that position.
std::string value_info_name(std::string_view bytes) {
  Reader r(bytes);
  int field, wire;
  while (r.next(field, wire)) {
    if (field == 1 && wire == 2) return std::string(r.bytes());
    r.skip(wire);
  }
  return {};
}

// Nodes (1), initializers (5), inputs (11) and outputs (12) are appended in file order, and any
// failing child ends the graph.
Result<void> parse_graph(std::string_view bytes, Graph& g) {
  Reader r(bytes);
  int field, wire;
  while (r.next(field, wire)) {
    switch (field) {
      case 1: {
        Node n;
        auto ok = parse_node(r.bytes(), n);
        if (!ok) return ok;
        g.nodes.push_back(std::move(n));
        break;
      }
      case 5: {
        Initializer init;
        auto ok = parse_tensor(r.bytes(), init.value, &init.name, nullptr);
        if (!ok) return ok;
        g.initializers.push_back(std::move(init));
        break;
      }
      case 11: g.inputs.push_back(value_info_name(r.bytes())); break;
      case 12: g.outputs.push_back(value_info_name(r.bytes())); break;
      default: r.skip(wire);
    }
  }
  if (r.bad) return fail("the graph is damaged");
  return {};
}

}  // namespace

// Reads the graph (7) and the operator set imports (8). Only the default domain, empty or
// "ai.onnx", sets opset, and a later import overrides an earlier one. A second graph field appends
// to the same Graph.
Result<Graph> parse_model(std::string_view bytes) {
  Reader r(bytes);
  Graph g;
  bool has_graph = false;
  int field, wire;
  while (r.next(field, wire)) {
    if (field == 7 && wire == 2) {
      auto ok = parse_graph(r.bytes(), g);
      if (!ok) return std::move(ok).take_error();
      has_graph = true;
    } else if (field == 8 && wire == 2) {
      Reader op(r.bytes());
      std::string domain;
      int64_t version = 0;
      int f2, w2;
      while (op.next(f2, w2)) {
        if (f2 == 1 && w2 == 2) domain = std::string(op.bytes());
        else if (f2 == 2 && w2 == 0) version = int64_t(op.varint());
        else op.skip(w2);
      }
      if (domain.empty() || domain == "ai.onnx") g.opset = version;
    } else {
      r.skip(wire);
    }
  }
  if (r.bad) return fail("the file is not an ONNX model (damaged protobuf)");
  if (!has_graph) return fail("the file is not an ONNX model (no graph)");
  return g;
}

}  // namespace lirvane::dfnet::onnx
