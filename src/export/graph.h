#pragma once
// The FFmpeg filter graph and argument list of an export: pure functions of the plan.
//
// FFmpeg inputs: 0 the canvas picture (source file or generated picture), 1 the raw
// caption frames (RGBA, or 4:2:0 with alpha, see caption_pixels) when there is a band, then the separate sound input when the canvas is a
// colour picture or a cleaned sound file is given. Graph outputs: [vout] picture,
// [acut] cut sound, [abl] bleeped sound.
#include <optional>
#include <string>
#include <vector>

#include "export/plan.h"

namespace lirvane::exporting {

bool plan_has_sound(const ExportPlan& plan);
// How the caption frames reach FFmpeg: 4:2:0 with alpha for an mp4 whose band lies on even
// pixels (blended on the band's rows alone), RGBA otherwise.
CaptionPixels caption_pixels(const ExportPlan& plan);
int sound_input(const ExportPlan& plan);  // the FFmpeg input number of the sound

std::optional<std::string> build_bleep_graph(const ExportPlan& plan);  // ends in "[abl];"
std::optional<std::string> build_cut_graph(const ExportPlan& plan);    // ends in "[vcut];" / "[acut];"
std::optional<std::string> build_video_chain(const ExportPlan& plan, bool cut_exists);  // ends in "[vout]"
// The whole graph, or none when the export needs no filtering. Never ends with ";".
std::optional<std::string> build_filter_graph(const ExportPlan& plan);

// How this FFmpeg takes a filter graph from a file: "-/filter_complex" from version 7 on,
// "-filter_complex_script" before.
std::string graph_file_option(int ffmpeg_major);
// The major version from the first line of "ffmpeg -version" output; none when it cannot
// be read (development builds).
std::optional<int> parse_ffmpeg_major(const std::string& version_output);

// The full argument list (without the program) of the FFmpeg run writing `part_output`.
std::vector<std::string> build_ffmpeg_args(const ExportPlan& plan, const std::string& part_output,
                                           const std::optional<std::string>& graph_file,
                                           const std::string& graph_option = "-/filter_complex");

}  // namespace lirvane::exporting
