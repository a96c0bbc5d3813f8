/*
 * Validates ggml model files by walking their bytes before the engine sees them. ModelReader opens
 * only a regular file and serves bounded little-endian reads from a read-ahead buffer, refusing
 * any read past the end. check_vad_model reads the header and compares its sizes with the fixed
 * Silero layout. It then hands the reader, now at the first tensor record, to
 * check_tensor_records, which matches each record against a table. refuse_damaged wraps such a
 * check for a caller about to load a file.
 */
#include "vad/model_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/os_error.h"
#include "base/utf8.h"

namespace lirvane::vad {
namespace {

// Smallest refill, so the many 4-byte header reads are served from one pread instead of one call
// each.
constexpr std::uint64_t kReadAhead = 64 * 1024;
// Far above any real tensor name; the engine copies the name into a buffer of this length.
constexpr std::int32_t kMaxNameLength = 256;

std::string shape_text(const std::array<std::int64_t, 4>& ne) {
  return "[" + std::to_string(ne[0]) + ", " + std::to_string(ne[1]) + ", " + std::to_string(ne[2]) + ", " +
         std::to_string(ne[3]) + "]";
}

// Names are raw bytes from the file; they pass through utf8_repair before being quoted into a
// message.
std::string in_quotes(std::string_view name) { return "'" + utf8_repair(name) + "'"; }

}  // namespace

Result<ModelReader> ModelReader::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; the type check below
  // then refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(os_error_text(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  // A FIFO or a device would never end, or end anywhere.
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  return ModelReader(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

// Ensures n bytes from pos_ are in buffer_. A request inside the buffered range is a hit;
// otherwise the buffer restarts at pos_ with max(n, 64 KiB) bytes, capped at what remains. At pos_
// 100 of a 1000-byte file, a 4-byte request reads all 900 bytes.
bool ModelReader::fill(std::uint64_t n) {
  if (n > remaining()) return false;
  if (pos_ >= buffer_pos_ && pos_ + n <= buffer_pos_ + buffer_.size()) return true;
  const std::uint64_t want = std::min(std::max(n, kReadAhead), remaining());
  buffer_.resize(want);
  buffer_pos_ = pos_;
  std::uint64_t got = 0;
  // pread may return fewer bytes than asked; the loop retries an interrupted call and stops on an
  // error or an early end of file.
  while (got < want) {
    const ssize_t r = ::pread(fd_.get(), buffer_.data() + got, want - got, static_cast<off_t>(pos_ + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::uint64_t>(r);
  }
  buffer_.resize(got);
  return got >= n;
}

bool ModelReader::i32(std::int32_t& out) {
  if (!fill(4)) return false;
  // Model files are little-endian, as this machine is.
  std::memcpy(&out, buffer_.data() + (pos_ - buffer_pos_), 4);
  pos_ += 4;
  return true;
}

bool ModelReader::bytes(std::uint64_t n, std::string& out) {
  if (!fill(n)) return false;
  out.assign(buffer_.data() + (pos_ - buffer_pos_), n);
  pos_ += n;
  return true;
}

// Only moves the position, so tensor data is bounded by the file size but never read; the next
// read refills the buffer there.
bool ModelReader::skip(std::uint64_t n) {
  if (n > remaining()) return false;
  pos_ += n;
  return true;
}

// ggml_row_size gives the bytes of one row of ne[0] elements, and the other three dimensions
// multiply it. An F16 tensor of {3, 129, 128, 1} takes 6 × 129 × 128 = 99072 bytes. A first
// dimension that is not a whole number of the type's blocks has no size.
std::optional<std::uint64_t> tensor_bytes(const ExpectedTensor& t) {
  const std::int64_t block = ggml_blck_size(t.type);
  if (block <= 0 || t.ne[0] % block != 0) return std::nullopt;
  std::uint64_t n = ggml_row_size(t.type, t.ne[0]);
  for (int i = 1; i < 4; ++i) n *= static_cast<std::uint64_t>(t.ne[i]);
  return n;
}

Result<void> check_tensor_records(ModelReader& reader, std::span<const ExpectedTensor> expected) {
  std::vector<bool> seen(expected.size(), false);
  size_t found = 0;
  // The loop ends only with the reader exactly at the end of the file, because skip fails on
  // overrun; any trailing bytes must parse as another valid record.
  while (reader.remaining() > 0) {
    std::int32_t n_dims = 0, length = 0, type = 0;
    if (!reader.i32(n_dims) || !reader.i32(length) || !reader.i32(type))
      return fail("the file ends inside a tensor record at byte " + std::to_string(reader.offset()));
    if (n_dims < 0 || n_dims > 4) return fail("a tensor record has " + std::to_string(n_dims) + " dimensions");
    // Dimensions beyond n_dims stay 1, as in ExpectedTensor, so the whole array compares at once.
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    for (std::int32_t i = 0; i < n_dims; ++i) {
      std::int32_t d = 0;
      if (!reader.i32(d)) return fail("the file ends inside a tensor record");
      ne[static_cast<size_t>(i)] = d;
    }
    // The length is bounded before it is used, so a corrupt length cannot make bytes build a huge
    // string.
    if (length < 1 || length > kMaxNameLength)
      return fail("a tensor record has a name of " + std::to_string(length) + " bytes");
    std::string name;
    if (!reader.bytes(static_cast<std::uint64_t>(length), name)) return fail("the file ends inside a tensor name");
    auto it = std::find_if(expected.begin(), expected.end(), [&](const ExpectedTensor& e) { return e.name == name; });
    if (it == expected.end()) return fail("unknown tensor " + in_quotes(name));
    const size_t index = static_cast<size_t>(it - expected.begin());
    if (seen[index]) return fail("tensor " + in_quotes(name) + " appears twice");
    if (ne != it->ne) return fail("tensor " + in_quotes(name) + " has the shape " + shape_text(ne) + ", not " + shape_text(it->ne));
    if (type != static_cast<std::int32_t>(it->type))
      return fail("tensor " + in_quotes(name) + " has the type " + std::to_string(type) + ", not " +
                  std::to_string(static_cast<int>(it->type)));
    const auto size = tensor_bytes(*it);
    if (!size) return fail("tensor " + in_quotes(name) + " does not divide into blocks of its type");
    if (!reader.skip(*size)) return fail("the file ends inside the data of tensor " + in_quotes(name));
    seen[index] = true;
    ++found;
  }
  // Names the first unseen tensor in the table's order.
  if (found < expected.size()) {
    const size_t missing = static_cast<size_t>(std::find(seen.begin(), seen.end(), false) - seen.begin());
    return fail("the file ends before tensor " + in_quotes(expected[missing].name));
  }
  return {};
}

Result<void> refuse_damaged(const std::filesystem::path& path, Result<void> (*check)(const std::filesystem::path&),
                            std::string_view log_target) {
  // Only probes that the file opens; an unopenable path passes, so the engine's own loading error
  // reaches the user.
  if (!Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))) return {};
  auto checked = check(path);
  if (checked) return checked;
  // The detailed reason goes only to the log; the caller gets the fixed kDamagedModel text.
  log::warn(log_target, "Refusing the model file " + path.string() + ": " + checked.error());
  return fail(std::string(kDamagedModel));
}

Result<void> check_vad_model(const std::filesystem::path& path) {
  auto reader = ModelReader::open(path);
  if (!reader) return fail("the file cannot be read: " + reader.error());
  std::int32_t magic = 0;
  if (!reader->i32(magic) || static_cast<std::uint32_t>(magic) != GGML_FILE_MAGIC)
    return fail("the file does not start with the ggml magic");
  std::int32_t type_length = 0;
  // The range check comes before skip, which also fails when the length runs past the end.
  if (!reader->i32(type_length) || type_length < 0 || type_length > kMaxNameLength || !reader->skip(type_length))
    return fail("the model type is unreadable");
  std::int32_t version[3];
  for (auto& v : version)
    if (!reader->i32(v)) return fail("the file ends inside the header");

  // Window, context (unused by the engine), encoder layer count, then per layer the input
  // channels, output channels and kernel size, then the LSTM input and hidden sizes and the
  // final convolution's input and output sizes.
  constexpr std::int32_t kAny = -1;
  // kAny accepts any value at the context position; every other entry must match exactly, and the
  // first mismatch is reported with both values.
  constexpr std::int32_t kSilero[] = {512, kAny, 4, 129, 128, 3, 128, 64, 3, 64, 64, 3, 64, 128, 3, 128, 128, 128, 1};
  for (std::int32_t want : kSilero) {
    std::int32_t v = 0;
    if (!reader->i32(v)) return fail("the file ends inside the header");
    if (want != kAny && v != want)
      return fail("the header does not describe the Silero model the engine runs (" + std::to_string(v) + " where " +
                  std::to_string(want) + " is expected)");
  }
  const std::int64_t hidden = 128, gates = 4 * hidden;
  std::vector<ExpectedTensor> tensors{
      {"_model.stft.forward_basis_buffer", GGML_TYPE_F16, {256, 1, 258, 1}},
      {"_model.encoder.0.reparam_conv.weight", GGML_TYPE_F16, {3, 129, 128, 1}},
      {"_model.encoder.0.reparam_conv.bias", GGML_TYPE_F32, {128, 1, 1, 1}},
      {"_model.encoder.1.reparam_conv.weight", GGML_TYPE_F16, {3, 128, 64, 1}},
      {"_model.encoder.1.reparam_conv.bias", GGML_TYPE_F32, {64, 1, 1, 1}},
      {"_model.encoder.2.reparam_conv.weight", GGML_TYPE_F16, {3, 64, 64, 1}},
      {"_model.encoder.2.reparam_conv.bias", GGML_TYPE_F32, {64, 1, 1, 1}},
      {"_model.encoder.3.reparam_conv.weight", GGML_TYPE_F16, {3, 64, 128, 1}},
      {"_model.encoder.3.reparam_conv.bias", GGML_TYPE_F32, {128, 1, 1, 1}},
      {"_model.decoder.rnn.weight_ih", GGML_TYPE_F32, {hidden, gates, 1, 1}},
      {"_model.decoder.rnn.bias_ih", GGML_TYPE_F32, {gates, 1, 1, 1}},
      {"_model.decoder.rnn.weight_hh", GGML_TYPE_F32, {hidden, gates, 1, 1}},
      {"_model.decoder.rnn.bias_hh", GGML_TYPE_F32, {gates, 1, 1, 1}},
      {"_model.decoder.decoder.2.weight", GGML_TYPE_F16, {128, 1, 1, 1}},
      {"_model.decoder.decoder.2.bias", GGML_TYPE_F32, {1, 1, 1, 1}},
  };
  // The reader now sits at the first tensor record; all fifteen tensors must follow and nothing
  // after them.
  return check_tensor_records(*reader, tensors);
}

}  // namespace lirvane::vad
