#pragma once
// System folders shared by every feature, and the one spelling of a path.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lirvane {

// The system temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

// The canonical spelling of an absolute path: symbolic links, "." and ".." resolved as the file
// system sees them. Only the existing part can be resolved; what does not exist yet is appended
// and folded lexically, so a file about to be written has the spelling it will have. Only reads
// the file system. No trailing separator (except for "/"). Errors: an empty, relative or
// NUL-containing path, or the system's text when a folder on the way cannot be read.
Result<std::string> canonical_path(std::string_view path);

}  // namespace lirvane
