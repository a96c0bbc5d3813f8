#pragma once
// Files that must never be seen half-written: the bytes go to a temporary sibling, are
// flushed, and the sibling is renamed over the target (rename replaces atomically; the
// target is never deleted first).
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace lirvane {

// The sibling used while writing: "<name>.<random>.part" in the target's folder, so
// concurrent writers of one target never share a temporary file.
std::filesystem::path temp_sibling(const std::filesystem::path& target);

// Writes `bytes` to `target` atomically. Error: the system error text.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Moves a finished temporary file into place without replacing an existing target
// (link + unlink). Error: the system error text; EEXIST when the target exists.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace lirvane
