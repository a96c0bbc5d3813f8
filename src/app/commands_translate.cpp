// Command rows of translation and transliteration.
#include "app/command.h"
#include "translate/language.h"

namespace lirvane::app {
namespace {

// Builds a progress callback that sends the named event with a current and total payload on each
// report. The handle is captured by value, so the callback holds its own copy; event is kept as a
// pointer and must outlive the callback, as the string literals passed below do.
translate::ProgressSink progress_events(const AppHandle& app, const char* event) {
  return [app, event](std::uint32_t current, std::uint32_t total) {
    ordered_json payload;
    payload["current"] = current;
    payload["total"] = total;
    // Nothing is sent when the handle has no emit function.
    if (app.emit) app.emit(event, payload);
  };
}

}  // namespace

void add_commands_translate(CommandRegistry& registry) {
  registry.add({"translate_words", Kind::task, [](Invocation& in) -> Reply {
                  // The word list and the model settings are required records; either one absent
                  // or malformed rejects the call with the argument error text for its key.
                  LIRVANE_ARG(words, in.record<std::vector<records::Word>>("words"));
                  LIRVANE_ARG(llm, in.record<records::LlmConfig>("llm"));
                  LIRVANE_ARG(source, in.text("sourceLanguage"));
                  LIRVANE_ARG(target, in.text("targetLanguage"));
                  auto result =
                      translate::translate_words(words, llm, source, target, progress_events(in.app(), "translate-progress"));
                  if (!result) return std::move(result).take_error();
                  return records::to_json(*result);
                }});
  registry.add({"transliterate_words", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(words, in.record<std::vector<records::Word>>("words"));
                  LIRVANE_ARG(llm, in.record<records::LlmConfig>("llm"));
                  LIRVANE_ARG(language, in.text("language"));
                  // Same shape as translate_words, with one language instead of a source and
                  // target and transliterate-progress as the event name.
                  auto result =
                      translate::transliterate_words(words, llm, language, progress_events(in.app(), "transliterate-progress"));
                  if (!result) return std::move(result).take_error();
                  return records::to_json(*result);
                }});
}

}  // namespace lirvane::app
