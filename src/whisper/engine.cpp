/*
 * Runs one local transcription through whisper.cpp: input checks, a model-file check, creation of
 * a context and a separate decoding state, decoding parameters, an optional voice-detection pass
 * whose speech-only signal is what gets decoded, segment collection, then one whole-transcript
 * repair. build_full_params fills a FullParams whose native() block points into its own strings,
 * so that object must live until whisper_full_with_state returns. With detection, the state is
 * freed but the context is kept so recover_gaps can decode gaps on fresh states; without it,
 * repeated segments are collapsed instead.
 */
#include "whisper/engine.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <thread>

#include "base/log.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "vad/engine_log.h"
#include "whisper/engine_handles.h"
#include "whisper/model_file.h"

namespace lirvane::whisper {

// The block borrows the buffers of `language` and `initial_prompt`; a null language leaves
// detection to the engine. Any change to either string after this call leaves the block pointing
// at stale data.
whisper_full_params FullParams::native() const {
  whisper_full_params p = base;
  p.language = language ? language->c_str() : nullptr;
  p.initial_prompt = initial_prompt.c_str();
  return p;
}

// std::thread::hardware_concurrency gives 0 when unknown, hence the first branch. Examples: 8
// processors give 6 threads; 3 or 2 give 1.
int thread_count_for(unsigned processors) {
  if (processors == 0) return 4;
  return processors <= 2 ? 1 : static_cast<int>(processors - 2);
}

int engine_thread_count() { return thread_count_for(std::thread::hardware_concurrency()); }

// A third of the character count, held between 56 and 216, plus 8, so the result is always 64 to
// 224. Examples: 30 characters give 10, raised to 56, so 64; 300 give 108; 900 give 300, capped to
// 216, so 224.
int prompt_token_budget(size_t characters) {
  const size_t third = characters / 3;
  return static_cast<int>(std::min<size_t>(std::max<size_t>(third, 56), 216) + 8);
}

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each well-formed
// multi-byte character counts once.
size_t character_count(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

void build_full_params(FullParams& out, std::string_view language, bool translate,
                       const std::optional<std::string>& prompt, int threads) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  p.beam_search.beam_size = 5;
  p.beam_search.patience = -1.0f;
  // Language and prompt are reset on every call, so a reused FullParams keeps nothing from an
  // earlier run; empty or "auto" leaves the language unset.
  out.language.reset();
  if (!language.empty() && language != "auto") out.language = std::string(language);
  p.translate = translate;
  p.n_threads = std::max(threads, 1);
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.token_timestamps = true;
  p.max_len = 0;
  p.single_segment = false;
  p.no_context = true;
  p.suppress_blank = true;
  p.suppress_nst = true;
  p.temperature = 0.0f;
  p.max_initial_ts = 1.0f;
  p.length_penalty = -1.0f;
  p.temperature_inc = 0.2f;
  p.entropy_thold = 2.4f;
  p.logprob_thold = -1.0f;
  p.no_speech_thold = 0.6f;
  p.n_max_text_ctx = 0;
  p.carry_initial_prompt = false;
  p.vad = false;  // voice detection runs before the engine, once per transcription
  p.vad_model_path = nullptr;
  out.initial_prompt.clear();
  // A prompt made only of white space is dropped, and n_max_text_ctx then stays 0.
  if (prompt && !trim_unicode_whitespace(*prompt).empty()) {
    out.initial_prompt = *prompt;
    p.n_max_text_ctx = prompt_token_budget(character_count(*prompt));
  }
  out.base = p;
}

whisper_context_params engine_context_params() {
  whisper_context_params c = whisper_context_default_params();
  c.use_gpu = true;
  c.gpu_device = 0;
  c.flash_attn = false;
  c.dtw_token_timestamps = false;
  c.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  c.dtw_n_top = -1;
  c.dtw_aheads = {0, nullptr};
  c.dtw_mem_size = 128ull * 1024 * 1024;
  return c;
}

// Codes not listed get the generic text with the number appended, e.g. -3 gives "... Error code:
// -3".
std::string full_error_text(int code) {
  switch (code) {
    case -2: return "Failed to calculate the spectrogram for some reason.";
    case -6: return "Failed to run the encoder.";
    case -8:
    case -9: return "Failed to run the decoder.";
    default: return "Generic whisper error. Varies depending on the function. Error code: " + std::to_string(code);
  }
}

namespace {

// `user_data` is the address of the caller's ProgressFn, so that function must outlive the run.
void report_progress(whisper_context*, whisper_state*, int progress, void* user_data) {
  (*static_cast<const ProgressFn*>(user_data))(std::clamp(progress, 0, 100));
}

}  // namespace

Result<std::vector<Segment>> transcribe_with_whisper(const std::string& model_path, std::span<const float> samples,
                                                     const std::string& language, bool translate,
                                                     const std::optional<std::string>& prompt,
                                                     const std::optional<std::string>& vad_model_path,
                                                     const ProgressFn& on_progress) {
  if (!is_valid_utf8(model_path)) return fail("Model path contains invalid UTF-8");
  // Checked before any model loads: the language goes to whisper_lang_id as a C string, so a NUL
  // would cut it short; an unknown code gives a negative id.
  if (!language.empty() && language != "auto" &&
      (language.find('\0') != std::string::npos || whisper_lang_id(language.c_str()) < 0))
    return fail("Unknown language code: " + utf8_repair(language));
  if (prompt && prompt->find('\0') != std::string::npos) return fail("The prompt contains a NUL character");
  // The sample count is later passed to the engine as an int, so a longer buffer is refused here
  // rather than narrowed.
  if (samples.size() > static_cast<size_t>(INT_MAX))
    return fail("Transcription failed: the recording is too long for the engine (" + std::to_string(samples.size()) +
                " samples, at most " + std::to_string(INT_MAX) + ")");
  vad::route_engine_log();
  const int threads = engine_thread_count();

  // The engine aborts the process on some damaged files: it loads only a file that passed.
  if (auto usable = usable_whisper_model(model_path); !usable) return std::move(usable).take_error();
  // The context is created without a state so that gap recovery can create its own states on the
  // same context.
  ContextHandle ctx(whisper_init_from_file_with_params_no_state(model_path.c_str(), engine_context_params()));
  if (!ctx) return fail("Failed to load whisper model: Failed to create a new whisper context.");
  StateHandle state(whisper_init_state(ctx.get()));
  if (!state) return fail("Failed to create whisper state: Failed to create a new whisper context.");

  FullParams params;
  build_full_params(params, language, translate, prompt, threads);

  // Voice detection, once: the engine decodes only the detected speech laid end to end, and
  // the time map brings its times back onto the file's timeline.
  bool vad_used = false;
  std::vector<vad::DetectedSegment> detected;
  std::optional<vad::VadMap> map;
  std::vector<float> speech;
  // Detection runs only for a readable path and non-empty samples; on failure vad_used stays false
  // and the whole signal is decoded.
  if (vad_model_path && is_valid_utf8(*vad_model_path) && !samples.empty()) {
    auto found = vad::detect_segments(*vad_model_path, samples);
    if (!found) {
      log::warn("lirvane::whisper", "Voice detection failed, transcribing the whole file: " + found.error());
    } else {
      vad_used = true;
      detected = std::move(*found);
      map = vad::build_vad_map(detected, static_cast<std::int64_t>(samples.size()));
      speech = vad::speech_only_samples(detected, samples);
    }
  }

  std::vector<Segment> segments;
  // Placed after detection, so empty input fails here whether or not a detector model was given.
  if (samples.empty()) return fail("Transcription failed: Input sample buffer was empty.");
  // When detection succeeded but produced no speech-only samples, no decoding runs and `segments`
  // stays empty for the gap pass below.
  if (!vad_used || !speech.empty()) {
    std::span<const float> input = vad_used ? std::span<const float>(speech) : samples;
    whisper_full_params native = params.native();
    if (on_progress) {
      native.progress_callback = report_progress;
      // The engine's user-data slot is a plain void*; report_progress only reads through it.
      native.progress_callback_user_data = const_cast<void*>(static_cast<const void*>(&on_progress));
    }
    const int rc = whisper_full_with_state(ctx.get(), state.get(), native, input.data(), static_cast<int>(input.size()));
    if (rc != 0) {
      if (rc == -7) state.release();  // the library already freed the state
      return fail("Transcription failed: " + full_error_text(rc));
    }
    CollectOptions collect;
    collect.offset = 0;
    collect.filters_off = vad_used;
    collect.eot = whisper_token_eot(ctx.get());
    // Three cases: no detection uses the engine's token times; detection with a map uses the map;
    // detection that found nothing (no map) spaces words evenly.
    collect.mode = !vad_used ? WordTimingMode::TokenTimes : map ? WordTimingMode::VadMapped : WordTimingMode::EvenSpacing;
    collect.map = map ? &*map : nullptr;
    segments = collect_segments(ctx.get(), state.get(), collect);
  }
  // The main state is freed before gap recovery, which creates one state per gap on `ctx`.
  state.reset();

  if (vad_used) {
    // Spans are taken over the original samples, since gaps are measured on the file's timeline.
    const auto spans = vad::spans_from_segments(detected, samples.size());
    DecodeSettings settings{language, translate, prompt, threads};
    return recover_gaps(ctx.get(), samples, std::move(segments), spans, settings);
  }
  return collapse_repeated_segments(std::move(segments));
}

}  // namespace lirvane::whisper
