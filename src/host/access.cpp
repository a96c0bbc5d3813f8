#include "host/access.h"

#include <regex>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "host/channel.h"

namespace lirvane::host {

namespace fs = std::filesystem;

std::optional<fs::path> lexically_absolute(std::string_view path) {
  // The system would see a path only up to a NUL, so such a path is no path at all.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path normal = fs::path(path).lexically_normal();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

void PickedPaths::add_file(const fs::path& path) {
  if (auto normal = lexically_absolute(path.string())) {
    std::lock_guard lock(mutex_);
    files_.insert(*normal);
    file_folders_.insert(normal->parent_path());
  }
}

void PickedPaths::add_folder(const fs::path& path) {
  if (auto normal = lexically_absolute(path.string())) {
    std::lock_guard lock(mutex_);
    folders_.insert(*normal);
  }
}

void PickedPaths::add_source(const fs::path& path) {
  if (auto normal = lexically_absolute(path.string())) {
    std::lock_guard lock(mutex_);
    files_.insert(*normal);
    file_folders_.insert(normal->parent_path());
    source_folders_.insert(normal->parent_path());
  }
}

void PickedPaths::keep_folders_in(fs::path store) {
  std::vector<fs::path> kept;
  if (auto text = read_file(store)) {
    const json list = parse_json(*text);
    if (list.is_array())
      for (const auto& entry : list)
        if (entry.is_string())
          if (auto normal = lexically_absolute(entry.get<std::string>())) kept.push_back(*normal);
  }
  std::lock_guard lock(mutex_);
  store_ = std::move(store);
  for (const auto& folder : kept) {
    folders_.insert(folder);
    std::erase(kept_, folder);
    kept_.push_back(folder);
  }
}

void PickedPaths::add_picked_folder(const fs::path& path) {
  auto normal = lexically_absolute(path.string());
  if (!normal) return;
  std::lock_guard lock(mutex_);
  folders_.insert(*normal);
  if (store_.empty()) return;
  std::erase(kept_, *normal);
  kept_.push_back(*normal);
  if (kept_.size() > kKeptFolders) kept_.erase(kept_.begin(), kept_.end() - kKeptFolders);
  json list = json::array();
  for (const auto& folder : kept_) list.push_back(folder.string());
  // Keeping the pick is a convenience for later runs; this run has it either way.
  if (auto written = write_file_atomic(store_, list.dump()); !written)
    log::warn("host", "could not keep the picked folder: " + written.error());
}

namespace {
bool below(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}
}  // namespace

Result<fs::path> PickedPaths::check(std::string_view path) const {
  auto normal = lexically_absolute(path);
  if (normal) {
    std::lock_guard lock(mutex_);
    if (files_.count(*normal) || folders_.count(*normal)) return *normal;
    for (const auto& folder : folders_)
      if (below(*normal, folder)) return *normal;
  }
  return fail("forbidden path: " + std::string(path));
}

Result<fs::path> PickedPaths::check_beside(std::string_view path) const {
  auto normal = lexically_absolute(path);
  if (normal && normal->has_filename()) {
    std::lock_guard lock(mutex_);
    if (source_folders_.count(normal->parent_path())) return *normal;
  }
  return fail("forbidden path: " + std::string(path));
}

bool PickedPaths::may_test(std::string_view path) const {
  if (check(path)) return true;
  auto normal = lexically_absolute(path);
  if (!normal || !normal->has_filename()) return false;
  std::lock_guard lock(mutex_);
  return file_folders_.count(normal->parent_path()) > 0;
}

bool inside_home(const fs::path& normalised, const fs::path& home) {
  auto normal_home = lexically_absolute(home.string());
  return normal_home && normal_home->string() != "/" && (normalised == *normal_home || below(normalised, *normal_home));
}

bool is_openable_link(std::string_view url) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(url.begin(), url.end(), pattern);
}

NavigationVerdict navigation_verdict(std::string_view uri, bool new_window, bool user_gesture) {
  if (!new_window && (is_app_uri(uri) || uri == "about:blank")) return NavigationVerdict::load;
  if (user_gesture && is_openable_link(uri)) return NavigationVerdict::open_outside;
  return NavigationVerdict::refuse;
}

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
    if (ok && path.find('\0') == std::string::npos) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace lirvane::host
