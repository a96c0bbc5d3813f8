#pragma once
// One complete local transcription with whisper.cpp: model loading, decoding parameters, voice
// detection and the speech-only signal, the run, segment collection and the whole-transcript
// repairs.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <whisper.h>

#include "base/result.h"
#include "whisper/gaps.h"
#include "whisper/segments.h"

namespace lirvane::whisper {

// Decoding parameters of one run. The parameter block points into this object's strings, so
// it must outlive the run; take the block with `native()` right before use.
class FullParams {
 public:
  FullParams() = default;
  FullParams(const FullParams&) = delete;
  FullParams& operator=(const FullParams&) = delete;

  whisper_full_params native() const;

  whisper_full_params base{};
  std::optional<std::string> language;  // none: the engine detects the language
  std::string initial_prompt;
};

// Engine threads for a processor count: count - 2, at least 1; 4 when unknown (0).
int thread_count_for(unsigned processors);
int engine_thread_count();
// Prompt tokens the decoder may use for a prompt of `characters` Unicode characters.
int prompt_token_budget(size_t characters);

void build_full_params(FullParams& out, std::string_view language, bool translate,
                       const std::optional<std::string>& prompt, int threads);

whisper_context_params engine_context_params();

// The user's text for a whisper_full_with_state result code (non-zero).
std::string full_error_text(int code);

// Told the engine's percent (0 to 100) of the main decoding pass, from the decoding thread.
using ProgressFn = std::function<void(int percent)>;

// The segments of one transcription, in time order, or the user's error text. `on_progress`,
// when set, hears the main pass's progress as the engine reports it (once per decoding window).
Result<std::vector<Segment>> transcribe_with_whisper(const std::string& model_path, std::span<const float> samples,
                                                     const std::string& language, bool translate,
                                                     const std::optional<std::string>& prompt,
                                                     const std::optional<std::string>& vad_model_path,
                                                     const ProgressFn& on_progress = {});

}  // namespace lirvane::whisper
