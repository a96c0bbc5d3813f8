// Damaged model files never reach the engine: every variant of the generated Whisper model and
// of the real Silero model that is cut short or has a wrong count, type or dimension is
// refused with the user's text, and the process keeps running.
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <whisper.h>

#include "fixtures.h"
#include "vad/model_file.h"
#include "vad/vad.h"
#include "whisper/engine.h"
#include "whisper/engine_handles.h"
#include "whisper/model_file.h"

namespace lirvane::whisper {
namespace {

namespace fs = std::filesystem;
using whisper_test::Scratch;
using whisper_test::slurp;

// Every refusal from the engine entry points must equal this one text exactly, whatever reason the
// checker logs.
const std::string kDamaged(vad::kDamagedModel);
// One second of silent audio at 16 kHz; its content does not matter, because every call here must
// fail at the model before any audio is used.
const std::vector<float> kSecond(16000, 0.0f);

// Truncates earlier content, so each case's file holds exactly its own bytes and nothing left over
// from a longer earlier case.
void write(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads a native-endian 32-bit integer. Precondition: at + 4 must not exceed bytes.size().
std::int32_t get_i32(const std::string& bytes, size_t at) {
  std::int32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Takes the string by value, so each case gets its own altered copy while the shared good bytes
// stay untouched.
std::string with_i32(std::string bytes, size_t at, std::int32_t v) {
  std::memcpy(bytes.data() + at, &v, 4);
  return bytes;
}

// Where each tensor record of a ggml file starts, walking from the first one.
std::vector<size_t> record_starts(const std::string& bytes, size_t first) {
  std::vector<size_t> out;
  size_t at = first;
  while (at < bytes.size()) {
    out.push_back(at);
    const std::int32_t n_dims = get_i32(bytes, at), length = get_i32(bytes, at + 4), type = get_i32(bytes, at + 8);
    std::uint64_t count = 1;
    for (int i = 0; i < n_dims; ++i) count *= static_cast<std::uint64_t>(get_i32(bytes, at + 12 + 4 * i));
    // A record is 12 header bytes (dimension count, name length, type), 4 bytes per dimension, the
    // name, then the data at 2 bytes per element for type 1 and 4 otherwise. Example: a type-0
    // tensor of shape [3, 4] with a 10-byte name spans 12 + 8 + 10 + 48 = 78 bytes.
    at += 12 + 4 * static_cast<size_t>(n_dims) + static_cast<size_t>(length) + count * (type == 1 ? 2 : 4);
  }
  return out;
}

// Offsets in the generated model: 11 hyper-parameters after the magic, the 80 x 201 mel
// filters, the vocabulary, then the tensors.
constexpr size_t kHparams = 4;
// The 4-byte magic is followed by eleven 4-byte hyper-parameters, so the filters start at 4 + 44 =
// 48.
constexpr size_t kFilters = kHparams + 11 * 4;
// The filters have an 8-byte header (mel bands, then transform size, as the cases alter them) and
// 80 x 201 floats, so the vocabulary starts at 48 + 8 + 64320 = 64376.
constexpr size_t kVocabulary = kFilters + 8 + 80 * 201 * 4;
// For example, hparam(10) = 4 + 40 = 44, the file-type field the cases overwrite.
size_t hparam(int i) { return kHparams + 4 * static_cast<size_t>(i); }

struct TinyModel {
  std::string bytes = slurp(whisper_test::kTinyModel);
  // The first tensor's name is found by search, then the offset steps back 20 bytes: 12 header
  // bytes plus two 4-byte dimensions.
  size_t first_record = bytes.find("encoder.positional_embedding") - 20;  // 2 dimensions
  std::vector<size_t> records = record_starts(bytes, first_record);
};

// Both generated models pass the check and load into the engine, so the refusals below come from
// the damage alone and not from the base file.
TEST(WhisperModelFile, GeneratedModelsPassAndTheEngineLoadsThem) {
  for (const fs::path& model : {whisper_test::kTinyModel, whisper_test::kFullSizeModel}) {
    auto checked = check_whisper_model(model);
    EXPECT_TRUE(checked.ok()) << model << ": " << checked.error();
    ContextHandle ctx(whisper_init_from_file_with_params_no_state(model.c_str(), engine_context_params()));
    EXPECT_TRUE(ctx) << model;
  }
  auto silero = vad::check_vad_model(whisper_test::kSileroModel);
  EXPECT_TRUE(silero.ok()) << silero.error();
}

TEST(WhisperModelFile, DamagedModelsAreRefusedBeforeTheEngine) {
  const TinyModel tiny;
  const std::string& good = tiny.bytes;
  // That is 65 records. The offsets below assume this layout, so a differing generated model fails
  // here first instead of in confusing cases.
  ASSERT_EQ(tiny.records.size(), 7u + 15u * 2 + 4 + 24) << "the generated model's layout";
  const size_t first = tiny.first_record;
  // Start of the final record: appending its bytes duplicates that tensor, and cutting the file
  // there drops it, as two cases below do.
  const size_t last = tiny.records.back();
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;  // a part of the logged reason
  } cases[] = {
      {"magic then 4096 bytes of A", "lmgg" + std::string(4096, 'A'), "vocabulary size"},
      {"the first 64 bytes", good.substr(0, 64), "ends inside the mel filters"},
      {"a toy vocabulary size", with_i32(good, hparam(0), 1000), "vocabulary size 1000"},
      {"more languages than the engine knows", with_i32(good, hparam(0), 52000), "vocabulary size 52000"},
      {"another audio context", with_i32(good, hparam(1), 1499), "context sizes"},
      {"text width differs from audio width", with_i32(good, hparam(6), 128), "widths"},
      {"no attention head", with_i32(good, hparam(3), 0), "head counts"},
      {"heads that do not divide the width", with_i32(good, hparam(7), 3), "head counts"},
      {"a million layers", with_i32(good, hparam(4), 1000000), "layer counts"},
      {"no text layer", with_i32(good, hparam(8), 0), "layer counts"},
      {"a file type the engine aborts on", with_i32(good, hparam(10), 4), "file type 4"},
      {"a file type of A bytes", with_i32(good, hparam(10), 0x41414141), "file type"},
      {"a negative file type", with_i32(good, hparam(10), -1), "file type -1"},
      {"mel bands unlike the header's", with_i32(good, kFilters, 128), "mel filters are 128 by 201"},
      {"filters of another transform size", with_i32(good, kFilters + 4, 200), "mel filters are 80 by 200"},
      {"more tokens than the vocabulary", with_i32(good, kVocabulary, 60000), "60000 tokens"},
      {"a token longer than the file", with_i32(good, kVocabulary + 4, 0x7fffffff), "inside the vocabulary, at token 0"},
      {"a tensor of five dimensions", with_i32(good, first, 5), "5 dimensions"},
      {"a tensor name of negative length", with_i32(good, first + 4, -1), "name of -1 bytes"},
      {"a tensor type out of range", with_i32(good, first + 8, 42), "type 42"},
      {"a tensor of another type", with_i32(good, first + 8, 1), "type 1, not 0"},
      {"a dimension changed", with_i32(good, first + 16, 1499), "shape [64, 1499, 1, 1]"},
      {"an unknown tensor", [&] { std::string b = good; b[first + 20 + 27] = 'X'; return b; }(), "unknown tensor"},
      {"a tensor twice", good + good.substr(last), "appears twice"},
      {"a tensor left out", good.substr(0, last), "ends before tensor 'decoder.blocks.0.mlp.2.bias'"},
      {"bytes after the last tensor", good + std::string(4, '\0'), "ends inside a tensor record"},
  };
  Scratch dir;
  const fs::path file = dir.path() / "ggml-tiny.bin";
  // Each case is checked twice: the checker's reason must contain the case's fragment, and
  // transcription must refuse with the fixed user text.
  for (const auto& c : cases) {
    write(file, c.bytes);
    auto checked = check_whisper_model(file);
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_NE(checked.error().find(c.reason), std::string::npos) << c.name << ": " << checked.error();
    auto r = transcribe_with_whisper(file.string(), kSecond, "en", false, std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), kDamaged) << c.name;
  }
  // A FIFO is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.bin").c_str(), 0600), 0);
  auto fifo = transcribe_with_whisper((dir.path() / "fifo.bin").string(), kSecond, "en", false, std::nullopt, std::nullopt);
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error(), kDamaged);
}

// Cuts a copy of `bytes` at every point, largest first, and hands each to `attempt`.
void for_each_truncation(const std::string& bytes, std::vector<size_t> points,
                         const std::function<void(const fs::path&, size_t)>& attempt) {
  // Sorting the points in descending order and removing duplicates lets one file be shortened in
  // place. Each truncate then removes bytes only, and points at or past the file's size are
  // skipped.
  std::sort(points.begin(), points.end(), std::greater<>());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  Scratch dir;
  const fs::path file = dir.path() / "cut.bin";
  write(file, bytes);
  for (size_t n : points) {
    if (n >= bytes.size()) continue;
    // Because the points descend, each cut leaves a strict prefix of the original bytes, with no
    // rewrite between attempts.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(n)), 0);
    attempt(file, n);
  }
}

// Every byte of the first `head` bytes, each record start and its neighbours, and points
// spread evenly over the whole file.
std::vector<size_t> cut_points(size_t size, size_t head, const std::vector<size_t>& records, size_t spread) {
  std::vector<size_t> out;
  // Every cut inside the first head bytes is tried, one byte at a time.
  for (size_t i = 0; i < head; ++i) out.push_back(i);
  for (size_t r : records)
    for (size_t d : {size_t{0}, size_t{1}, size_t{4}, size_t{12}, size_t{13}}) out.push_back(r + d), out.push_back(r - 1);
  // Adds spread-1 evenly spaced cuts; for example, size 1000 with spread 200 gives 5, 10, ...,
  // 995. The final push drops only the last byte.
  for (size_t i = 1; i < spread; ++i) out.push_back(size * i / spread);
  out.push_back(size - 1);
  return out;
}

TEST(WhisperModelFile, NoTruncationPointReachesTheEngine) {
  const TinyModel tiny;
  std::vector<size_t> points = cut_points(tiny.bytes.size(), 128, tiny.records, 200);
  // Through the filters and the vocabulary as well.
  for (size_t at = kFilters; at < tiny.first_record; at += 997) points.push_back(at);
  size_t tried = 0;
  for_each_truncation(tiny.bytes, points, [&](const fs::path& file, size_t n) {
    auto r = transcribe_with_whisper(file.string(), kSecond, "en", false, std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok()) << "cut at " << n;
    EXPECT_EQ(r.error(), kDamaged) << "cut at " << n;
    ++tried;
  });
  // More than 600 cuts must actually have been tried, so a point set that collapses through
  // deduplication or skipping does not pass unnoticed.
  EXPECT_GT(tried, 600u);
}

// The Silero layout: magic, the model type's length and text ("silero-16k"), three version
// numbers, then window, context, layer count and the layer sizes.
constexpr size_t kSileroWindow = 4 + 4 + 10 + 12;
// The window and the context take 4 bytes each, so the layer count sits 8 bytes after the window:
// 30 + 8 = 38.
constexpr size_t kSileroLayers = kSileroWindow + 8;

TEST(VadModelFile, DamagedVoiceModelsAreRefusedBeforeTheEngine) {
  const std::string good = slurp(whisper_test::kSileroModel);
  // Steps back 24 bytes: 12 header bytes plus three 4-byte dimensions.
  const size_t first = good.find("_model.encoder.0.reparam_conv.weight") - 24;  // 3 dimensions
  const std::vector<size_t> records = record_starts(good, first);
  ASSERT_EQ(records.size(), 15u);
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"magic then 4096 bytes of A", "lmgg" + std::string(4096, 'A'), "model type"},
      {"a negative model type length", with_i32(good, 4, -1), "model type"},
      {"another window", with_i32(good, kSileroWindow, 1024), "1024 where 512"},
      {"two encoder layers", with_i32(good, kSileroLayers, 2), "2 where 4"},
      {"a layer of other channels", with_i32(good, kSileroLayers + 4, 64), "64 where 129"},
      {"another LSTM size", with_i32(good, kSileroLayers + 4 + 48 + 4, 256), "256 where 128"},
      {"a tensor type out of range", with_i32(good, first + 8, 42), "type 42"},
      {"a dimension changed", with_i32(good, first + 16, 128), "shape [3, 128, 128, 1]"},
      {"a tensor left out", good.substr(0, records.back()), "ends before tensor '_model.stft.forward_basis_buffer'"},
      {"a tensor twice", good + good.substr(records.back()), "appears twice"},
  };
  Scratch dir;
  const fs::path file = dir.path() / std::string(vad::kModelFileName);
  for (const auto& c : cases) {
    write(file, c.bytes);
    auto checked = vad::check_vad_model(file);
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_NE(checked.error().find(c.reason), std::string::npos) << c.name << ": " << checked.error();
    auto r = vad::detect_segments(file.string(), kSecond);
    ASSERT_FALSE(r.ok()) << c.name;
    // The voice detector puts its own prefix in front of the same damaged-file text.
    EXPECT_EQ(r.error(), "Failed to load VAD model: " + kDamaged) << c.name;
  }
  size_t tried = 0;
  // Every byte is cut up to 80 bytes past the layer count, then the record neighbourhoods and 99
  // evenly spread points.
  for_each_truncation(good, cut_points(good.size(), kSileroLayers + 80, records, 100), [&](const fs::path& cut, size_t n) {
    auto r = vad::detect_segments(cut.string(), kSecond);
    ASSERT_FALSE(r.ok()) << "cut at " << n;
    EXPECT_EQ(r.error(), "Failed to load VAD model: " + kDamaged) << "cut at " << n;
    ++tried;
  });
  EXPECT_GT(tried, 250u);
}

}  // namespace
}  // namespace lirvane::whisper
