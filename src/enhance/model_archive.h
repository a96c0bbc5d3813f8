#pragma once
// The voice model archive "DeepFilterNet3_onnx.tar.gz" in the models folder, downloaded once
// from a fixed address and verified against its SHA-256 digest before it is put in place.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_handle.h"
#include "base/result.h"
#include "enhance/progress.h"

namespace lirvane::enhance {

inline constexpr const char* kModelArchiveName = "DeepFilterNet3_onnx.tar.gz";

// Where the archive comes from: the address, the digest of its bytes (64 lower-case hex
// digits) and the largest body held in memory while it is verified.
struct ModelSource {
  std::string url;
  std::string sha256;
  std::uint64_t max_bytes = 0;
};

// The build setting, each part overridden by $LIRVANE_ENHANCE_MODEL_URL,
// $LIRVANE_ENHANCE_MODEL_SHA256 and $LIRVANE_ENHANCE_MODEL_MAX_BYTES when set.
ModelSource enhance_model_source();

// <data dir>/models, created when missing. Error: "Failed to create models directory: ...".
Result<std::filesystem::path> enhance_models_dir(const AppHandle& app);

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The archive path, downloading it first when it is missing ("download" progress events when
// the server announces the length). One download runs at a time in the process: a caller that
// finds one running waits for it and shares its result. Errors: "The voice model could not be
// downloaded: ...", "The voice model download was interrupted: ...", "The downloaded voice
// model is damaged. Try again.", or the system's text when the file cannot be written.
Result<std::filesystem::path> ensure_enhance_model(const AppHandle& app, const ProgressContext& progress,
                                                   const ModelSource& source = enhance_model_source());

}  // namespace lirvane::enhance
