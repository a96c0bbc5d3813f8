#pragma once
// The reference engine (onnxruntime-node, installed by scripts/setup.d) and the tensor files it
// exchanges with the tests: u32 count, then per tensor u32 name length, name, u32 rank, i64 dims,
// float32 data, all little-endian.
#include <filesystem>
#include <string>
#include <vector>

#include "enhance/dfnet/network.h"

namespace lirvane::dfnet::testing {

struct NamedTensor {
  std::string name;
  Tensor value;
};

void write_tensor_file(const std::filesystem::path& path, const std::vector<NamedTensor>& tensors);
std::vector<NamedTensor> read_tensor_file(const std::filesystem::path& path);

struct ReferenceJob {
  std::filesystem::path model;
  std::filesystem::path inputs;
  std::filesystem::path outputs;  // written by the reference engine
};

// Runs all jobs in one reference process; throws with the engine's message when it fails.
void run_reference(const std::vector<ReferenceJob>& jobs, const std::filesystem::path& work_dir);

// Largest difference between `ours` and `reference` relative to the reference's largest
// magnitude; infinity when the shapes differ.
double relative_difference(const Tensor& ours, const Tensor& reference);

// A float tensor of `dims` with values uniform in [lo, hi), from a fixed seed.
Tensor random_tensor(std::vector<int64_t> dims, unsigned seed, float lo = -1.f, float hi = 1.f);

}  // namespace lirvane::dfnet::testing
