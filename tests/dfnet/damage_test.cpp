// Damaged voice-model files are errors, never a crash: the real networks cut short at many
// points or with bytes overwritten, and the archive cut short, give an error text from the
// loader (or, for a change the format cannot notice, a network that still runs or refuses
// its inputs with an error).
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "enhance/dfnet/dfnet.h"
#include "enhance/dfnet/network.h"
#include "model_files.h"

namespace lirvane::dfnet {
namespace {

using testing::TempDir;

struct Input {
  std::vector<int64_t> dims;
};

// The real networks with inputs of the shapes they take, for 3 frames.
struct RealNetwork {
  const char* file;
  std::vector<Input> inputs;
};
const RealNetwork kNetworks[] = {
    {"enc.onnx", {{{1, 1, 3, 32}}, {{1, 2, 3, 96}}}},
    {"erb_dec.onnx", {{{1, 3, 512}}, {{1, 64, 3, 8}}, {{1, 64, 3, 8}}, {{1, 64, 3, 16}}, {{1, 64, 3, 32}}}},
    {"df_dec.onnx", {{{1, 3, 512}}, {{1, 64, 3, 96}}}},
};

// Runs a network that loaded in spite of the damage on inputs of its shapes: any outcome but
// a crash is fine.
void run_once(const std::shared_ptr<const Network>& net, const RealNetwork& spec) {
  std::vector<Tensor> tensors(spec.inputs.size());
  std::vector<const Tensor*> inputs;
  for (size_t i = 0; i < spec.inputs.size(); ++i) {
    tensors[i].reset(DType::f32, spec.inputs[i].dims);
    std::fill(tensors[i].f.begin(), tensors[i].f.end(), 0.25f);
    inputs.push_back(&tensors[i]);
  }
  if (network_inputs(*net).size() != inputs.size()) return;
  auto state = make_state(net);
  (void)run(*state, inputs, false);
}

TEST(DfnetDamage, CutOrOverwrittenNetworksNeverCrashTheLoader) {
  std::mt19937 rng(26);
  for (const auto& spec : kNetworks) {
    const std::string good = testing::read_file(testing::model_dir() / spec.file);
    // Every cut is refused: the format's lengths or the graph's checks notice it.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < 128; ++i) cuts.push_back(i);
    for (size_t i = 1; i < 128; ++i) cuts.push_back(good.size() * i / 128);
    cuts.push_back(good.size() - 1);
    for (size_t n : cuts) {
      auto net = load_network(std::string_view(good).substr(0, n), spec.file);
      EXPECT_FALSE(net.ok()) << spec.file << " cut at " << n;
    }
    // Overwritten bytes: in the graph's structure near the start, and anywhere. A change the
    // format cannot notice (inside a weight) may load; it must then run or fail cleanly.
    std::uniform_int_distribution<size_t> head(0, std::min<size_t>(good.size(), 4096) - 1), anywhere(0, good.size() - 8);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int k = 0; k < 300; ++k) {
      std::string bad = good;
      const size_t at = k % 2 ? head(rng) : anywhere(rng);
      switch (k % 3) {
        case 0: bad[at] = static_cast<char>(byte(rng)); break;
        case 1: bad.replace(at, 8, 8, '\xff'); break;  // a huge length or count
        default: bad[at] = static_cast<char>(bad[at] ^ 0x80); break;
      }
      auto net = load_network(bad, spec.file);
      if (net) run_once(*net, spec);
    }
  }
}

TEST(DfnetDamage, CutArchivesAreErrors) {
  TempDir dir;
  const auto good_path = dir.path / "good.tar.gz";
  testing::write_targz(good_path, testing::real_archive_entries());
  const std::string good = testing::read_file(good_path);
  const auto cut_path = dir.path / "DeepFilterNet3_onnx.tar.gz";
  for (size_t i = 0; i < 40; ++i) {
    const size_t n = i < 20 ? i * 7 : good.size() * (i - 19) / 21;
    std::ofstream(cut_path, std::ios::binary | std::ios::trunc) << good.substr(0, n);
    auto model = load_model(cut_path);
    ASSERT_FALSE(model.ok()) << "cut at " << n;
    EXPECT_FALSE(model.error().empty());
  }
}

// A configuration whose sizes still fit together but are far beyond any network (a changed
// digit, say) is refused by the loader, before an instance makes buffers of those sizes:
// the first case alone asked for more memory than the machine has.
TEST(DfnetDamage, ConfigurationSizesBeyondTheRuntimeAreErrors) {
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"fft_size = 960", "fft_size = 2000000000"},
      {"fft_size = 960", "fft_size = 96000"},
      {"sr = 48000", "sr = 2000000000"},
      {"sr = 48000", "sr = 16000"},
      {"df_order = 5", "df_order = 1000000000"},
      {"df_order = 5", "df_order = 500"},
  };
  TempDir dir;
  const auto path = dir.path / "DeepFilterNet3_onnx.tar.gz";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    auto entries = testing::real_archive_entries();
    std::string& config = entries[0].second;
    ASSERT_NE(config.find(c.from), std::string::npos);
    config.replace(config.find(c.from), std::string_view(c.from).size(), c.to);
    testing::write_targz(path, entries);
    auto model = load_model(path);
    ASSERT_FALSE(model.ok());
    EXPECT_NE(model.error().find("beyond what this runtime runs"), std::string::npos) << model.error();
  }
}

}  // namespace
}  // namespace lirvane::dfnet
