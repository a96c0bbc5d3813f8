/*
 * Closes an owned descriptor when it is replaced, and loops read and write until every byte has
 * moved, retrying on EINTR and reporting any other errno.
 */
#include "base/fd.h"

#include <unistd.h>

#include <cerrno>

namespace lirvane {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

IoStatus write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno};
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

IoStatus read_all(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes appended before the failure stay in out; a zero-byte read at 189 is end of file.
      return {errno};
    }
    if (n == 0) return {};
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace lirvane
