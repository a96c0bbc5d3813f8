#pragma once
// Saved projects on disk: one folder per project under "<data>/projects", holding
// "project.json" (the document), "meta.json" (the summary) and "thumb.jpg". Of the summary the
// store reads "updatedAt" (list order) and "videoPath" (whether the media is still there); when
// the summary cannot be read, or is older than the document and disagrees with it, the list
// shows one rebuilt from the document instead. Nothing is kept in memory between calls.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"
#include "base/fd.h"
#include "base/result.h"

namespace lirvane {

struct ProjectEntry {
  std::string id;
  nlohmann::json meta;
  std::optional<std::string> thumbnail_path;
  bool video_exists = false;
  std::uint64_t size_bytes = 0;
  // `meta` was rebuilt from "project.json": "meta.json" could not be read, or was left from an
  // earlier save than the document.
  bool summary_rebuilt = false;
};

struct ProjectsStats {
  std::string directory;
  std::uint32_t project_count = 0;
  std::uint64_t size_bytes = 0;
};

nlohmann::ordered_json project_entry_json(const ProjectEntry& entry);
nlohmann::ordered_json projects_stats_json(const ProjectsStats& stats);

// 1 to 64 ASCII letters, digits, "-" or "_".
bool is_valid_project_id(std::string_view id);

std::filesystem::path projects_dir(const AppHandle& app);
// The folder of a project, or "Invalid project id: " + id. Touches nothing on disk.
Result<std::filesystem::path> project_dir(const AppHandle& app, std::string_view id);

// A path as text for results and messages: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Project JSON text: two-space indentation, keys in ascending bytewise order at every level,
// integers as integers, other numbers in their shortest round-trip form, "{}" and "[]" for
// empty containers, no final newline, invalid UTF-8 repaired. A value nested deeper than
// kJsonMaxDepth is refused (error: json_too_deep_text()), so no line is indented by more than
// 2 x kJsonMaxDepth spaces and the text stays within a fixed multiple of the value's compact form.
Result<std::string> pretty_json(const nlohmann::json& value);

// Writes a file through a temporary sibling renamed over it (the target is never removed
// first). Errors: "Could not create <folder>: ...", "Could not save <path>: ...".
Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

// Every writer of a project folder holds this lock, shared, while its temporary files exist.
// Leftovers of interrupted writers are removed only under the lock taken exclusively and without
// waiting, so the temporary file of a write still running, in this process or another, is never
// removed; a killed writer's lock ends with it.
class ProjectFolderLock {
 public:
  explicit ProjectFolderLock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;
};

// Takes the writers' lock of an existing project folder; waits only while leftovers are being
// removed. Error: the system error text.
Result<ProjectFolderLock> lock_project_folder(const std::filesystem::path& dir);

// Removes the temporary files (see temp_sibling) that interrupted writers left in a project
// folder, unless a writer holds the folder. Returns how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

// The modification time given to both files of a save of the project folder `dir`: now, but
// later than the files it replaces, so that a summary older than its document is known to be
// left from an earlier save.
struct timespec save_time(const std::filesystem::path& dir);

// The list key ordering: greater "updatedAt" text (compared bytewise) first; entries without
// one last. True when `a` goes before `b`.
bool compare_updated_at(const ProjectEntry& a, const ProjectEntry& b);

// The entry for one folder of the projects folder, or none when it is not a readable project:
// neither its summary nor its document can be read. Leftover temporary files are removed.
std::optional<ProjectEntry> project_summary(const AppHandle& app, const std::filesystem::path& folder);

// Every readable project, newest "updatedAt" first; equal keys keep the folder listing order.
Result<std::vector<ProjectEntry>> list_project_entries(const AppHandle& app);

// The summary the interface would have saved for `data` (the document of project `id`), laid
// over what is left of the old summary (`old`, when it is an object): the fields the document
// decides are taken from it, with "updatedAt" the time the document was saved. Without an old
// summary the name comes from the media file's name ("Untitled project" without media), and
// "createdAt" is `created`.
nlohmann::json rebuilt_summary(std::string_view id, const nlohmann::json* old, const nlohmann::json& data,
                               std::chrono::system_clock::time_point saved,
                               std::chrono::system_clock::time_point created);

// Total size in bytes of a folder tree; links count with their own size and are not followed.
std::uint64_t dir_size(const std::filesystem::path& path);

ProjectsStats projects_stats(const AppHandle& app);

}  // namespace lirvane
