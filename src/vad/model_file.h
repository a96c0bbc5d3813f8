#pragma once
// Structural checks of ggml model files before the engine loads them. whisper.cpp trusts
// every count, size and type in a model file: a damaged file makes it abort the process, read
// past its buffers or allocate without bound. These checks walk the same layout the engine
// reads (header, then tensor records each with n_dims, name length, type, dims, name and
// data) and accept only a file the engine can load whole.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <ggml.h>

#include "base/fd.h"
#include "base/result.h"

namespace lirvane::vad {

// What the user reads when a model file fails its check.
inline constexpr std::string_view kDamagedModel = "The model file is damaged; delete it and download it again.";

// Reads a file front to back in little-endian values; no read goes past the end.
class ModelReader {
 public:
  // Error: the system's text.
  static Result<ModelReader> open(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }
  std::uint64_t offset() const { return pos_; }
  std::uint64_t remaining() const { return size_ - pos_; }
  // Each returns false, reading nothing, when the file holds fewer bytes than asked.
  bool i32(std::int32_t& out);
  bool bytes(std::uint64_t n, std::string& out);
  bool skip(std::uint64_t n);

 private:
  ModelReader(Fd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  bool fill(std::uint64_t n);

  Fd fd_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  std::string buffer_;            // file bytes from buffer_pos_ on
  std::uint64_t buffer_pos_ = 0;
};

// One tensor the engine creates, and so expects in the file: its name, its element type and
// its shape (ggml order, unused dimensions 1).
struct ExpectedTensor {
  std::string name;
  ggml_type type = GGML_TYPE_F32;
  std::array<std::int64_t, 4> ne{1, 1, 1, 1};
};

// Bytes of a tensor's data, or none when the shape does not fit the type's blocks.
std::optional<std::uint64_t> tensor_bytes(const ExpectedTensor& t);

// Walks the tensor records from the reader's position to the end of the file: each must name
// an expected tensor not seen before, with its type and shape and its whole data; every
// expected tensor must be there, and the file must end right after the last record.
// Error: what is wrong, for the log.
Result<void> check_tensor_records(ModelReader& reader, std::span<const ExpectedTensor> expected);

// `check` run on a file about to be handed to the engine. A file that cannot be opened is left
// to the engine, which reports that in its own words; a file that fails the check is logged
// with the reason under `log_target` and answered with kDamagedModel.
Result<void> refuse_damaged(const std::filesystem::path& path, Result<void> (*check)(const std::filesystem::path&),
                            std::string_view log_target);

// The Silero voice-activity model: the one architecture the engine's detection graph is built
// for (its layer sizes are fixed in that graph), then its tensors. Error: what is wrong.
Result<void> check_vad_model(const std::filesystem::path& path);

}  // namespace lirvane::vad
