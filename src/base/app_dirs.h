#pragma once
// The per-user application folders, named after the application identifier.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace lirvane {

// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>. Not created here.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);
// $XDG_CACHE_HOME/<identifier>, else ~/.cache/<identifier>. Not created here.
Result<std::filesystem::path> app_cache_dir(std::string_view identifier);

}  // namespace lirvane
