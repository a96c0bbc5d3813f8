/*
 * Decides which file-system paths the host side may touch and which navigations and links the web
 * view may follow. PickedPaths records the files and folders the user picked, resolved through
 * realpath, in sets guarded by one mutex. The check functions resolve a requested path the same
 * way and accept it only by exact match with, or containment in, those sets. Picked output folders
 * can be persisted as a JSON list, so later runs accept them again once keep_folders_in loads the
 * store. Dropped file URIs and dialog extensions become local paths and case-insensitive globs.
 */
#include "host/access.h"

#include <stdlib.h>

#include <cerrno>
#include <regex>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "host/channel.h"

namespace lirvane::host {

namespace fs = std::filesystem;

// Returns nullopt for empty, relative or NUL-containing input. Otherwise it collapses dot segments
// and strips trailing slashes, keeping a lone "/"; for example, "/a/./b/../c/" becomes "/a/c".
std::optional<fs::path> lexically_absolute(std::string_view path) {
  // The system would see a path only up to a NUL, so such a path is no path at all.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path normal = fs::path(path).lexically_normal();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// Suppose /home/u exists but /home/u/new/out.mp4 does not. realpath then resolves /home/u, and
// "new" and then "out.mp4" are appended again, so links in the existing part are followed while
// the missing tail is taken as written.
std::optional<fs::path> resolved_path(std::string_view path) {
  auto normal = lexically_absolute(path);
  if (!normal) return std::nullopt;
  // The longest part that exists goes to the system; what is missing below it is kept as text.
  fs::path head = *normal;
  std::vector<fs::path> missing;
  while (true) {
    if (char* real = ::realpath(head.c_str(), nullptr)) {
      fs::path out = real;
      ::free(real);
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
      return out;
    }
    // Any error other than ENOENT, such as EACCES or ENOTDIR, rejects the path, as does reaching
    // the root without success.
    if (errno != ENOENT || head == head.root_path()) return std::nullopt;
    missing.push_back(head.filename());
    head = head.parent_path();
  }
}

// A picked file also becomes a valid save target, and its folder becomes one whose direct children
// may_test accepts.
void PickedPaths::add_file(const fs::path& path) {
  if (auto resolved = resolved_path(path.string())) {
    std::lock_guard lock(mutex_);
    files_.insert(*resolved);
    save_targets_.insert(*resolved);
    file_folders_.insert(resolved->parent_path());
  }
}

void PickedPaths::add_folder(const fs::path& path) {
  if (auto resolved = resolved_path(path.string())) {
    std::lock_guard lock(mutex_);
    folders_.insert(*resolved);
  }
}

// A source adds its folder to source_folders_, which check_beside and check_export_output use to
// allow its siblings.
void PickedPaths::add_source(const fs::path& path) {
  if (auto resolved = resolved_path(path.string())) {
    std::lock_guard lock(mutex_);
    files_.insert(*resolved);
    file_folders_.insert(resolved->parent_path());
    source_folders_.insert(resolved->parent_path());
  }
}

// The store is read before the lock is taken, and an unreadable or malformed store contributes
// nothing. A folder that no longer resolves stays in kept_ so it is written back, but it grants no
// access.
void PickedPaths::keep_folders_in(fs::path store) {
  std::vector<std::pair<fs::path, std::optional<fs::path>>> kept;  // as picked, resolved
  if (auto text = read_file(store)) {
    const json list = parse_json(*text);
    if (list.is_array())
      for (const auto& entry : list)
        if (entry.is_string())
          if (auto normal = lexically_absolute(entry.get<std::string>()))
            kept.emplace_back(*normal, resolved_path(normal->string()));
  }
  std::lock_guard lock(mutex_);
  store_ = std::move(store);
  for (const auto& [folder, resolved] : kept) {
    if (resolved) {
      folders_.insert(*resolved);
      output_folders_.insert(*resolved);
    }
    // Erasing and then appending moves a repeated folder to the end, so the list holds no
    // duplicates and stays in order of last pick.
    std::erase(kept_, folder);
    kept_.push_back(folder);
  }
}

void PickedPaths::add_picked_folder(const fs::path& path) {
  auto normal = lexically_absolute(path.string());
  auto resolved = resolved_path(path.string());
  if (!normal || !resolved) return;
  std::lock_guard lock(mutex_);
  folders_.insert(*resolved);
  output_folders_.insert(*resolved);
  // A folder picked before keep_folders_in has set store_ is allowed for this run but is not
  // remembered.
  if (store_.empty()) return;
  std::erase(kept_, *normal);
  kept_.push_back(*normal);
  // Only the last kKeptFolders picks are kept; the oldest are dropped from the front.
  if (kept_.size() > kKeptFolders) kept_.erase(kept_.begin(), kept_.end() - kKeptFolders);
  json list = json::array();
  for (const auto& folder : kept_) list.push_back(folder.string());
  // Keeping the pick is a convenience for later runs; this run has it either way.
  if (auto written = write_file_atomic(store_, list.dump()); !written)
    log::warn("host", "could not keep the picked folder: " + written.error());
}

namespace {
// True only when the folder's components are a strict prefix of the path's components. Whole
// components are compared, so "/a/bc" is not below "/a/b", and a path is not below itself.
bool below(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

Error forbidden(std::string_view path) { return fail("forbidden path: " + std::string(path)); }
}  // namespace

// Accepts an exactly picked file or folder, or anything under a picked folder. A path that cannot
// be resolved is refused.
Result<fs::path> PickedPaths::check(std::string_view path) const {
  auto resolved = resolved_path(path);
  if (resolved) {
    std::lock_guard lock(mutex_);
    if (files_.count(*resolved) || folders_.count(*resolved)) return *resolved;
    for (const auto& folder : folders_)
      if (below(*resolved, folder)) return *resolved;
  }
  return forbidden(path);
}

Result<fs::path> PickedPaths::check_beside(std::string_view path) const {
  auto resolved = resolved_path(path);
  if (resolved && resolved->has_filename()) {
    std::lock_guard lock(mutex_);
    // Only a direct child of a source's folder passes, not a deeper path.
    if (source_folders_.count(resolved->parent_path())) return *resolved;
  }
  return forbidden(path);
}

// Broader than check: it also accepts any direct child of a folder that holds a picked file or
// source.
std::optional<fs::path> PickedPaths::may_test(std::string_view path) const {
  if (auto picked = check(path)) return *picked;
  auto resolved = resolved_path(path);
  if (!resolved || !resolved->has_filename()) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (file_folders_.count(resolved->parent_path())) return resolved;
  return std::nullopt;
}

Result<fs::path> PickedPaths::check_export_output(std::string_view path, std::string_view extension) const {
  if (!lexically_absolute(path)) return fail(kExportOutputRelative + std::string(path));
  auto resolved = resolved_path(path);
  if (!resolved || !resolved->has_filename()) return fail(kExportOutputNotChosen + std::string(path));
  {
    std::lock_guard lock(mutex_);
    // An exact save target is returned before the existence test, so the picked file itself may be
    // replaced.
    if (save_targets_.count(*resolved)) return *resolved;
    const std::string name = resolved->filename().string();
    const std::string suffix = "." + std::string(extension);
    // This accepts a picked save target with the extension appended; for example, picking /x/movie
    // allows /x/movie.mp4 when the extension is "mp4".
    if (!extension.empty() && name.size() > suffix.size() && name.ends_with(suffix) &&
        save_targets_.count(resolved->parent_path() / name.substr(0, name.size() - suffix.size())))
      return *resolved;
    const fs::path folder = resolved->parent_path();
    if (!output_folders_.count(folder) && !source_folders_.count(folder))
      return fail(kExportOutputNotChosen + std::string(path));
  }
  // A link of that name, even one leading nowhere, counts as taken: it is not replaced either.
  auto taken = exists_without_links(*resolved);
  // When existence cannot be determined, the output is refused rather than treated as free.
  if (!taken) return fail("Could not check whether " + std::string(path) + " exists: " + taken.error());
  if (*taken) return fail(std::string(path) + kExportOutputTaken);
  return *resolved;
}

// Containment is tested on resolved paths. A home that resolves to "/" counts as no home, so it
// cannot cover everything.
bool inside_home(const fs::path& resolved, const fs::path& home) {
  auto resolved_home = resolved_path(home.string());
  return resolved_home && resolved_home->string() != "/" && (resolved == *resolved_home || below(resolved, *resolved_home));
}

bool is_openable_link(std::string_view url) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(url.begin(), url.end(), pattern);
}

NavigationVerdict navigation_verdict(std::string_view uri, bool new_window, bool user_gesture) {
  // A request for a new window never loads in place. A link is opened outside only with a user
  // gesture; everything else is refused.
  if (!new_window && (is_app_uri(uri) || uri == "about:blank")) return NavigationVerdict::load;
  if (user_gesture && is_openable_link(uri)) return NavigationVerdict::open_outside;
  return NavigationVerdict::refuse;
}

// Each letter becomes a bracket pair holding both cases, and glob metacharacters are bracketed so
// they match literally. For example, "mp4" gives "*.[mM][pP]4".
std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      if (c == '*' || c == '?' || c == '[' || c == ']') out += '[', out += c, out += ']';
      else out += c;
      continue;
    }
    const char lower = static_cast<char>(c | 0x20), upper = static_cast<char>(c & ~0x20);
    out += '[';
    out += lower;
    out += upper;
    out += ']';
  }
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Blank lines and "#" comment lines are skipped, and only file URIs with an empty or localhost
// host are kept.
std::vector<std::string> parse_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (!line.starts_with("file://")) continue;
    line.remove_prefix(7);
    // "file:///path" or "file://localhost/path"; another host is not a local file.
    if (line.starts_with("localhost/")) line.remove_prefix(9);
    if (line.empty() || line.front() != '/') continue;
    std::string path;
    bool ok = true;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '%') {
        // A "%" needs two hex digits after it. For example, "%20" gives a space, while a truncated
        // "%2" or an invalid "%zz" drops the whole line.
        const int hi = i + 2 < line.size() ? hex_value(line[i + 1]) : -1;
        const int lo = i + 2 < line.size() ? hex_value(line[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          ok = false;
          break;
        }
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        path += line[i];
      }
    }
    // A decoded %00 would cut the path short at the system, so a line containing one is dropped.
    if (ok && path.find('\0') == std::string::npos) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace lirvane::host
