#pragma once
// Inputs that never end, for the tests of what refuses them or stops reading them: a named
// pipe nobody writes, and a playlist whose one part is such a pipe. A reader of either waits
// for ever.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace lirvane::testing {

// A named pipe nobody writes. Destroy it before the folder it is in.
// It also guards the test itself: should the code under test open the pipe after all, it
// would wait for ever. So after a grace time this opens the pipe for writing and closes it
// again, every second, until the object goes; such a reader then meets the end of its input
// and the call ends, with some other answer, which the test reports as a failure.
class SilentPipe {
 public:
  explicit SilentPipe(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_.string());
    thread_ = std::thread([this] { guard(); });
  }
  ~SilentPipe() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  SilentPipe(const SilentPipe&) = delete;
  SilentPipe& operator=(const SilentPipe&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  void guard() {
    std::unique_lock lock(mutex_);
    auto wait = std::chrono::seconds(20);
    while (!cv_.wait_for(lock, wait, [this] { return done_; })) {
      int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails while nobody reads
      if (fd >= 0) ::close(fd);
      wait = std::chrono::seconds(1);
    }
  }

  std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A playlist in `dir`: a regular file, so it passes every check of media paths, whose one
// part is a silent pipe. FFmpeg and FFprobe opening it wait on the part for ever.
class NeverEndingPlaylist {
 public:
  explicit NeverEndingPlaylist(const std::filesystem::path& dir)
      : part_(dir / "part0.ts"), path_(dir / "never-ending.m3u8") {
    std::ofstream(path_) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\npart0.ts\n#EXT-X-ENDLIST\n";
  }
  std::string path() const { return path_.string(); }

 private:
  SilentPipe part_;
  std::filesystem::path path_;
};

}  // namespace lirvane::testing
