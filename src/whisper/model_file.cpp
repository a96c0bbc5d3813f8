/*
 * Checks a Whisper ggml model file before whisper.cpp loads it, in file order: magic, eleven
 * header integers, the mel filter table, the vocabulary records, then the tensor records compared
 * against the list the engine's loader would create for those header values. Reading goes through
 * vad::ModelReader and the tensor comparison through vad::check_tensor_records. Each step stops at
 * the first problem with a text naming it.
 */
#include "whisper/model_file.h"

#include <optional>
#include <string>
#include <vector>

#include <ggml.h>
#include <whisper.h>

#include "vad/model_file.h"

namespace lirvane::whisper {
namespace {

using vad::ExpectedTensor;
using vad::ModelReader;

// The header's hyper-parameters, in file order.
struct Hparams {
  // Read by the loop in check_whisper_model in exactly this field order.
  std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
      n_text_head, n_text_layer, n_mels, ftype;
};

// Every Whisper model decodes 30 s windows: 1500 audio positions and 448 text positions.
constexpr std::int32_t kAudioCtx = 1500;
constexpr std::int32_t kTextCtx = 448;
// Far above the largest model (1280 wide, 32 layers, 128 mel bands).
constexpr std::int32_t kMaxState = 4096;
constexpr std::int32_t kMaxLayers = 64;
constexpr std::int32_t kMaxMels = 256;
// The smallest vocabulary that holds the special tokens the decoder uses (the English-only
// one); a larger one adds one token per language, and the engine knows this many languages.
constexpr std::int32_t kEnglishVocab = 51864;
// The upper bound grows with the engine's language count, one token per language.
std::int32_t largest_vocab() { return 51766 + whisper_lang_max_id() + 1; }

// The weight type of a file type, as the engine maps it; none for a file type it refuses
// (for which it would abort).
std::optional<ggml_type> weight_type(std::int32_t ftype) {
  // The quantization version is folded into the file type; the remainder after
  // GGML_QNT_VERSION_FACTOR is the type itself.
  if (ftype < 0) return std::nullopt;
  const auto f = static_cast<ggml_ftype>(ftype % GGML_QNT_VERSION_FACTOR);
  switch (f) {
    case GGML_FTYPE_ALL_F32:
    case GGML_FTYPE_MOSTLY_F16:
    case GGML_FTYPE_MOSTLY_BF16:
    case GGML_FTYPE_MOSTLY_Q4_0:
    case GGML_FTYPE_MOSTLY_Q4_1:
    case GGML_FTYPE_MOSTLY_Q5_0:
    case GGML_FTYPE_MOSTLY_Q5_1:
    case GGML_FTYPE_MOSTLY_Q8_0:
    case GGML_FTYPE_MOSTLY_Q2_K:
    case GGML_FTYPE_MOSTLY_Q3_K:
    case GGML_FTYPE_MOSTLY_Q4_K:
    case GGML_FTYPE_MOSTLY_Q5_K:
    case GGML_FTYPE_MOSTLY_Q6_K:
      return ggml_ftype_to_ggml_type(f);
    default:
      return std::nullopt;
  }
}

// `heads >= 1` is tested first, so `state % heads` never divides by zero.
bool divides(std::int32_t state, std::int32_t heads) { return heads >= 1 && heads <= state && state % heads == 0; }

// Checks run in order and only the first failing one is reported.
Result<void> check_hparams(const Hparams& h) {
  if (h.n_vocab < kEnglishVocab || h.n_vocab > largest_vocab())
    return fail("the vocabulary size " + std::to_string(h.n_vocab) + " is not one of a Whisper model");
  if (h.n_audio_ctx != kAudioCtx || h.n_text_ctx != kTextCtx)
    return fail("the context sizes " + std::to_string(h.n_audio_ctx) + " and " + std::to_string(h.n_text_ctx) +
                " are not those of a Whisper model");
  if (h.n_audio_state < 1 || h.n_audio_state > kMaxState || h.n_text_state != h.n_audio_state)
    return fail("the widths " + std::to_string(h.n_audio_state) + " and " + std::to_string(h.n_text_state) +
                " are out of range or differ");
  if (!divides(h.n_audio_state, h.n_audio_head) || !divides(h.n_text_state, h.n_text_head))
    return fail("the head counts do not divide the width");
  if (h.n_audio_layer < 1 || h.n_audio_layer > kMaxLayers || h.n_text_layer < 1 || h.n_text_layer > kMaxLayers)
    return fail("the layer counts are out of range");
  if (h.n_mels < 1 || h.n_mels > kMaxMels) return fail("the mel band count is out of range");
  if (!weight_type(h.ftype)) return fail("the file type " + std::to_string(h.ftype) + " is unknown");
  return {};
}

// The tensors the engine creates for these hyper-parameters, as its loader lays them out.
std::vector<ExpectedTensor> expected_tensors(const Hparams& h) {
  // Dereferenced without a check: called only after check_hparams, which refuses a file type with
  // no weight type.
  const ggml_type w = *weight_type(h.ftype);
  // An F32 model keeps F32 convolution weights; every other type uses F16.
  const ggml_type conv = w == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
  const std::int64_t s = h.n_audio_state, t = h.n_text_state;
  std::vector<ExpectedTensor> out;
  // Missing dimensions are filled with 1, so every entry has four.
  auto add = [&](std::string name, ggml_type type, std::int64_t a, std::int64_t b = 1, std::int64_t c = 1) {
    out.push_back({std::move(name), type, {a, b, c, 1}});
  };
  auto attention = [&](const std::string& p, std::int64_t n) {
    add(p + "_ln.weight", GGML_TYPE_F32, n);
    add(p + "_ln.bias", GGML_TYPE_F32, n);
    add(p + ".query.weight", w, n, n);
    add(p + ".query.bias", GGML_TYPE_F32, n);
    // The key projection has no bias entry, unlike query, value and out.
    add(p + ".key.weight", w, n, n);
    add(p + ".value.weight", w, n, n);
    add(p + ".value.bias", GGML_TYPE_F32, n);
    add(p + ".out.weight", w, n, n);
    add(p + ".out.bias", GGML_TYPE_F32, n);
  };
  auto mlp = [&](const std::string& p, std::int64_t n) {
    add(p + ".mlp_ln.weight", GGML_TYPE_F32, n);
    add(p + ".mlp_ln.bias", GGML_TYPE_F32, n);
    add(p + ".mlp.0.weight", w, n, 4 * n);
    add(p + ".mlp.0.bias", GGML_TYPE_F32, 4 * n);
    add(p + ".mlp.2.weight", w, 4 * n, n);
    add(p + ".mlp.2.bias", GGML_TYPE_F32, n);
  };
  add("encoder.positional_embedding", GGML_TYPE_F32, s, h.n_audio_ctx);
  add("encoder.conv1.weight", conv, 3, h.n_mels, s);
  add("encoder.conv1.bias", GGML_TYPE_F32, 1, s);
  add("encoder.conv2.weight", conv, 3, s, s);
  add("encoder.conv2.bias", GGML_TYPE_F32, 1, s);
  add("encoder.ln_post.weight", GGML_TYPE_F32, s);
  add("encoder.ln_post.bias", GGML_TYPE_F32, s);
  // Each encoder layer adds 15 entries and each decoder layer 24, on top of 11 top-level ones.
  // Example: 4 encoder and 4 decoder layers give 11 + 60 + 96 = 167 tensors.
  for (int i = 0; i < h.n_audio_layer; ++i) {
    const std::string p = "encoder.blocks." + std::to_string(i);
    mlp(p, s);
    attention(p + ".attn", s);
  }
  add("decoder.positional_embedding", GGML_TYPE_F32, t, h.n_text_ctx);
  add("decoder.token_embedding.weight", w, t, h.n_vocab);
  add("decoder.ln.weight", GGML_TYPE_F32, t);
  add("decoder.ln.bias", GGML_TYPE_F32, t);
  for (int i = 0; i < h.n_text_layer; ++i) {
    const std::string p = "decoder.blocks." + std::to_string(i);
    mlp(p, t);
    attention(p + ".attn", t);
    attention(p + ".cross_attn", t);
  }
  return out;
}

}  // namespace

Result<void> check_whisper_model(const std::filesystem::path& path) {
  auto opened = ModelReader::open(path);
  if (!opened) return fail("the file cannot be read: " + opened.error());
  ModelReader& r = *opened;
  std::int32_t magic = 0;
  // The magic is compared as unsigned, since the constant does not fit a signed 32-bit value.
  if (!r.i32(magic) || static_cast<std::uint32_t>(magic) != GGML_FILE_MAGIC)
    return fail("the file does not start with the ggml magic");

  Hparams h{};
  for (std::int32_t* field : {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer,
                              &h.n_text_ctx, &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype})
    if (!r.i32(*field)) return fail("the file ends inside the hyper-parameters");
  if (auto ok = check_hparams(h); !ok) return ok;

  std::int32_t n_mel = 0, n_fft = 0;
  if (!r.i32(n_mel) || !r.i32(n_fft)) return fail("the file ends inside the mel filters");
  // The filter table must match the header's band count and have 1 + WHISPER_N_FFT / 2 frequency
  // bins.
  if (n_mel != h.n_mels || n_fft != 1 + WHISPER_N_FFT / 2)
    return fail("the mel filters are " + std::to_string(n_mel) + " by " + std::to_string(n_fft) + ", not " +
                std::to_string(h.n_mels) + " by " + std::to_string(1 + WHISPER_N_FFT / 2));
  // The size is multiplied in 64 bits so the product cannot overflow.
  if (!r.skip(static_cast<std::uint64_t>(n_mel) * static_cast<std::uint64_t>(n_fft) * sizeof(float)))
    return fail("the file ends inside the mel filters");

  std::int32_t n_tokens = 0;
  if (!r.i32(n_tokens)) return fail("the file ends before the vocabulary");
  // A negative count or one larger than the header's vocabulary is refused.
  if (n_tokens < 0 || n_tokens > h.n_vocab)
    return fail("the vocabulary holds " + std::to_string(n_tokens) + " tokens, more than the model's " +
                std::to_string(h.n_vocab));
  for (std::int32_t i = 0; i < n_tokens; ++i) {
    std::int32_t length = 0;
    // A negative length turns into a very large unsigned byte count.
    if (!r.i32(length) || !r.skip(static_cast<std::uint32_t>(length)))
      return fail("the file ends inside the vocabulary, at token " + std::to_string(i));
  }
  // The rest of the file is left to the tensor record check against the expected list.
  return vad::check_tensor_records(r, expected_tensors(h));
}

// Both the transcription command and transcribe_with_whisper call this before the engine touches
// the file.
Result<void> usable_whisper_model(const std::filesystem::path& path) {
  return vad::refuse_damaged(path, check_whisper_model, "lirvane::whisper");
}

}  // namespace lirvane::whisper
