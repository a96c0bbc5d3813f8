#pragma once
// What a media file is: display size, duration, frame rate, codec, size and sound, read
// from FFprobe's JSON description.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "media/tools.h"
#include "records/records.h"

namespace lirvane::media {

using records::VideoInfo;

// "num:den" with both parts (trimmed of Unicode white space) positive numbers; else none.
std::optional<double> parse_ratio(std::string_view text);
// "num/den", or a plain number; 30 whenever the text gives no usable rate.
double parse_frame_rate(std::string_view text);
// The text of a probe that found neither video nor audio.
std::string no_media_streams_error();

// The last component of a path ("" for a root), ignoring trailing separators.
std::string file_name_of(std::string_view path);

// The exact FFprobe arguments of the probe.
std::vector<std::string> probe_args(const std::string& path);

// Reduces FFprobe's JSON (of -show_format -show_streams) for `path` to a VideoInfo.
// Errors: "JSON parse error: ...", "No streams", "This file has no video or audio".
Result<VideoInfo> video_info_from_probe(const std::string& path, std::string_view probe_json);

// Runs FFprobe on `path` with probe_args and answers its JSON; FFprobe is stopped after
// tools.probe_limit. Errors: those of check_media_file, "FFprobe error: <system error>.
// Install FFmpeg.", time_limit_error("FFprobe", ...), "FFprobe failed".
Result<std::string> probe_json(const std::string& path, const Tools& tools = locate_tools());

// Runs FFprobe on `path`. Errors: those of probe_json and of video_info_from_probe.
Result<VideoInfo> get_video_info(const std::string& path, const Tools& tools = locate_tools());

}  // namespace lirvane::media
