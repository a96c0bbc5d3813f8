#pragma once
// The check a Whisper model file passes before the engine loads it (see vad/model_file.h for
// why): hyper-parameters in the ranges the engine works with, mel filters, vocabulary, then
// exactly the tensors those hyper-parameters make the engine create, with their types and
// shapes, the file ending right after the last one.
#include <filesystem>

#include "base/result.h"

namespace lirvane::whisper {

// Error: what is wrong, for the log and for a failed download's text.
Result<void> check_whisper_model(const std::filesystem::path& path);

// check_whisper_model for a file about to be transcribed with (vad::refuse_damaged): a
// failure is logged with its reason and answered with vad::kDamagedModel.
Result<void> usable_whisper_model(const std::filesystem::path& path);

}  // namespace lirvane::whisper
