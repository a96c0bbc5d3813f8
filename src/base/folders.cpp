#include "base/folders.h"

#include <cstdlib>
#include <system_error>

#include "base/os_error.h"

namespace lirvane {

namespace fs = std::filesystem;

fs::path temp_dir() {
  const char* t = std::getenv("TMPDIR");
  if (t != nullptr && *t != '\0') return fs::path(t);
  return fs::path("/tmp");
}

Result<std::string> canonical_path(std::string_view path) {
  if (path.empty()) return fail("The path to resolve is empty.");
  if (path.find('\0') != std::string_view::npos) return fail("The path to resolve contains a NUL character.");
  if (path.front() != '/') return fail("The path to resolve is not absolute: " + std::string(path));
  // One pass resolves the part that exists; a missing folder followed by ".." can bring an
  // existing link back into the folded rest, so passes repeat until nothing changes. Each
  // pass either lengthens the resolved part or ends, so the components bound the passes.
  fs::path current(path);
  std::error_code ec;
  for (std::size_t pass = 0, limit = 2 + static_cast<std::size_t>(std::distance(current.begin(), current.end()));
       pass < limit; ++pass) {
    fs::path next = fs::weakly_canonical(current, ec);
    if (ec) return fail("Could not resolve " + std::string(path) + ": " + os_error_text(ec));
    if (next == current) break;
    current = std::move(next);
  }
  std::string out = current.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace lirvane
