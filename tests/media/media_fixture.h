#pragma once
// A temporary folder per test, stand-in tools written as small scripts, and real media
// files generated with FFmpeg's lavfi sources.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "media/tools.h"

namespace lirvane::media::testing {

namespace fs = std::filesystem;

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("lirvane-media-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An executable shell script standing in for a tool.
  std::string script(const std::string& name, const std::string& body) const {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return p.string();
  }

  // Runs the real FFmpeg with `args` (after -y -hide_banner -loglevel error) writing
  // `name` in the test folder.
  std::string generate(const std::string& name, std::vector<std::string> args) const {
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = (dir_ / name).string();
    all.push_back(out);
    auto run = run_collect("ffmpeg", all);
    EXPECT_TRUE(run.ok() && run->success()) << (run.ok() ? run->err : run.error());
    return out;
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  Tools real_tools() const { return Tools{"ffmpeg", "ffprobe"}; }
  Tools missing_tools() const { return Tools{(dir_ / "no-ffmpeg").string(), (dir_ / "no-ffprobe").string()}; }

  fs::path dir_;
};

}  // namespace lirvane::media::testing
