#pragma once
// enhance_audio: turns the first audio stream of a file into a cleaned FLAC file in the
// cache: denoised by the voice model, then, if asked, de-hummed, boosted and brought to
// -14 LUFS by FFmpeg. One job runs per slot; a new job on a slot cancels the older one.
#include <optional>
#include <string>
#include <string_view>

#include "base/app_handle.h"
#include "base/result.h"
#include "enhance/denoise.h"
#include "enhance/enhancer.h"
#include "enhance/model_archive.h"
#include "media/tools.h"
#include "records/records.h"

namespace lirvane::enhance {

// What a job runs: the tools, the speech-enhancement runtime and the model's source.
struct EnhanceDeps {
  media::Tools tools;
  DenoiseRuntime runtime;
  ModelSource model;
};
EnhanceDeps default_enhance_deps();

// The channel count that FFprobe printed, as the job uses it: 1 or 2 (unreadable, empty or
// 0 gives 1; more than 2 gives 2).
int parse_channel_count(std::string_view probe_output);
// Probes the first audio stream's channel count (1 when the probe cannot run).
int probe_channels(const std::string& ffprobe, const std::string& path);

// The command's work. `slot` defaults to "preview". The result is the cleaned file's path.
// Errors: "No sound cleanup is switched on.", "This file has no sound to enhance.",
// "Enhancement cancelled", "Enhancement crashed: ...", or the texts of the steps.
Result<std::string> enhance_audio(const AppHandle& app, Enhancer& enhancer, const std::string& path,
                                  const records::Cleanup& cleanup, const std::optional<std::string>& slot,
                                  const EnhanceDeps& deps = default_enhance_deps());

}  // namespace lirvane::enhance
