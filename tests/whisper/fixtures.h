#pragma once
// Fixtures of the speech-recognition tests: the real voice-activity model and speech
// recording from tests/fixtures, the generated random-weight Whisper model, and a
// temporary folder per test.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lirvane::whisper_test {

namespace fs = std::filesystem;

inline const fs::path kSileroModel = LIRVANE_FIXTURES_DIR "/models/silero/ggml-silero-v6.2.0.bin";
inline const fs::path kSpeechWav = LIRVANE_FIXTURES_DIR "/jfk.wav";
inline const fs::path kTinyModel = LIRVANE_TINY_MODEL;
// A valid model as large as the real tiny one, all weights zero (for download tests).
inline const fs::path kFullSizeModel = LIRVANE_FULL_SIZE_MODEL;

// A fresh folder, removed with its content at the end.
class Scratch {
 public:
  Scratch() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("lirvane-speech-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// 16-bit PCM mono WAV samples as floats in [-1, 1).
inline std::vector<float> read_wav_pcm16(const fs::path& p) {
  const std::string bytes = slurp(p);
  std::vector<float> out;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + pos + 4, 4);
    if (bytes.compare(pos, 4, "data") == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - pos - 8) / 2;
      out.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, bytes.data() + pos + 8 + 2 * i, 2);
        out.push_back(static_cast<float>(v) / 32768.0f);
      }
      break;
    }
    pos += 8 + size + (size & 1);
  }
  return out;
}

}  // namespace lirvane::whisper_test
