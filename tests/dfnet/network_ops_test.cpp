// Each operator on small generated graphs, against the reference engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "enhance/dfnet/network.h"
#include "model_files.h"
#include "reference.h"

namespace lirvane::dfnet {
namespace {

using testing::TempDir;

// The suite setup runs the generator script once. It writes small graphs and cases.json into a
// shared temporary folder, then the reference engine writes a .ref file of expected outputs for
// each case that has inputs. Cases with an "error" field instead name text that loading must
// report.
class DfnetOperators : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Heap-allocated so the folder lives for the whole suite. TearDownTestSuite deletes it, and
    // the folder with it.
    dir_ = new TempDir;
    auto script = std::filesystem::path(LIRVANE_SOURCE_DIR) / "tests" / "dfnet" / "make_op_graphs.py";
    std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + dir_->path.string() + "'";
    // Fails when python3 or its onnx module is absent, so no case runs.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "the graph generator failed (python3-onnx missing?)";
    cases_ = nlohmann::json::parse(testing::read_file(dir_->path / "cases.json"));
    std::vector<testing::ReferenceJob> jobs;
    for (const auto& c : cases_)
      if (c.contains("inputs"))
        jobs.push_back({c["model"].get<std::string>(), c["inputs"].get<std::string>(), dir_->path / (c["name"].get<std::string>() + ".ref")});
    testing::run_reference(jobs, dir_->path);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static nlohmann::json cases_;
};

TempDir* DfnetOperators::dir_ = nullptr;
nlohmann::json DfnetOperators::cases_;

// Every output must match the reference in shape and within a relative difference of 1e-5. At
// least 25 cases must run, so an empty cases.json does not pass.
TEST_F(DfnetOperators, MatchTheReferenceEngine) {
  int ran = 0;
  for (const auto& c : cases_) {
    if (!c.contains("inputs")) continue;
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    auto net = load_network(testing::read_file(c["model"].get<std::string>()), name);
    ASSERT_TRUE(net.ok()) << net.error();
    auto inputs = testing::read_tensor_file(c["inputs"].get<std::string>());
    std::vector<const Tensor*> ptrs;
    for (const auto& t : inputs) ptrs.push_back(&t.value);
    auto state = make_state(*net);
    auto ok = run(*state, ptrs, false);
    ASSERT_TRUE(ok.ok()) << ok.error();
    auto ref = testing::read_tensor_file(dir_->path / (name + ".ref"));
    ASSERT_EQ(ref.size(), network_outputs(**net).size());
    for (size_t k = 0; k < ref.size(); ++k) {
      const Tensor& ours = output(*state, k);
      ASSERT_EQ(ours.shape, ref[k].value.shape) << "output " << ref[k].name;
      EXPECT_LE(testing::relative_difference(ours, ref[k].value), 1e-5) << "output " << ref[k].name;
    }
    ++ran;
  }
  EXPECT_GE(ran, 25);
}

// The error must contain the case's expected fragment and begin with the name passed to
// load_network. At least 7 such cases are required.
TEST_F(DfnetOperators, LoadingRefusesWhatItCannotRun) {
  int refused = 0;
  for (const auto& c : cases_) {
    if (!c.contains("error")) continue;
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    auto net = load_network(testing::read_file(c["model"].get<std::string>()), "test.onnx");
    ASSERT_FALSE(net.ok());
    EXPECT_NE(net.error().find(c["error"].get<std::string>()), std::string::npos) << net.error();
    EXPECT_EQ(net.error().rfind("test.onnx: ", 0), 0u) << net.error();
    ++refused;
  }
  EXPECT_GE(refused, 7);
}

// Empty bytes, plain text and the encoder cut to a third are all refused, each with an error
// prefixed by the file name.
TEST(DfnetNetworkLoading, DamagedBytesAreRefused) {
  const std::string real = testing::read_file(testing::model_dir() / "enc.onnx");
  struct Case { const char* what; std::string bytes; };
  const Case cases[] = {
      {"empty", ""},
      {"text", "not a protobuf at all"},
      {"truncated", real.substr(0, real.size() / 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto net = load_network(c.bytes, "enc.onnx");
    ASSERT_FALSE(net.ok());
    EXPECT_EQ(net.error().rfind("enc.onnx: ", 0), 0u) << net.error();
  }
}

}  // namespace
}  // namespace lirvane::dfnet
