#pragma once
// Whisper model files: the six-row catalogue, the user and resource model folders, model
// lookup, listing, deletion and download.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.h"
#include "base/result.h"
#include "records/records.h"

namespace lirvane::whisper {

struct CatalogueRow {
  std::string_view name;
  std::string_view display_name;
  std::uint64_t size_mb;
};

inline constexpr std::array<CatalogueRow, 6> kModelCatalogue{{
    {"tiny", "Tiny (~75 MB)", 75},
    {"base", "Base (~142 MB)", 142},
    {"small", "Small (~466 MB)", 466},
    {"medium", "Medium (~1.5 GB)", 1500},
    {"large-v3-turbo", "Large V3 Turbo (~1.6 GB)", 1624},
    {"large-v3", "Large V3 (~3 GB)", 3100},
}};

// The fewest bytes a complete download of the row's model holds: 90 % of its catalogue size
// (the sizes are rounded, some to the nearest MiB).
std::uint64_t least_model_bytes(const CatalogueRow& row);

// "ggml-" + name + ".bin".
std::string model_file_name(std::string_view name);
// A name usable inside a file name: not empty, no "/" or NUL, not a parent-folder step.
bool is_usable_model_name(std::string_view name);

// Base address of the Whisper model repository: $LIRVANE_WHISPER_REPOSITORY_URL when set,
// else the build setting.
std::string repository_url();
// repository + "/resolve/main/ggml-" + name + ".bin".
std::string download_url(std::string_view name);

// The user models folder (data folder + "models"), created when missing.
// Errors: "Failed to get app data directory: ...", "Failed to create models directory: ...".
Result<std::filesystem::path> models_dir(const AppHandle& app);
// The first existing of <exe dir>/binaries/models and <exe dir>/../Resources/binaries/models.
std::optional<std::filesystem::path> resource_models_dir(const AppHandle& app);
// The file to load: the user folder's copy, else the resource folder's, else
// "Model <name> not found. Please download it first."
Result<std::filesystem::path> model_path(const AppHandle& app, std::string_view name);

// Commands.
Result<std::vector<records::ModelInfo>> get_installed_models(const AppHandle& app);
Result<std::string> get_models_directory(const AppHandle& app);
Result<std::string> delete_whisper_model(const AppHandle& app, std::string_view name);

// Download settings: the library's defaults plus the limits that end a stalled transfer.
struct DownloadLimits {
  long connect_timeout_ms = 30'000;
  long low_speed_bytes = 1;
  long low_speed_seconds = 60;
};
inline constexpr std::uint64_t kProgressStep = 512 * 1024;  // bytes between progress events

// Streams the model into "ggml-<name>.tmp" and renames it into place once it is complete and
// real: 2xx, ggml magic, the announced length (without one, at least least_model_bytes), and
// a file that passes check_whisper_model. Emits "model-download-progress".
Result<std::string> download_whisper_model(const AppHandle& app, std::string_view name,
                                           const DownloadLimits& limits = {});

}  // namespace lirvane::whisper
