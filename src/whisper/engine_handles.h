#pragma once
// Owners of whisper.cpp's context and decoding state.
#include <memory>

#include <whisper.h>

namespace lirvane::whisper {

struct ContextDeleter {
  void operator()(whisper_context* c) const { whisper_free(c); }
};
struct StateDeleter {
  void operator()(whisper_state* s) const { whisper_free_state(s); }
};
using ContextHandle = std::unique_ptr<whisper_context, ContextDeleter>;
using StateHandle = std::unique_ptr<whisper_state, StateDeleter>;

}  // namespace lirvane::whisper
