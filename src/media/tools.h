#pragma once
// Finding and running the external tools FFmpeg and FFprobe, and the one media operation
// several features share: speech audio as 16 kHz mono float samples.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace lirvane::media {

// The tool beside the running executable, then in "binaries/" beside it, else the bare
// name (searched on PATH when run). Only a regular, executable file counts, so a folder
// or a plain file named like the tool never hides the system's. Never fails; nothing is
// cached (a tool placed there while the application runs is found by the next call).
std::string sidecar_path(const std::string& tool);
// The same lookup below a given executable folder.
std::string sidecar_path_in(const std::filesystem::path& exe_dir, const std::string& tool);

// The tool paths one operation uses, and how long its quick runs may take; tests point
// them at stand-ins and shorten the limits.
struct Tools {
  std::string ffmpeg;
  std::string ffprobe;
  // One FFprobe description of a file, or one thumbnail picture.
  std::chrono::milliseconds probe_limit = std::chrono::seconds(60);
  // A read of the whole file for the timeline: the filmstrip, the waveform.
  std::chrono::milliseconds scan_limit = std::chrono::minutes(15);
};
Tools locate_tools();  // sidecar_path of both, the default limits

// The text of a run killed at its limit: "<tool> took longer than <limit> to read this file
// and was stopped", the limit as "60 s" or "250 ms".
std::string time_limit_error(std::string_view tool, std::chrono::milliseconds limit);

// Refuses a media input that is not a regular file once links are followed (a folder, a
// named pipe, a device such as /dev/zero, a socket): FFmpeg would wait on it or read it for
// ever. Error: "<path> is a named pipe, not a regular file: only a regular file can be used
// as media" (or "leads to" for a link, and "a folder", "a character device", ...). A path
// that cannot be looked at passes, so that the tool reports it as before.
Result<void> check_media_file(const std::string& path);

// A media path as an FFmpeg/FFprobe input argument. A relative path gets the "file:"
// protocol prefix, so a name such as "-y" or "concat:a|b" stays a plain file name.
std::string input_arg(const std::string& path);

// Little-endian samples; a trailing partial sample is ignored.
std::vector<float> f32_samples(std::string_view bytes);
std::vector<std::int16_t> i16_samples(std::string_view bytes);

// The exact FFmpeg arguments of the speech extraction.
std::vector<std::string> speech_audio_args(const std::string& path);

// Decodes the first audio stream of `path` into 16 kHz mono samples. Errors: those of
// check_media_file, "Failed to extract audio: " + system error, "Audio extraction failed: " + FFmpeg's
// standard error. An empty output is an empty list, not an error.
Result<std::vector<float>> extract_speech_audio(const std::string& path, const Tools& tools = locate_tools());

}  // namespace lirvane::media
