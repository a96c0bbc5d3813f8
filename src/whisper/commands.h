#pragma once
// The two commands that run on recordings: local transcription and speech detection.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/app_handle.h"
#include "base/result.h"
#include "media/tools.h"
#include "records/records.h"

namespace lirvane::whisper {

// Probe, model lookup, voice-activity model, speech audio, recognition, usage update.
Result<std::vector<records::Word>> transcribe_whisper(const AppHandle& app, const std::string& video_path,
                                                      const std::string& model, const std::string& language,
                                                      bool translate, const std::optional<std::string>& prompt,
                                                      const media::Tools& tools = media::locate_tools());

// Speech ranges of a file as [start, end] seconds, in time order.
Result<std::vector<std::pair<double, double>>> detect_speech(const AppHandle& app, const std::string& path,
                                                             const media::Tools& tools = media::locate_tools());

}  // namespace lirvane::whisper
