#pragma once
// An owned file descriptor, and the loops every pipe and file user needs.
#include <cstddef>
#include <string>
#include <utility>

namespace lirvane {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct IoStatus {
  int error_number = 0;  // errno of the failure, 0 on success
  explicit operator bool() const { return error_number == 0; }
};

// Writes everything, retrying on EINTR and short writes. A closed reader gives EPIPE
// (the application ignores SIGPIPE).
IoStatus write_all(int fd, const void* data, size_t size);
// Reads to end of file, appending to `out`.
IoStatus read_all(int fd, std::string& out);

}  // namespace lirvane
