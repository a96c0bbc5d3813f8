#include "projects/project_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <functional>
#include <thread>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/atomic_file.h"
#include "base/fd.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/os_error.h"
#include "base/utf8.h"

namespace lirvane {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// An owned descriptor of an open folder.
struct DirFd {
  int fd = -1;
  explicit DirFd(int f) : fd(f) {}
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd() {
    if (fd >= 0) ::close(fd);
  }
};

int open_dir_at(int parent, const char* name, bool follow_links) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Calls visit(name, d_type) for every entry of an open folder but "." and "..". Reads the
// folder with getdents64 straight into a buffer: no directory stream, no extra system calls.
// Returns the errno of a failed read, 0 otherwise.
template <typename Visit>
int for_each_entry(int dir_fd, Visit&& visit) {
  alignas(8) char buf[16384];
  for (;;) {
    ssize_t n = ::getdents64(dir_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (ssize_t off = 0; off < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf + off);
      off += d->d_reclen;
      if (!is_dot_or_dotdot(d->d_name)) visit(static_cast<const char*>(d->d_name), d->d_type);
    }
  }
}

std::uint64_t tree_size(int dir_fd);

// Size of one entry of an open folder: a folder (not a link) by its tree, anything else by its
// own listed size. `st` receives the entry's own metadata when it could be read.
std::uint64_t entry_size(int dir_fd, const char* name, unsigned char type, struct stat* st, bool* read) {
  *read = false;
  if (type != DT_DIR) {
    if (fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    *read = true;
    if (!S_ISDIR(st->st_mode)) return static_cast<std::uint64_t>(st->st_size);
  }
  DirFd child(open_dir_at(dir_fd, name, false));
  return child.fd >= 0 ? tree_size(child.fd) : 0;
}

// Size of the tree below an open folder descriptor.
std::uint64_t tree_size(int dir_fd) {
  std::uint64_t total = 0;
  for_each_entry(dir_fd, [&](const char* name, unsigned char type) {
    struct stat st;
    bool read;
    total += entry_size(dir_fd, name, type, &st, &read);
  });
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

namespace {

// Builds the pretty text into one buffer that grows geometrically; every piece reserves its
// upper bound first and is then copied with raw pointer writes.
class PrettyWriter {
 public:
  Result<std::string> finish() {
    if (too_deep_) return fail(json_too_deep_text());
    buf_.resize(len_);
    return std::move(buf_);
  }

  // `depth` counts the containers around `v`.
  void value(const json& v, int depth) {
    if (too_deep_) return;
    switch (v.type()) {
      case json::value_t::object: {
        if (depth >= kJsonMaxDepth) return refuse();
        if (v.empty()) return raw("{}", 2);
        raw("{\n", 2);
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (!first) raw(",\n", 2);
          first = false;
          indent(depth + 1);
          string(it.key());
          raw(": ", 2);
          value(it.value(), depth + 1);
        }
        raw("\n", 1);
        indent(depth);
        return raw("}", 1);
      }
      case json::value_t::array: {
        if (depth >= kJsonMaxDepth) return refuse();
        if (v.empty()) return raw("[]", 2);
        raw("[\n", 2);
        bool first = true;
        for (const json& item : v) {
          if (!first) raw(",\n", 2);
          first = false;
          indent(depth + 1);
          value(item, depth + 1);
        }
        raw("\n", 1);
        indent(depth);
        return raw("]", 1);
      }
      case json::value_t::string:
        return string(v.get_ref<const std::string&>());
      case json::value_t::boolean:
        return v.get<bool>() ? raw("true", 4) : raw("false", 5);
      case json::value_t::number_integer:
        return number(v.get<std::int64_t>());
      case json::value_t::number_unsigned:
        return number(v.get<std::uint64_t>());
      case json::value_t::number_float:
        return floating(v.get<double>());
      case json::value_t::null:
      case json::value_t::discarded:
      case json::value_t::binary:
        return raw("null", 4);
    }
  }

 private:
  void refuse() {
    too_deep_ = true;
    buf_.clear();
  }
  char* reserve(std::size_t n) {
    if (len_ + n > buf_.size()) buf_.resize(std::max(buf_.size() * 2, len_ + n + 4096));
    return buf_.data() + len_;
  }
  void raw(const char* text, std::size_t n) {
    std::memcpy(reserve(n), text, n);
    len_ += n;
  }
  void indent(int depth) {
    std::size_t n = static_cast<std::size_t>(depth) * 2;
    std::memset(reserve(n), ' ', n);
    len_ += n;
  }
  template <typename T>
  void number(T v) {
    char* p = reserve(24);
    len_ = static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - buf_.data());
  }
  void floating(double v) {
    if (!std::isfinite(v)) return raw("null", 4);
    char* p = reserve(32);
    char* end = std::to_chars(p, p + 30, v).ptr;
    // Keep a float a float when read back: 1.0 stays "1.0", not the integer 1.
    if (std::find_if(p, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
      *end++ = '.';
      *end++ = '0';
    }
    len_ = static_cast<std::size_t>(end - buf_.data());
  }
  // A JSON string literal: quotes, backslashes and control characters escaped as JSON requires,
  // everything else (UTF-8 included) copied; invalid UTF-8 is repaired first.
  void string(const std::string& text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && !is_valid_utf8(text)) return escaped(utf8_repair(text));
    escaped(text);
  }
  void escaped(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    char* p = reserve(s.size() * 6 + 2);
    char* start = p;
    *p++ = '"';
    for (char ch : s) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c != '"' && c != '\\') {
        *p++ = ch;
        continue;
      }
      *p++ = '\\';
      switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
          *p++ = 'u';
          *p++ = '0';
          *p++ = '0';
          *p++ = hex[c >> 4];
          *p++ = hex[c & 15];
      }
    }
    *p++ = '"';
    len_ += static_cast<std::size_t>(p - start);
  }

  std::string buf_;
  std::size_t len_ = 0;
  bool too_deep_ = false;
};

}  // namespace

Result<std::string> pretty_json(const json& value) {
  PrettyWriter writer;
  writer.value(value, 0);
  return writer.finish();
}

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
  DirFd dir_fd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.fd < 0) return std::nullopt;

  // One walk of the folder gives its size and tells whether "thumb.jpg" is there.
  ProjectEntry entry;
  bool has_thumb = false;
  for_each_entry(dir_fd.fd, [&](const char* name, unsigned char type) {
    struct stat st;
    bool read;
    entry.size_bytes += entry_size(dir_fd.fd, name, type, &st, &read);
    if (std::strcmp(name, "thumb.jpg") == 0) {
      struct stat target;
      has_thumb = (read && !S_ISLNK(st.st_mode)) || type == DT_DIR || fstatat(dir_fd.fd, name, &target, 0) == 0;
    }
  });

  std::string text;
  {
    DirFd meta_fd(::openat(dir_fd.fd, "meta.json", O_RDONLY | O_CLOEXEC));
    if (meta_fd.fd < 0 || !read_all(meta_fd.fd, text)) return std::nullopt;
  }
  json meta = parse_json(text);
  if (meta.is_discarded()) return std::nullopt;

  entry.id = std::move(id);
  if (meta.is_object()) {
    auto video = meta.find("videoPath");
    if (video != meta.end() && video->is_string()) {
      const std::string& path = video->get_ref<const std::string&>();
      entry.video_exists = !path.empty() && exists_following_links(path);
    }
  }
  entry.meta = std::move(meta);
  if (has_thumb) entry.thumbnail_path = path_text(*dir / "thumb.jpg");
  return entry;
}

namespace {

struct FolderEntry {
  std::string name;
  bool is_dir = false;       // a folder, links followed
  bool is_real_dir = false;  // a folder that is not a link
  std::uint64_t own_size = 0;  // size as listed (not following links), for non-folders
};

// The entries of a folder; `error` is set when it cannot be listed.
std::vector<FolderEntry> list_folder(const std::filesystem::path& dir, int* error) {
  std::vector<FolderEntry> out;
  DirFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) {
    if (error) *error = errno;
    return out;
  }
  int failed = for_each_entry(fd.fd, [&](const char* name, unsigned char type) {
    FolderEntry e{name};
    if (type == DT_DIR) {
      e.is_dir = e.is_real_dir = true;
    } else {
      struct stat st;
      if (fstatat(fd.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      if (S_ISDIR(st.st_mode)) {
        e.is_dir = e.is_real_dir = true;
      } else {
        e.own_size = static_cast<std::uint64_t>(st.st_size);
        if (S_ISLNK(st.st_mode)) {
          struct stat target;
          e.is_dir = fstatat(fd.fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
      }
    }
    out.push_back(std::move(e));
  });
  if (failed && error) *error = failed;
  return out;
}

// Runs work(i) for i in [0, count) on a few threads: the per-project work is mostly waiting
// on the file system, so a library of many projects lists several times faster. The first
// exception of any thread is thrown here once all have stopped.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::size_t threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, count / 16 + 1});
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto run = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    } catch (...) {
      next = count;  // the others stop at their next index
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  try {
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer helpers: this thread does the rest.
  }
  run();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

Result<std::vector<ProjectEntry>> list_project_entries(const AppHandle& app) {
  const std::filesystem::path base = projects_dir(app);
  if (!exists_following_links(base)) return std::vector<ProjectEntry>{};
  int error = 0;
  std::vector<FolderEntry> folders = list_folder(base, &error);
  if (error) return fail("Could not read projects folder: " + os_error_text(error));
  std::erase_if(folders, [](const FolderEntry& e) { return !e.is_dir; });
  std::vector<std::optional<ProjectEntry>> found(folders.size());
  for_each_index(folders.size(), [&](std::size_t i) { found[i] = project_summary(app, base / folders[i].name); });
  std::vector<ProjectEntry> entries;
  entries.reserve(found.size());
  for (auto& e : found) {
    if (e) entries.push_back(std::move(*e));
  }
  std::stable_sort(entries.begin(), entries.end(), compare_updated_at);
  return entries;
}

std::uint64_t dir_size(const std::filesystem::path& path) {
  DirFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.fd >= 0 ? tree_size(fd.fd) : 0;
}

ProjectsStats projects_stats(const AppHandle& app) {
  const std::filesystem::path base = projects_dir(app);
  ProjectsStats stats;
  stats.directory = path_text(base);
  std::vector<FolderEntry> entries = list_folder(base, nullptr);
  std::vector<std::uint64_t> sizes(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].is_dir) ++stats.project_count;
    sizes[i] = entries[i].own_size;
  }
  for_each_index(entries.size(), [&](std::size_t i) {
    if (entries[i].is_real_dir) sizes[i] = dir_size(base / entries[i].name);
  });
  for (std::uint64_t s : sizes) stats.size_bytes += s;
  return stats;
}

}  // namespace lirvane
