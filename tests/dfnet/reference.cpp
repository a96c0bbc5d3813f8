/*
 * Writes and reads the tensor files described in reference.h, runs a list of model jobs through
 * the Node reference engine, and measures how far two tensors differ. The input files must be
 * written before run_reference is called, and the output files it names are read only afterwards
 * with read_tensor_file. put and get are the single encoding used on both sides, so the two file
 * functions stay symmetric.
 */
#include "reference.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "model_files.h"

namespace lirvane::dfnet::testing {
namespace {

// Writes the value's bytes as they are in memory, with no conversion.
template <typename T>
void put(std::ofstream& out, T v) {
  out.write(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
T get(std::ifstream& in) {
  T v{};
  in.read(reinterpret_cast<char*>(&v), sizeof v);
  // Throwing on a short read keeps a truncated file from producing a partly filled value.
  if (!in) throw std::runtime_error("truncated tensor file");
  return v;
}

}  // namespace

void write_tensor_file(const std::filesystem::path& path, const std::vector<NamedTensor>& tensors) {
  std::ofstream out(path, std::ios::binary);
  put<uint32_t>(out, uint32_t(tensors.size()));
  for (const auto& t : tensors) {
    put<uint32_t>(out, uint32_t(t.name.size()));
    out.write(t.name.data(), std::streamsize(t.name.size()));
    put<uint32_t>(out, uint32_t(t.value.shape.size()));
    for (int64_t d : t.value.shape) put<int64_t>(out, d);
    for (size_t k = 0; k < t.value.size(); ++k)
      put<float>(out, t.value.type == DType::f32 ? t.value.f[k] : float(t.value.i[k]));
  }
  // Stream errors are sticky, so one check at the end catches a failure of any earlier write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<NamedTensor> read_tensor_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<NamedTensor> out(get<uint32_t>(in));
  for (auto& t : out) {
    t.name.resize(get<uint32_t>(in));
    in.read(t.name.data(), std::streamsize(t.name.size()));
    std::vector<int64_t> dims(get<uint32_t>(in));
    for (auto& d : dims) d = get<int64_t>(in);
    t.value.reset(DType::f32, dims);
    for (auto& v : t.value.f) v = get<float>(in);
  }
  return out;
}

void run_reference(const std::vector<ReferenceJob>& jobs, const std::filesystem::path& work_dir) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& j : jobs) list.push_back({{"model", j.model.string()}, {"inputs", j.inputs.string()}, {"outputs", j.outputs.string()}});
  auto manifest = work_dir / "jobs.json";
  std::ofstream(manifest) << list.dump();
  auto script = std::filesystem::path(LIRVANE_SOURCE_DIR) / "tests" / "dfnet" / "reference" / "run.mjs";
  if (!std::filesystem::exists(script.parent_path() / "node_modules" / "onnxruntime-node"))
    throw std::runtime_error("the reference engine is not installed (run scripts/setup)");
  auto log = work_dir / "reference.log";
  // The paths are wrapped in single quotes for the shell. Both output streams go to the log, which
  // becomes the exception text on a nonzero exit.
  std::string cmd = "node '" + script.string() + "' '" + manifest.string() + "' > '" + log.string() + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("the reference engine failed: " + read_file(log));
}

double relative_difference(const Tensor& ours, const Tensor& reference) {
  if (ours.shape != reference.shape) return std::numeric_limits<double>::infinity();
  double scale = 0, diff = 0;
  for (size_t k = 0; k < reference.size(); ++k) {
    double a = ours.type == DType::f32 ? ours.f[k] : double(ours.i[k]);
    double b = reference.f[k];
    // A NaN on only one side gives infinity. A NaN on both sides leaves scale and diff unchanged,
    // because std::max keeps its first argument when the comparison with NaN is false.
    if (std::isnan(a) != std::isnan(b)) return std::numeric_limits<double>::infinity();
    scale = std::max(scale, std::abs(b));
    diff = std::max(diff, std::abs(a - b));
  }
  // An all-zero reference gives the absolute difference. Otherwise, for example, a largest
  // reference magnitude of 2 and a largest difference of 0.001 give 5e-4.
  if (scale == 0) return diff;
  return diff / scale;
}

// The same dims, seed and range always give the same values.
Tensor random_tensor(std::vector<int64_t> dims, unsigned seed, float lo, float hi) {
  Tensor t;
  t.reset(DType::f32, dims);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  for (auto& v : t.f) v = dist(gen);
  return t;
}

}  // namespace lirvane::dfnet::testing
