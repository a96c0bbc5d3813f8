#pragma once
// Small whole-file helpers for settings, usage files and project JSON.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/fd.h"
#include "base/os_error.h"
#include "base/result.h"

namespace lirvane {

// What a file of this type is, for texts: "a regular file", "a folder", "a named pipe",
// "a character device", "a block device", "a socket", "a symbolic link", else "a special file".
inline const char* file_kind_name(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

// The whole content of `path`, or the system error text.
inline Result<std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  std::string bytes;
  if (IoStatus st = read_all(fd.get(), bytes); !st) return fail(os_error_text(st.error_number));
  return bytes;
}

// Creates `dir` with every missing ancestor. Error: the system error text.
inline Result<void> create_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

}  // namespace lirvane
