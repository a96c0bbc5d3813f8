#include "projects/project_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/local_date.h"
#include "base/os_error.h"
#include "base/utf8.h"

namespace lirvane {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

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

// Size of the tree below an open folder descriptor: folders (not links) by their trees,
// everything else by its own size.
std::uint64_t tree_size(int dir_fd) {
  std::uint64_t total = 0;
  for_each_entry(dir_fd, [&](const char* name, unsigned char type) {
    struct stat st;
    if (type != DT_DIR) {
      if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      if (!S_ISDIR(st.st_mode)) {
        total += static_cast<std::uint64_t>(st.st_size);
        return;
      }
    }
    Fd child(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (child) total += tree_size(child.get());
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
  j["summary_rebuilt"] = entry.summary_rebuilt;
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

namespace {

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

timespec now_realtime() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

std::chrono::system_clock::time_point time_point_of(const timespec& t) {
  auto since = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

// Reads an open regular file whole, in one call when it is no larger than its listed size (a
// short read ends a regular file).
bool read_whole(int fd, const struct stat& st, std::string& out) {
  const std::size_t listed = static_cast<std::size_t>(st.st_size);
  std::size_t want = listed + 1, got = 0;
  out.resize(want);
  for (;;) {
    ssize_t n = ::read(fd, out.data() + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got == want) {
      want *= 2;  // the file grew since it was looked at
      out.resize(want);
    } else if (got == listed) {
      break;
    }
  }
  out.resize(got);
  return true;
}

// One entry of a folder as listed.
struct Named {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// Lists an open folder. Returns the errno of a failed read, 0 otherwise.
int list_names(int dir_fd, std::vector<Named>& out) {
  return for_each_entry(dir_fd, [&](const char* name, unsigned char type) { out.push_back({name, type}); });
}

bool is_temp_entry(const Named& n) { return n.type != DT_DIR && is_temp_sibling_name(n.name); }

// Removes the leftovers among `names` from an open project folder, when no writer holds it.
std::size_t remove_temps_at(int dir_fd, std::vector<Named>& names) {
  if (std::none_of(names.begin(), names.end(), is_temp_entry)) return 0;
  if (::flock(dir_fd, LOCK_EX | LOCK_NB) != 0) return 0;  // a writer is at work
  std::size_t removed = 0;
  std::erase_if(names, [&](const Named& n) {
    if (!is_temp_entry(n) || ::unlinkat(dir_fd, n.name.c_str(), 0) != 0) return false;
    ++removed;
    return true;
  });
  ::flock(dir_fd, LOCK_UN);
  return removed;
}

// One entry of a project folder with its own metadata (links not followed).
struct FolderFile {
  std::string name;
  struct stat st {};
  bool known = false;  // `st` was read; false only for the entry the caller reads itself
};

// A project folder opened for one walk, with its entries.
struct ProjectFolder {
  Fd fd;
  std::vector<FolderFile> files;
};

// Opens folder `name` of the open projects folder (`follow`: a link to a folder is followed)
// and lists its entries with their own metadata; entries that cannot be read are left out.
// `unread`, when it is a regular file, is listed without metadata (the caller opens it anyway).
// Leftover temporary files of interrupted writers are removed first when `name` is a project
// id. Returns false when the folder cannot be opened or listed.
bool scan_project_folder(int base_fd, const std::string& name, bool follow, const char* unread, ProjectFolder& out) {
  out.fd = Fd(::openat(base_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (!out.fd) return false;
  std::vector<Named> names;
  list_names(out.fd.get(), names);  // what could be read counts
  if (is_valid_project_id(name)) remove_temps_at(out.fd.get(), names);
  out.files.reserve(names.size());
  for (Named& n : names) {
    FolderFile f{std::move(n.name)};
    if (!(unread && n.type == DT_REG && f.name == unread)) {
      if (::fstatat(out.fd.get(), f.name.c_str(), &f.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      f.known = true;
    }
    out.files.push_back(std::move(f));
  }
  return true;
}

// Total size of the entries of a scanned project folder whose metadata was read.
std::uint64_t files_size(const ProjectFolder& folder) {
  std::uint64_t total = 0;
  for (const FolderFile& f : folder.files) {
    if (!f.known) continue;
    if (!S_ISDIR(f.st.st_mode)) {
      total += static_cast<std::uint64_t>(f.st.st_size);
      continue;
    }
    Fd sub(::openat(folder.fd.get(), f.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (sub) total += tree_size(sub.get());
  }
  return total;
}

// Whether media paths exist, each looked up once per list (projects often share a video).
class MediaLookups {
 public:
  bool exists(const std::string& path) {
    {
      std::lock_guard lock(mutex_);
      if (auto it = seen_.find(path); it != seen_.end()) return it->second;
    }
    bool found = exists_following_links(path);
    std::lock_guard lock(mutex_);
    seen_.emplace(path, found);
    return found;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, bool> seen_;
};

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// How many entries of a stored word list are word objects (the interface drops the others).
std::size_t word_count(const json* list) {
  if (!list || !list->is_array()) return 0;
  return static_cast<std::size_t>(std::count_if(list->begin(), list->end(), [](const json& w) { return w.is_object(); }));
}

// The interface's name for a project made from a media file: the file name without its last
// extension, runs of "_" and "-" as one space, trimmed, at most 80 characters.
std::string name_from_media(std::string_view file) {
  if (auto dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
  std::string name;
  bool in_run = false;
  for (char c : file) {
    bool joiner = c == '_' || c == '-';
    if (!joiner) name += c;
    else if (!in_run) name += ' ';
    in_run = joiner;
  }
  const char* blanks = " \t\r\n\v\f";
  auto first = name.find_first_not_of(blanks);
  if (first == std::string::npos) return "Untitled project";
  name = name.substr(first, name.find_last_not_of(blanks) - first + 1);
  std::size_t points = 0, at = 0;
  for (; at < name.size(); ++at) {
    if ((static_cast<unsigned char>(name[at]) & 0xC0) != 0x80 && ++points > 80) break;
  }
  name.resize(at);
  return utf8_repair(name);
}

// The summary fields the document decides, compared to tell a stale summary from a current one.
constexpr const char* kDocumentFields[] = {"videoPath", "videoFilename", "durationSeconds", "width",
                                           "height",    "wordCount",     "language",        "hasTranslation"};

bool same_document_fields(const json& a, const json& b) {
  if (!a.is_object() || !b.is_object()) return false;
  for (const char* key : kDocumentFields) {
    const json* x = member(a, key);
    const json* y = member(b, key);
    if ((x == nullptr) != (y == nullptr) || (x && *x != *y)) return false;
  }
  return true;
}

// A stored JSON file, opened and read whole.
struct StoredJson {
  Fd fd;
  struct stat st {};
  json value = json(json::value_t::discarded);  // when the file could not be read or is not JSON
};

// Reads a stored JSON file of an open folder. Only a regular file is read: a FIFO or a device
// in its place (or a link to one) is unreadable, and opening it does not wait for a writer.
StoredJson read_stored_at(int dir_fd, const char* name) {
  StoredJson out;
  out.fd = Fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  std::string text;
  if (out.fd && ::fstat(out.fd.get(), &out.st) == 0 && S_ISREG(out.st.st_mode) &&
      read_whole(out.fd.get(), out.st, text)) {
    out.value = parse_json(text);
  }
  return out;
}

std::chrono::system_clock::time_point folder_birth(int dir_fd, std::chrono::system_clock::time_point otherwise) {
  struct statx sx;
  if (::statx(dir_fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return otherwise;
  return time_point_of(timespec{sx.stx_btime.tv_sec, static_cast<long>(sx.stx_btime.tv_nsec)});
}

// The list entry of folder `name` of the projects folder `base` (open as `base_fd`).
std::optional<ProjectEntry> summarize(int base_fd, const std::filesystem::path& base, MediaLookups& media,
                                      const std::string& name) {
  if (!is_valid_project_id(name)) return std::nullopt;
  ProjectFolder folder;
  if (!scan_project_folder(base_fd, name, /*follow=*/true, "meta.json", folder)) return std::nullopt;

  ProjectEntry entry;
  entry.size_bytes = files_size(folder);
  const FolderFile* meta_file = nullptr;
  const FolderFile* document_file = nullptr;
  bool has_thumb = false;
  for (const FolderFile& f : folder.files) {
    if (f.name == "meta.json") {
      meta_file = &f;
    } else if (f.name == "project.json") {
      document_file = &f;
    } else if (f.name == "thumb.jpg") {
      struct stat target;
      has_thumb = !S_ISLNK(f.st.st_mode) || ::fstatat(folder.fd.get(), "thumb.jpg", &target, 0) == 0;
    }
  }

  StoredJson meta;
  if (meta_file) {
    meta = read_stored_at(folder.fd.get(), "meta.json");
    if (!meta_file->known && meta.fd) entry.size_bytes += static_cast<std::uint64_t>(meta.st.st_size);
  }
  const bool have_meta = !meta.value.is_discarded();

  // A save writes the document and then the summary, both stamped with one time: a summary
  // older than the document is left from an earlier save.
  const bool stale = have_meta && S_ISREG(meta.st.st_mode) && document_file && S_ISREG(document_file->st.st_mode) &&
                     earlier(meta.st.st_mtim, document_file->st.st_mtim);
  if ((!have_meta || stale) && document_file) {
    StoredJson document = read_stored_at(folder.fd.get(), "project.json");
    if (!document.value.is_discarded()) {
      auto saved = time_point_of(document.st.st_mtim);
      json rebuilt = rebuilt_summary(name, have_meta ? &meta.value : nullptr, document.value, saved,
                                     have_meta ? saved : folder_birth(folder.fd.get(), saved));
      if (have_meta && same_document_fields(meta.value, rebuilt)) {
        // Older, but saying what the document says (a folder copied file by file can leave the
        // summary the older one): it is shown as it is, and the file read is given the
        // document's time so that the next list need not read the document again.
        const timespec times[2] = {{0, UTIME_OMIT}, document.st.st_mtim};
        ::futimens(meta.fd.get(), times);
      } else {
        meta.value = std::move(rebuilt);
        entry.summary_rebuilt = true;
      }
    }
  }
  if (meta.value.is_discarded()) return std::nullopt;
  entry.meta = std::move(meta.value);

  entry.id = name;
  if (const json* video = member(entry.meta, "videoPath"); video && video->is_string()) {
    const std::string& path = video->get_ref<const std::string&>();
    entry.video_exists = !path.empty() && media.exists(path);
  }
  if (has_thumb) entry.thumbnail_path = path_text(base / name / "thumb.jpg");
  return entry;
}

// Runs work(i) for i in [0, count) on this thread and a few helpers: the per-project work is
// mostly waiting on the file system. The helpers are detached and this thread works too, so it
// waits only for helpers that have begun taking items, never for one the scheduler has not
// started yet (on a busy machine that can take longer than the whole walk). The first
// exception of any thread is thrown here once all have stopped.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work) {
  struct Shared {
    std::atomic<std::size_t> next{0};
    std::size_t count = 0;
    const std::function<void(std::size_t)>* work = nullptr;  // used only while not `closed`
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t active = 0;  // threads taking items
    bool closed = false;     // the caller has returned: a helper starting now does nothing
    std::exception_ptr failure;
  };
  auto shared = std::make_shared<Shared>();
  shared->count = count;
  shared->work = &work;
  auto run = [](Shared& s) {
    {
      std::lock_guard lock(s.mutex);
      if (s.closed) return;
      ++s.active;
    }
    std::exception_ptr failure;
    try {
      for (std::size_t i; (i = s.next.fetch_add(1)) < s.count;) (*s.work)(i);
    } catch (...) {
      s.next = s.count;  // the others stop at their next index
      failure = std::current_exception();
    }
    std::lock_guard lock(s.mutex);
    if (failure && !s.failure) s.failure = failure;
    if (--s.active == 0) s.idle.notify_all();
  };
  std::size_t helpers = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, count / 16 + 1}) - 1;
  try {
    for (std::size_t t = 0; t < helpers; ++t) std::thread([shared, run] { run(*shared); }).detach();
  } catch (const std::system_error&) {
    // Fewer helpers: this thread does the rest.
  }
  run(*shared);
  std::unique_lock lock(shared->mutex);
  shared->idle.wait(lock, [&] { return shared->active == 0; });
  shared->closed = true;
  if (shared->failure) std::rethrow_exception(shared->failure);
}

}  // namespace

json rebuilt_summary(std::string_view id, const json* old, const json& data, std::chrono::system_clock::time_point saved,
                     std::chrono::system_clock::time_point created) {
  const bool fresh = !(old && old->is_object());
  json meta = fresh ? json::object() : *old;
  meta["version"] = 1;
  meta["id"] = std::string(id);
  meta["updatedAt"] = format_utc_millis(saved);
  const json* video_path = member(data, "videoPath");
  meta["videoPath"] = video_path ? *video_path : json("");
  const json* info = member(data, "videoInfo");
  constexpr std::pair<const char*, const char*> kFromInfo[] = {
      {"videoFilename", "filename"}, {"durationSeconds", "duration"}, {"width", "width"}, {"height", "height"}};
  for (auto [field, from] : kFromInfo) {
    if (info && info->is_object()) {
      if (const json* value = member(*info, from)) {
        meta[field] = *value;
      } else {
        meta.erase(field);
      }
    } else if (fresh) {
      meta[field] = std::string_view(field) == "videoFilename" ? json("") : json(0);
    }
  }
  meta["wordCount"] = word_count(member(data, "words"));
  const json* language = member(data, "language");
  meta["language"] = language ? *language : json("auto");
  meta["hasTranslation"] = word_count(member(data, "translatedWords")) > 0;
  if (fresh) {
    std::string file;
    if (const json* f = member(meta, "videoFilename"); f && f->is_string()) file = f->get<std::string>();
    if (file.empty() && video_path && video_path->is_string()) {
      const std::string& path = video_path->get_ref<const std::string&>();
      file = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    }
    meta["name"] = name_from_media(file);
    meta["createdAt"] = format_utc_millis(created);
    meta["exportedAt"] = nullptr;
  }
  return meta;
}

Result<ProjectFolderLock> lock_project_folder(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  while (::flock(fd.get(), LOCK_SH) != 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  return ProjectFolderLock(std::move(fd));
}

std::size_t remove_stale_temp_files(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return 0;
  std::vector<Named> names;
  list_names(fd.get(), names);
  return remove_temps_at(fd.get(), names);
}

struct timespec save_time(const std::filesystem::path& dir) {
  timespec t = now_realtime();
  for (const char* file : {"project.json", "meta.json"}) {
    struct stat st;
    if (::stat((dir / file).c_str(), &st) != 0 || earlier(st.st_mtim, t)) continue;
    t = st.st_mtim;
    if (++t.tv_nsec == 1000000000) {
      t.tv_nsec = 0;
      ++t.tv_sec;
    }
  }
  return t;
}

std::optional<ProjectEntry> project_summary(const AppHandle& app, const std::filesystem::path& folder) {
  const std::filesystem::path base = projects_dir(app);
  Fd base_fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base_fd) return std::nullopt;
  MediaLookups media;
  return summarize(base_fd.get(), base, media, folder.filename().native());
}

Result<std::vector<ProjectEntry>> list_project_entries(const AppHandle& app) {
  const std::filesystem::path base = projects_dir(app);
  Fd base_fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base_fd) {
    int error = errno;
    if (!exists_following_links(base)) return std::vector<ProjectEntry>{};
    return fail("Could not read projects folder: " + os_error_text(error));
  }
  std::vector<Named> names;
  if (int error = list_names(base_fd.get(), names); error != 0) {
    return fail("Could not read projects folder: " + os_error_text(error));
  }
  std::vector<std::optional<ProjectEntry>> found(names.size());
  MediaLookups media;
  for_each_index(names.size(), [&](std::size_t i) { found[i] = summarize(base_fd.get(), base, media, names[i].name); });
  // Sorted by index with each key looked up once.
  std::vector<std::pair<std::string_view, std::size_t>> order;
  order.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i]) order.emplace_back(updated_at_key(*found[i]), i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ProjectEntry> entries;
  entries.reserve(order.size());
  for (const auto& [key, i] : order) entries.push_back(std::move(*found[i]));
  return entries;
}

std::uint64_t dir_size(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd ? tree_size(fd.get()) : 0;
}

ProjectsStats projects_stats(const AppHandle& app) {
  ProjectsStats stats;
  const std::filesystem::path base = projects_dir(app);
  stats.directory = path_text(base);
  Fd base_fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base_fd) return stats;
  std::vector<Named> names;
  list_names(base_fd.get(), names);  // what could be read counts
  std::vector<std::uint64_t> sizes(names.size());
  std::vector<char> folders(names.size());
  for_each_index(names.size(), [&](std::size_t i) {
    const Named& n = names[i];
    if (n.type != DT_DIR) {
      // Anything but a folder counts with its own size; a link to a folder is a folder.
      struct stat st;
      if (::fstatat(base_fd.get(), n.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      if (!S_ISDIR(st.st_mode)) {
        sizes[i] = static_cast<std::uint64_t>(st.st_size);
        struct stat target;
        folders[i] = S_ISLNK(st.st_mode) && ::fstatat(base_fd.get(), n.name.c_str(), &target, 0) == 0 &&
                     S_ISDIR(target.st_mode);
        return;
      }
    }
    folders[i] = true;
    ProjectFolder folder;
    if (scan_project_folder(base_fd.get(), n.name, /*follow=*/false, nullptr, folder)) sizes[i] = files_size(folder);
  });
  for (std::size_t i = 0; i < names.size(); ++i) {
    stats.project_count += folders[i] ? 1 : 0;
    stats.size_bytes += sizes[i];
  }
  return stats;
}

}  // namespace lirvane
