#pragma once
// Finding and running the external tools FFmpeg and FFprobe, and the one media operation
// several features share: speech audio as 16 kHz mono float samples.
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

// The tool paths one operation uses; tests point them at stand-ins.
struct Tools {
  std::string ffmpeg;
  std::string ffprobe;
};
Tools locate_tools();  // sidecar_path of both

// A media path as an FFmpeg/FFprobe input argument. A relative path gets the "file:"
// protocol prefix, so a name such as "-y" or "concat:a|b" stays a plain file name.
std::string input_arg(const std::string& path);

// Little-endian samples; a trailing partial sample is ignored.
std::vector<float> f32_samples(std::string_view bytes);
std::vector<std::int16_t> i16_samples(std::string_view bytes);

// The exact FFmpeg arguments of the speech extraction.
std::vector<std::string> speech_audio_args(const std::string& path);

// Decodes the first audio stream of `path` into 16 kHz mono samples. Errors:
// "Failed to extract audio: " + system error, "Audio extraction failed: " + FFmpeg's
// standard error. An empty output is an empty list, not an error.
Result<std::vector<float>> extract_speech_audio(const std::string& path, const Tools& tools = locate_tools());

}  // namespace lirvane::media
