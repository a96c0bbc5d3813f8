#include "base/folders.h"

#include <cstdlib>

namespace lirvane {

std::filesystem::path temp_dir() {
  const char* t = std::getenv("TMPDIR");
  if (t != nullptr && *t != '\0') return std::filesystem::path(t);
  return std::filesystem::path("/tmp");
}

}  // namespace lirvane
