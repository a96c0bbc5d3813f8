#pragma once
// Saved projects on disk: one folder per project under "<data>/projects", holding
// "project.json" (the document), "meta.json" (the summary) and "thumb.jpg". The store keeps
// nothing in memory; of the summary it reads only "updatedAt" (list order) and "videoPath"
// (whether the media is still there).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"
#include "base/result.h"

namespace lirvane {

struct ProjectEntry {
  std::string id;
  nlohmann::json meta;
  std::optional<std::string> thumbnail_path;
  bool video_exists = false;
  std::uint64_t size_bytes = 0;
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

// The list key ordering: greater "updatedAt" text (compared bytewise) first; entries without
// one last. True when `a` goes before `b`.
bool compare_updated_at(const ProjectEntry& a, const ProjectEntry& b);

// The entry for one folder of the projects folder, or none when it is not a readable project.
std::optional<ProjectEntry> project_summary(const AppHandle& app, const std::filesystem::path& folder);

// Every readable project, newest "updatedAt" first; equal keys keep the folder listing order.
Result<std::vector<ProjectEntry>> list_project_entries(const AppHandle& app);

// Total size in bytes of a folder tree; links count with their own size and are not followed.
std::uint64_t dir_size(const std::filesystem::path& path);

ProjectsStats projects_stats(const AppHandle& app);

}  // namespace lirvane
