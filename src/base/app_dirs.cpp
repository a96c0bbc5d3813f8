/*
 * Resolves per-user data and cache folders the XDG way: the variable's value if it is absolute,
 * otherwise a fallback under HOME. The identifier is appended in both cases.
 */
#include "base/app_dirs.h"

#include <cstdlib>
#include <string>

namespace lirvane {

namespace {

Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback, std::string_view identifier) {
  const char* set = std::getenv(variable);
  // An empty or relative value is ignored. XDG_DATA_HOME=/d with identifier "x" gives /d/x.
  if (set && *set == '/') return std::filesystem::path(set) / identifier;
  const char* home = std::getenv("HOME");
  // A relative HOME is refused as well, so no relative folder is ever returned.
  if (!home || *home != '/') return fail(std::string("Could not find the home folder: HOME is not set"));
  return std::filesystem::path(home) / fallback / identifier;
}

}  // namespace

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  return xdg_dir("XDG_DATA_HOME", ".local/share", identifier);
}

Result<std::filesystem::path> app_cache_dir(std::string_view identifier) {
  return xdg_dir("XDG_CACHE_HOME", ".cache", identifier);
}

}  // namespace lirvane
