/*
 * Writes files that readers never see half-written: bytes go to a uniquely named temporary
 * sibling, are flushed, and the sibling is renamed over the target. PendingFile separates writing
 * from renaming and deletes an uncommitted temporary file when destroyed. The link-free variants
 * open each folder component from "/" by descriptor with O_NOFOLLOW and then work relative to that
 * descriptor. is_temp_sibling_name recognises leftover temporary names, and rename_no_replace
 * places a file only where none exists.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "base/fd.h"
#include "base/os_error.h"
#include "base/uuid.h"

namespace lirvane {

std::filesystem::path temp_sibling(const std::filesystem::path& target, std::string_view extension) {
  std::filesystem::path p = target;
  // For target "a.json" the name is "a.json.<12 chars>.part", and with extension ".jpg" it is
  // "a.json.<12 chars>.part.jpg". The extension is appended as given, dot included.
  p += "." + uuid_v4_hex().substr(0, 12) + ".part";
  p += extension;
  return p;
}

// For "clip.mp4.0123456789ab.part.jpg", ".jpg" passes as the extension and the 12-character token
// passes, so the result is true. "x.part" fails because "x" has no dot. A dot at position 0 means
// there is no name before the token.
bool is_temp_sibling_name(std::string_view name) {
  constexpr std::string_view part = ".part";
  std::size_t at = name.rfind(part);
  if (at == std::string_view::npos) return false;
  std::string_view after = name.substr(at + part.size());
  if (!after.empty()) {
    // ".<extension>": a dot and a few letters or digits.
    if (after.size() < 2 || after.size() > 9 || after[0] != '.') return false;
    if (!std::all_of(after.begin() + 1, after.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        })) {
      return false;
    }
  }
  std::string_view before = name.substr(0, at);
  std::size_t dot = before.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view token = before.substr(dot + 1);
  return token.size() >= 12 && token.size() <= 36 && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
         });
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : temp_(std::move(other.temp_)), target_(std::move(other.target_)) {
  // Clearing the source's temp_ leaves only the new object to unlink the file.
  other.temp_.clear();
}

PendingFile::~PendingFile() {
  // Removal failures are ignored, since a destructor has no way to report them.
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<void> PendingFile::commit() {
  // After a failed rename temp_ stays set, so the destructor still removes the temporary file.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(os_error_text(errno));
  temp_.clear();
  return {};
}

Result<PendingFile> prepare_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                        const struct timespec* mtime) {
  std::filesystem::path tmp = temp_sibling(target);
  // O_EXCL never opens an existing file, so a name collision fails instead of writing into another
  // writer's file; mode 0644 is reduced by the umask.
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return fail(os_error_text(errno));
  // Created right after the open, so every early return below unlinks the file through the
  // destructor; the descriptor is closed by Fd.
  PendingFile pending(std::move(tmp), target);  // from here on, a failure removes the file
  if (auto w = write_all(fd.get(), bytes.data(), bytes.size()); !w) return fail(os_error_text(w.error_number));
  if (mtime) {
    // The first entry, access time, is left unchanged by UTIME_OMIT; the second sets the
    // modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, *mtime};
    if (::futimens(fd.get(), times) != 0) return fail(os_error_text(errno));
  }
  // fsync comes before the rename, so the data reaches storage before the target name points to
  // it.
  if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  // release keeps Fd from closing the descriptor a second time; close is checked because it can
  // report a late write error.
  if (::close(fd.release()) != 0) return fail(os_error_text(errno));
  return pending;
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  auto pending = prepare_file_atomic(target, bytes);
  if (!pending) return std::move(pending).take_error();
  return pending->commit();
}

namespace {

// open_folder_without_links with the failure as an errno value (0: opened into `out`).
int open_folder_errno(const std::filesystem::path& folder, Fd& out) {
  // A relative path is refused with EINVAL, because the walk always starts at "/".
  if (!folder.is_absolute()) return EINVAL;
  // O_PATH descriptors serve only for navigation. O_NOFOLLOW makes any symbolic-link component
  // fail the open.
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd at(::open("/", kFlags));
  if (!at) return errno;
  // "/home/u/x" walks "home", "u", "x"; an empty part from a trailing slash and "." are skipped.
  for (const auto& part : folder.relative_path()) {
    if (part.empty() || part == ".") continue;
    // ".." would climb out of what was checked; a resolved path holds none.
    if (part == "..") return EINVAL;
    Fd next(::openat(at.get(), part.c_str(), kFlags));
    if (!next) return errno;
    at = std::move(next);
  }
  out = std::move(at);
  return 0;
}

// The target's name in its folder; none for a path without a last component to create.
std::optional<std::string> entry_name(const std::filesystem::path& target) {
  // "/a/b/" has an empty filename and "/a/.." ends in "..", so both have no entry name.
  std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace

Result<Fd> open_folder_without_links(const std::filesystem::path& folder) {
  Fd fd;
  if (int e = open_folder_errno(folder, fd); e != 0) return fail(os_error_text(e));
  return fd;
}

Result<void> write_file_atomic_without_links(const std::filesystem::path& target, std::string_view bytes) {
  auto name = entry_name(target);
  if (!name) return fail(os_error_text(EINVAL));
  Fd folder;
  if (int e = open_folder_errno(target.parent_path(), folder); e != 0) return fail(os_error_text(e));
  // Built from the bare name, so the temporary file is created relative to the folder descriptor.
  const std::string temp = temp_sibling(*name).string();
  Fd fd(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return fail(os_error_text(errno));
  // From here on a failure removes the temporary file.
  bool placed = false;
  // Holds references so its destructor sees the final placed value. It is declared after folder,
  // so it runs while that descriptor is still open.
  struct RemoveTemp {
    int folder;
    const std::string& temp;
    const bool& placed;
    ~RemoveTemp() {
      if (!placed) ::unlinkat(folder, temp.c_str(), 0);
    }
  } remove_temp{folder.get(), temp, placed};
  if (auto w = write_all(fd.get(), bytes.data(), bytes.size()); !w) return fail(os_error_text(w.error_number));
  if (::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  if (::close(fd.release()) != 0) return fail(os_error_text(errno));
  // Both names are relative to the same folder descriptor, so the rename replaces the entry in the
  // folder that was walked; a link at that name is replaced, not followed.
  if (::renameat(folder.get(), temp.c_str(), folder.get(), name->c_str()) != 0) return fail(os_error_text(errno));
  placed = true;
  return {};
}

Result<bool> exists_without_links(const std::filesystem::path& path) {
  // "/" has no parent to open and no entry name, so it is answered directly.
  if (path.is_absolute() && path.relative_path().empty()) return true;  // "/" itself
  auto name = entry_name(path);
  if (!name) return fail(os_error_text(EINVAL));
  Fd folder;
  if (int e = open_folder_errno(path.parent_path(), folder); e != 0) {
    // A missing folder means the entry is missing too; other errors, such as a link along the
    // path, are failures.
    if (e == ENOENT) return false;
    return fail(os_error_text(e));
  }
  struct stat st;
  // AT_SYMLINK_NOFOLLOW makes a dangling link count as existing.
  if (::fstatat(folder.get(), name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(os_error_text(errno));
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // renameat2(RENAME_NOREPLACE) is not on every file system; link() never replaces.
  if (::link(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  ::unlink(from.c_str());
  return {};
}

}  // namespace lirvane
