#pragma once
// The project commands: read, write and delete a project, copy or capture its thumbnail,
// and show the projects folder. Error texts are the ones the interface shows to the user.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"
#include "base/json.h"
#include "base/result.h"
#include "media/tools.h"
#include "projects/project_store.h"

namespace lirvane {

// The parsed "project.json"; leftover temporary files of the project are removed first.
// Errors: "This project's file is missing", "This project's file is damaged: <reader's
// message> at line L column C" (or "... damaged: nested more than 256 levels deep").
Result<nlohmann::json> read_project(const AppHandle& app, std::string_view id);

// Text of a JSON reader failure of `text`: the message, " at line ", L, " column ", C; or the
// nesting text when the text nests too deeply.
std::string json_fault_text(std::string_view text, const JsonFault& fault);

// Stores `data` as "project.json" and `meta` as "meta.json", each pretty-printed and replaced
// atomically: both are written in full first, with one modification time later than the files
// they replace, then the document and after it the summary are moved into place. Leftover
// temporary files of the project are removed first.
Result<void> write_project(const AppHandle& app, std::string_view id, const nlohmann::json& meta,
                           const nlohmann::json& data);

// Removes the project folder; a missing project is not an error. A symbolic link inside the
// folder (or the folder itself being one) is removed, never followed.
Result<void> delete_project(const AppHandle& app, std::string_view id);

// Copies "thumb.jpg" of `from_id` over the one of `to_id`; nothing happens when the source
// project has no thumbnail.
Result<void> copy_project_thumbnail(const AppHandle& app, std::string_view from_id, std::string_view to_id);

// FFmpeg's arguments for one still at `time_secs` (negative: 0), fitted inside 480x270.
std::vector<std::string> thumbnail_command(double time_secs, const std::string& source, const std::string& output);

// Captures a still of `video_path` at `time_secs` as the project's "thumb.jpg" and returns its
// path. FFmpeg writes a temporary file that replaces "thumb.jpg" only when FFmpeg succeeded and
// the file is not empty; a failed first attempt is retried at 0 s. Captures of one project
// never overlap. A source that is not a regular file is refused (media::check_media_file);
// each FFmpeg run is stopped after tools.probe_limit ("Could not read a frame: " +
// media::time_limit_error), without a second attempt.
Result<std::string> capture_project_thumbnail(const AppHandle& app, std::string_view id,
                                              const std::string& video_path, double time_secs,
                                              const media::Tools& tools = media::locate_tools());

// Creates the projects folder and opens it with the desktop's default file manager.
Result<void> reveal_projects_dir(const AppHandle& app);

}  // namespace lirvane
