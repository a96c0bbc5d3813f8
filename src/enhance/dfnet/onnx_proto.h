#pragma once
// Reading the parts of the ONNX protobuf format (ModelProto) that an executor needs, straight
// from the wire format: no generated code.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "enhance/dfnet/network.h"

namespace lirvane::dfnet::onnx {

enum class AttrType : int { undefined = 0, f = 1, i = 2, s = 3, t = 4, g = 5, floats = 6, ints = 7, strings = 8 };

struct Attribute {
  std::string name;
  AttrType type = AttrType::undefined;
  float f = 0.f;
  int64_t i = 0;
  std::string s;
  std::vector<float> floats;
  std::vector<int64_t> ints;
  bool has_tensor = false;
  Tensor t;
  int tensor_dtype = 0;  // ONNX element type of `t` as stored
};

struct Node {
  std::string op_type;
  std::string domain;
  std::string name;
  std::vector<std::string> inputs;  // "" marks an omitted optional input
  std::vector<std::string> outputs;
  std::vector<Attribute> attributes;
};

struct Initializer {
  std::string name;
  Tensor value;
};

struct Graph {
  std::vector<Node> nodes;
  std::vector<Initializer> initializers;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  int64_t opset = 0;  // version of the default operator set
};

// ONNX element types this runtime accepts.
inline constexpr int kFloat = 1;
inline constexpr int kInt64 = 7;

Result<Graph> parse_model(std::string_view bytes);

}  // namespace lirvane::dfnet::onnx
