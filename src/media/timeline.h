#pragma once
// The timeline's pictures: a filmstrip of small thumbnails in one JPEG, and the loudness
// envelope of the sound track as peak levels.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "media/tools.h"

namespace lirvane::media {

// Tile count of a strip: 4 to 120.
std::uint32_t clamp_tile_count(std::uint32_t count);
// "fps=<count/duration with 6 decimals>,scale=64:36:force_original_aspect_ratio=increase,
// crop=64:36,tile=<count>x1".
std::string filmstrip_filter(std::uint32_t count, double duration);
std::vector<std::string> filmstrip_duration_args(const std::string& path);
std::vector<std::string> filmstrip_args(const std::string& path, const std::string& filter,
                                        const std::string& image_path);

// Base64 (standard alphabet, "=" fill, no line breaks) of one JPEG row of `count` tiles
// of 64 x 36 pixels (count clamped to 4..120). The temporary image is removed on every
// path once FFmpeg has run. FFprobe is stopped after tools.probe_limit, FFmpeg after
// tools.scan_limit (time_limit_error); a path that is not a regular file is refused
// (check_media_file).
Result<std::string> get_video_filmstrip(const std::string& path, std::uint32_t count,
                                        const Tools& tools = locate_tools());

// Bucket count of a waveform: 32 to 4,000.
std::uint32_t clamp_bucket_count(std::uint32_t buckets);
std::vector<std::string> waveform_args(const std::string& path);
// Peak level of each of `buckets` (already clamped) equal slices of the samples, full
// scale 1; scaled so the loudest is 1 unless `raw` or the track is practically silent.
std::vector<float> waveform_levels(const std::vector<std::int16_t>& samples, std::uint32_t buckets, bool raw);

// Levels of the default audio stream decoded at 8 kHz mono; an empty list when the file
// gives no sound. Errors: those of check_media_file, "Failed to run ffmpeg: " + system
// error, time_limit_error("FFmpeg", tools.scan_limit) when FFmpeg ran longer.
Result<std::vector<float>> get_audio_waveform(const std::string& path, std::uint32_t buckets, bool raw,
                                              const Tools& tools = locate_tools());

}  // namespace lirvane::media
