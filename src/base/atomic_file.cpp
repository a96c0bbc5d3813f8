#include "base/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"
#include "base/os_error.h"
#include "base/uuid.h"

namespace lirvane {

std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  std::filesystem::path p = target;
  p += "." + uuid_v4_hex().substr(0, 12) + ".part";
  return p;
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path tmp = temp_sibling(target);
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return fail(os_error_text(errno));
  auto drop = [&](int err) {
    fd.reset();
    ::unlink(tmp.c_str());
    return fail(os_error_text(err));
  };
  if (auto w = write_all(fd.get(), bytes.data(), bytes.size()); !w) return drop(w.error_number);
  if (::fsync(fd.get()) != 0) return drop(errno);
  if (::close(fd.release()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(os_error_text(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(os_error_text(err));
  }
  return {};
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // renameat2(RENAME_NOREPLACE) is not on every file system; link() never replaces.
  if (::link(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  ::unlink(from.c_str());
  return {};
}

}  // namespace lirvane
