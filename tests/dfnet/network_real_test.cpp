// The three real enhancement networks: against the reference engine on random inputs of
// several sequence lengths, and step by step against one run over the whole sequence.
#include <gtest/gtest.h>

#include "enhance/dfnet/network.h"
#include "model_files.h"
#include "reference.h"

namespace lirvane::dfnet {
namespace {

using testing::TempDir;

// One input of a network: its name, its shape with -1 in place of the sequence length, and the
// half-open range its random values are drawn from.
struct InputSpec {
  const char* name;
  std::vector<int64_t> dims;  // with S for the time axis given as -1
  float lo, hi;
};

// A network file with its inputs in the order that run() takes them, since inputs are passed
// positionally as a list of tensor pointers.
struct NetSpec {
  const char* file;
  std::vector<InputSpec> inputs;
  int time_axis;  // axis of S in every input and output
};

// The list is built once, on the first call, and returned by reference, so the NetSpec pointers
// that the tests keep in their runs stay valid for the whole program.
const std::vector<NetSpec>& real_networks() {
  // Encoder features are normalised values around 0; decoder inputs are ReLU outputs.
  static const std::vector<NetSpec> nets = {
      {"enc.onnx", {{"feat_erb", {1, 1, -1, 32}, -1.f, 1.f}, {"feat_spec", {1, 2, -1, 96}, -1.f, 1.f}}, 2},
      {"erb_dec.onnx",
       {{"emb", {1, -1, 512}, 0.f, 1.f},
        {"e3", {1, 64, -1, 8}, 0.f, 1.f},
        {"e2", {1, 64, -1, 8}, 0.f, 1.f},
        {"e1", {1, 64, -1, 16}, 0.f, 1.f},
        {"e0", {1, 64, -1, 32}, 0.f, 1.f}},
       2},
      {"df_dec.onnx", {{"emb", {1, -1, 512}, 0.f, 1.f}, {"c0", {1, 64, -1, 96}, 0.f, 1.f}}, 2},
  };
  return nets;
}

// Each input takes the next seed, so the inputs of one call differ from each other. For example,
// enc.onnx with 6 frames and seed 17 gives feat_erb {1,1,6,32} from seed 17 and feat_spec
// {1,2,6,96} from seed 18.
std::vector<testing::NamedTensor> random_inputs(const NetSpec& spec, int64_t frames, unsigned seed) {
  std::vector<testing::NamedTensor> out;
  for (const auto& in : spec.inputs) {
    auto dims = in.dims;
    for (auto& d : dims)
      if (d == -1) d = frames;
    out.push_back({in.name, testing::random_tensor(dims, seed++, in.lo, in.hi)});
  }
  return out;
}

// A failed load is recorded as a non-fatal failure and gives null, so that the caller's
// ASSERT_TRUE(net) ends the test there.
std::shared_ptr<const Network> load_real(const char* file) {
  auto net = load_network(testing::read_file(testing::model_dir() / file), file);
  EXPECT_TRUE(net.ok()) << net.error();
  return net.ok() ? *net : nullptr;
}

// Axis of S in a tensor: emb and the outputs coefs and lsnr carry it at 1, the rest at 2.
int time_axis_of(const Tensor& t, int64_t frames) {
  // Rank 3 means the time axis is 1, and rank 4 with S at dimension 2 means it is 2. Any other
  // tensor falls back to 1.
  if (t.shape.size() == 3) return 1;
  if (t.shape.size() == 4 && t.shape[2] == frames) return 2;
  return 1;
}

// Frames [from, from + count) of `t` along `axis`.
Tensor frames_of(const Tensor& t, int axis, int64_t from, int64_t count) {
  Tensor out;
  auto dims = t.shape;
  dims[size_t(axis)] = count;
  out.reset(DType::f32, dims);
  int64_t outer = 1, inner = 1;
  for (int d = 0; d < axis; ++d) outer *= t.shape[size_t(d)];
  for (size_t d = size_t(axis) + 1; d < t.shape.size(); ++d) inner *= t.shape[d];
  const int64_t T = t.shape[size_t(axis)];
  for (int64_t o = 0; o < outer; ++o)
    std::copy(t.f.begin() + (o * T + from) * inner, t.f.begin() + (o * T + from + count) * inner,
              out.f.begin() + o * count * inner);
  return out;
}

// All nine input files (3 networks × 3 lengths) are written first and handed to a single reference
// process. Each network is then run on the same inputs, and its outputs are compared with the
// reference in order.
TEST(DfnetRealNetworks, MatchTheReferenceEngineAtSeveralLengths) {
  TempDir dir;
  const int64_t lengths[] = {1, 6, 41};
  std::vector<testing::ReferenceJob> jobs;
  struct Run { const NetSpec* spec; int64_t frames; std::vector<testing::NamedTensor> inputs; std::filesystem::path ref; };
  std::vector<Run> runs;
  unsigned seed = 7;
  for (const auto& spec : real_networks())
    for (int64_t frames : lengths) {
      // With seed += 10 the base seeds are 17, 27, 37 and so on. Each input adds 1 to its base, so
      // runs share no seed while a network has fewer than 10 inputs; the largest here has 5.
      Run r{&spec, frames, random_inputs(spec, frames, seed += 10), {}};
      auto stem = std::string(spec.file) + "." + std::to_string(frames);
      auto in = dir.path / (stem + ".in");
      r.ref = dir.path / (stem + ".ref");
      testing::write_tensor_file(in, r.inputs);
      jobs.push_back({testing::model_dir() / spec.file, in, r.ref});
      runs.push_back(std::move(r));
    }
  testing::run_reference(jobs, dir.path);

  for (const auto& r : runs) {
    SCOPED_TRACE(std::string(r.spec->file) + " with " + std::to_string(r.frames) + " frames");
    auto net = load_real(r.spec->file);
    ASSERT_TRUE(net);
    auto state = make_state(net);
    std::vector<const Tensor*> ptrs;
    for (const auto& t : r.inputs) ptrs.push_back(&t.value);
    auto ok = run(*state, ptrs, false);
    ASSERT_TRUE(ok.ok()) << ok.error();
    auto ref = testing::read_tensor_file(r.ref);
    // Output k of the state is compared with tensor k of the reference file, so both must list the
    // outputs in the same order and number.
    ASSERT_EQ(ref.size(), network_outputs(*net).size());
    for (size_t k = 0; k < ref.size(); ++k) {
      const Tensor& ours = output(*state, k);
      ASSERT_EQ(ours.shape, ref[k].value.shape) << ref[k].name;
      const double d = testing::relative_difference(ours, ref[k].value);
      // The tolerance is relative to the reference's largest magnitude, not per element.
      EXPECT_LE(d, 1e-4) << ref[k].name;
    }
  }
}

TEST(DfnetRealNetworks, StepByStepEqualsTheWholeSequence) {
  const int64_t frames = 12;
  for (const auto& spec : real_networks()) {
    SCOPED_TRACE(spec.file);
    auto net = load_real(spec.file);
    ASSERT_TRUE(net);
    auto inputs = random_inputs(spec, frames, 99);
    // The whole-sequence run gives the expected outputs, and each streamed step must equal the
    // matching frames of it.
    auto whole = make_state(net);
    std::vector<const Tensor*> ptrs;
    for (const auto& t : inputs) ptrs.push_back(&t.value);
    ASSERT_TRUE(run(*whole, ptrs, false).ok());

    // Steps of one frame, then the same stream again after a reset, in steps of 1, 2 and 3 frames.
    auto stream = make_state(net);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "one frame per step" : "mixed step sizes after a reset");
      // Before pass 0 the state is fresh. Before pass 1 the reset clears the history that pass 0
      // left, so frame 0 is again the start of the stream.
      reset_stream(*stream);
      const int64_t step_sizes[] = {1, 2, 3};
      int64_t at = 0, k = 0;
      while (at < frames) {
        // Pass 1 cycles through step sizes 1, 2 and 3, and the last step is clipped to the frames
        // left. With 12 frames the steps are 1,2,3,1,2,3, which ends exactly at 12.
        int64_t count = pass == 0 ? 1 : std::min(step_sizes[k++ % 3], frames - at);
        std::vector<Tensor> step;
        // Each input is sliced along its own time axis, because emb carries S at axis 1 and the
        // rank-4 inputs carry it at axis 2.
        for (const auto& t : inputs) step.push_back(frames_of(t.value, time_axis_of(t.value, frames), at, count));
        std::vector<const Tensor*> sp;
        for (const auto& t : step) sp.push_back(&t);
        auto ok = run(*stream, sp, true);
        ASSERT_TRUE(ok.ok()) << ok.error();
        for (size_t o = 0; o < network_outputs(*net).size(); ++o) {
          const Tensor& full = output(*whole, o);
          const Tensor expect = frames_of(full, time_axis_of(full, frames), at, count);
          // A tighter bound than against the reference engine, since both sides here are the same
          // engine.
          EXPECT_LE(testing::relative_difference(output(*stream, o), expect), 1e-5)
              << network_outputs(*net)[o] << " at frame " << at;
        }
        at += count;
      }
    }
  }
}

TEST(DfnetRealNetworks, WithoutItsHistoryAStepDiffers) {
  // The converse of the test above: a stream reset in the middle no longer matches, which
  // shows that the carried history is what makes the steps agree.
  const NetSpec& spec = real_networks()[0];
  auto net = load_real(spec.file);
  ASSERT_TRUE(net);
  const int64_t frames = 4;
  auto inputs = random_inputs(spec, frames, 5);
  auto whole = make_state(net);
  std::vector<const Tensor*> ptrs;
  for (const auto& t : inputs) ptrs.push_back(&t.value);
  ASSERT_TRUE(run(*whole, ptrs, false).ok());
  auto stream = make_state(net);
  for (int64_t at = 0; at < frames; ++at) {
    // The reset comes before the last of the four single-frame steps, so frame 3 runs without the
    // history of frames 0 to 2.
    if (at == 3) reset_stream(*stream);
    std::vector<Tensor> step;
    // Both encoder inputs are rank 4 with S at axis 2.
    for (const auto& t : inputs) step.push_back(frames_of(t.value, 2, at, 1));
    std::vector<const Tensor*> sp;
    for (const auto& t : step) sp.push_back(&t);
    ASSERT_TRUE(run(*stream, sp, true).ok());
  }
  // Output 4 of the encoder is compared at frame 3 along axis 1, and it must differ from the whole
  // run by more than 1e-3.
  const Tensor& emb = output(*whole, 4);
  EXPECT_GT(testing::relative_difference(output(*stream, 4), frames_of(emb, 1, 3, 1)), 1e-3);
}

// Each case gives the input shapes for one network, chosen by its index in real_networks(). Every
// case must fail both whole and streaming, with an error that begins with the network's file name;
// rfind(..., 0) == 0 tests for that prefix.
TEST(DfnetRealNetworks, InputsOfTheWrongShapeAreErrors) {
  struct Case { const char* what; size_t net; std::vector<std::vector<int64_t>> dims; };
  const Case cases[] = {
      {"too few ERB bands", 0, {{1, 1, 2, 20}, {1, 2, 2, 96}}},
      {"three spectrum planes", 0, {{1, 1, 2, 32}, {1, 3, 2, 96}}},
      {"rank 3 features", 0, {{1, 2, 32}, {1, 2, 2, 96}}},
      {"lengths differ", 0, {{1, 1, 2, 32}, {1, 2, 3, 96}}},
      {"wrong embedding size", 2, {{1, 2, 500}, {1, 64, 2, 96}}},
      {"wrong bins", 1, {{1, 2, 512}, {1, 64, 2, 9}, {1, 64, 2, 8}, {1, 64, 2, 16}, {1, 64, 2, 32}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto net = load_real(real_networks()[c.net].file);
    ASSERT_TRUE(net);
    std::vector<Tensor> inputs;
    unsigned seed = 1;
    // Only the shapes matter here, so the values keep the default range of -1 to 1.
    for (const auto& d : c.dims) inputs.push_back(testing::random_tensor(d, seed++));
    std::vector<const Tensor*> ptrs;
    for (const auto& t : inputs) ptrs.push_back(&t);
    for (bool streaming : {false, true}) {
      // A fresh state for each mode keeps a failure in the whole run from affecting the streaming
      // run.
      auto state = make_state(net);
      auto ok = run(*state, ptrs, streaming);
      ASSERT_FALSE(ok.ok());
      EXPECT_EQ(ok.error().rfind(real_networks()[c.net].file, 0), 0u) << ok.error();
    }
  }
}

}  // namespace
}  // namespace lirvane::dfnet
