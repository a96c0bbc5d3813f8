#pragma once
// System folders shared by every feature.
#include <filesystem>

namespace lirvane {

// The system temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

}  // namespace lirvane
