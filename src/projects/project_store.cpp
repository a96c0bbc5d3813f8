#include "projects/project_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/os_error.h"
#include "base/utf8.h"

namespace lirvane {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// An open directory stream; closing it closes its descriptor too.
struct DirStream {
  DIR* dir = nullptr;
  explicit DirStream(DIR* d) : dir(d) {}
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() {
    if (dir) closedir(dir);
  }
};

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Size of the tree below an open folder descriptor (taken over by this call).
std::uint64_t tree_size(int dir_fd) {
  DirStream stream(fdopendir(dir_fd));
  if (!stream.dir) {
    ::close(dir_fd);
    return 0;
  }
  std::uint64_t total = 0;
  while (dirent* entry = readdir(stream.dir)) {
    if (is_dot_or_dotdot(entry->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(stream.dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int child = openat(dirfd(stream.dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) total += tree_size(child);
    } else {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

bool exists_following_links(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string_view updated_at_key(const ProjectEntry& entry) {
  if (!entry.meta.is_object()) return {};
  auto it = entry.meta.find("updatedAt");
  if (it == entry.meta.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

ordered_json project_entry_json(const ProjectEntry& entry) {
  ordered_json j;
  j["id"] = entry.id;
  j["meta"] = entry.meta;
  j["thumbnail_path"] = entry.thumbnail_path ? ordered_json(*entry.thumbnail_path) : ordered_json(nullptr);
  j["video_exists"] = entry.video_exists;
  j["size_bytes"] = entry.size_bytes;
  return j;
}

ordered_json projects_stats_json(const ProjectsStats& stats) {
  ordered_json j;
  j["directory"] = stats.directory;
  j["project_count"] = stats.project_count;
  j["size_bytes"] = stats.size_bytes;
  return j;
}

bool is_valid_project_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::filesystem::path projects_dir(const AppHandle& app) {
  return (app.data_dir.empty() ? std::filesystem::path(".") : app.data_dir) / "projects";
}

Result<std::filesystem::path> project_dir(const AppHandle& app, std::string_view id) {
  std::filesystem::path base = projects_dir(app);
  if (!is_valid_project_id(id)) return fail("Invalid project id: " + utf8_repair(id));
  return base / std::string(id);
}

std::string path_text(const std::filesystem::path& path) { return utf8_repair(path.native()); }

std::string pretty_json(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    if (auto made = create_dirs(path.parent_path()); !made) {
      return fail("Could not create " + path_text(path.parent_path()) + ": " + made.error());
    }
  }
  if (auto written = write_file_atomic(path, bytes); !written) {
    return fail("Could not save " + path_text(path) + ": " + written.error());
  }
  return {};
}

bool compare_updated_at(const ProjectEntry& a, const ProjectEntry& b) {
  // std::string_view compares with char_traits<char>, which orders bytes as unsigned.
  return updated_at_key(a) > updated_at_key(b);
}

std::optional<ProjectEntry> project_summary(const AppHandle& app, const std::filesystem::path& folder) {
  std::string id = folder.filename().native();
  auto dir = project_dir(app, id);
  if (!dir) return std::nullopt;
  auto text = read_file(*dir / "meta.json");
  if (!text) return std::nullopt;
  json meta = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (meta.is_discarded()) return std::nullopt;

  ProjectEntry entry;
  entry.id = std::move(id);
  if (meta.is_object()) {
    auto video = meta.find("videoPath");
    if (video != meta.end() && video->is_string()) {
      const std::string& path = video->get_ref<const std::string&>();
      entry.video_exists = !path.empty() && exists_following_links(path);
    }
  }
  entry.meta = std::move(meta);
  std::filesystem::path thumb = *dir / "thumb.jpg";
  if (exists_following_links(thumb)) entry.thumbnail_path = path_text(thumb);
  entry.size_bytes = dir_size(*dir);
  return entry;
}

Result<std::vector<ProjectEntry>> list_project_entries(const AppHandle& app) {
  const std::filesystem::path base = projects_dir(app);
  std::vector<ProjectEntry> entries;
  if (!exists_following_links(base)) return entries;
  DirStream stream(opendir(base.c_str()));
  if (!stream.dir) return fail("Could not read projects folder: " + os_error_text(errno));
  while (dirent* item = readdir(stream.dir)) {
    if (is_dot_or_dotdot(item->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(stream.dir), item->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (auto entry = project_summary(app, base / item->d_name)) entries.push_back(std::move(*entry));
  }
  std::stable_sort(entries.begin(), entries.end(), compare_updated_at);
  return entries;
}

std::uint64_t dir_size(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return tree_size(fd);
}

ProjectsStats projects_stats(const AppHandle& app) {
  const std::filesystem::path base = projects_dir(app);
  ProjectsStats stats;
  stats.directory = path_text(base);
  if (DirStream stream(opendir(base.c_str())); stream.dir) {
    while (dirent* item = readdir(stream.dir)) {
      if (is_dot_or_dotdot(item->d_name)) continue;
      struct stat st;
      if (fstatat(dirfd(stream.dir), item->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) ++stats.project_count;
    }
  }
  stats.size_bytes = dir_size(base);
  return stats;
}

}  // namespace lirvane
