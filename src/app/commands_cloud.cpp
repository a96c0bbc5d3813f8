// Command row of cloud transcription.
#include "app/command.h"
#include "cloud/cloud.h"

namespace lirvane::app {

// Registers the one cloud transcription row as a task, so the whole upload and wait runs on a
// worker thread of its own and dispatch returns at once.
void add_commands_cloud(CommandRegistry& registry) {
  registry.add({"transcribe_cloud", Kind::task, [](Invocation& in) -> Reply {
                  // Arguments are decoded in this order and the first error is returned, so a bad
                  // videoPath is reported before a missing provider or key; a folder, pipe or
                  // device is refused here, before any upload starts.
                  LIRVANE_ARG(video_path, in.media_path("videoPath"));
                  LIRVANE_ARG(provider, in.text("provider"));
                  LIRVANE_ARG(api_key, in.text("apiKey"));
                  LIRVANE_ARG(language, in.text("language"));
                  LIRVANE_ARG(model, in.text("model"));
                  // The three optional arguments may be absent or null; the request below turns
                  // them into an empty prompt, no key terms and filler words off.
                  LIRVANE_ARG(prompt, in.optional_text("prompt"));
                  LIRVANE_ARG(keyterms, in.optional_text_list("keyterms"));
                  LIRVANE_ARG(filler_words, in.optional_flag("fillerWords"));
                  cloud::CloudRequest request{std::move(video_path), std::move(provider), std::move(api_key),
                                              std::move(language), std::move(model), prompt.value_or(""),
                                              keyterms.value_or(std::vector<std::string>{}), filler_words.value_or(false)};
                  auto words = cloud::transcribe_cloud(in.app(), request);
                  // A failed transcription rejects the call with the cloud module's error text as
                  // it stands.
                  if (!words) return std::move(words).take_error();
                  return records::to_json(*words);
                }});
}

}  // namespace lirvane::app
