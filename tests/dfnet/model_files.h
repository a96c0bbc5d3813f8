#pragma once
// Fixtures for the runtime's tests: the real networks from tests/fixtures/models/deepfilternet3,
// the speech recording, and gzip tar archives built from the networks (or from altered
// entries) in a temporary folder.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lirvane::dfnet::testing {

// Folder of the real networks and their configuration.
std::filesystem::path model_dir();

// 11 s of English speech, 16 kHz mono 16-bit PCM.
std::filesystem::path speech_wav();

std::string read_file(const std::filesystem::path& path);

// Writes a gzip-compressed tar holding `entries` (path inside the archive, contents).
void write_targz(const std::filesystem::path& out, const std::vector<std::pair<std::string, std::string>>& entries);

// The four real files under the folder name the published archive uses.
std::vector<std::pair<std::string, std::string>> real_archive_entries();

// A fresh temporary folder, removed by the destructor.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

}  // namespace lirvane::dfnet::testing
