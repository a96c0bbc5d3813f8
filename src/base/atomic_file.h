#pragma once
// Files that must never be seen half-written: the bytes go to a temporary sibling, are
// flushed, and the sibling is renamed over the target (rename replaces atomically; the
// target is never deleted first).
#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "base/fd.h"
#include "base/result.h"

namespace lirvane {

// The sibling used while writing: "<name>.<random>.part" in the target's folder, so
// concurrent writers of one target never share a temporary file. `extension` (".jpg") is
// appended for writers that choose a file format by the name's ending.
std::filesystem::path temp_sibling(const std::filesystem::path& target, std::string_view extension = {});

// Whether a file name is one temp_sibling makes: "<name>.<token>.part" or
// "<name>.<token>.part.<extension>", the token 12 to 36 lower-case hexadecimal digits or "-"
// (a full UUID was used by earlier versions).
bool is_temp_sibling_name(std::string_view name);

// A finished, flushed temporary sibling that is not in place yet. It is removed unless
// committed.
class PendingFile {
 public:
  PendingFile(std::filesystem::path temp, std::filesystem::path target)
      : temp_(std::move(temp)), target_(std::move(target)) {}
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  // Renames the temporary file over the target. Error: the system error text.
  Result<void> commit();

 private:
  std::filesystem::path temp_;
  std::filesystem::path target_;
};

// Writes `bytes` to a new temporary sibling of `target` and flushes it; `mtime`, when given,
// becomes its modification time (kept by the rename). Error: the system error text.
Result<PendingFile> prepare_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                        const struct timespec* mtime = nullptr);

// Writes `bytes` to `target` atomically. Error: the system error text.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Opens the folder `folder` (an absolute path) one component at a time from "/", following no
// symbolic link: a link anywhere along it fails the open (ELOOP or ENOTDIR) instead of leading
// elsewhere. Meant for paths resolved before a check, so that the folder checked is the folder
// opened. Error: the system error text.
Result<Fd> open_folder_without_links(const std::filesystem::path& folder);

// Like write_file_atomic, for a `target` whose folder is opened by open_folder_without_links;
// the temporary file is created there without following a link and renamed over the target's
// name in that same folder (a link at that name is replaced, never followed). Error: the system
// error text.
Result<void> write_file_atomic_without_links(const std::filesystem::path& target, std::string_view bytes);

// Whether `path` names an entry (a symbolic link counts as itself), its folder opened by
// open_folder_without_links; false when that folder or the entry is missing. Error: the system
// error text (a link along the folder, a folder that cannot be searched).
Result<bool> exists_without_links(const std::filesystem::path& path);

// Moves a finished temporary file into place without replacing an existing target
// (link + unlink). Error: the system error text; EEXIST when the target exists.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace lirvane
