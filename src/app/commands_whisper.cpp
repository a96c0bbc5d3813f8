// Command rows of local speech recognition: the model catalogue, downloads, voice detection
// and transcription. All run as tasks (file system, network, long computation).
#include "app/command.h"
#include "whisper/commands.h"
#include "whisper/models.h"

namespace lirvane::app {

// Every command here is a task, so each runs on its own detached thread. A failing helper's error
// is returned unchanged as the reply.
void add_commands_whisper(CommandRegistry& registry) {
  registry.add({"get_installed_models", Kind::task, [](Invocation& in) -> Reply {
                  auto rows = whisper::get_installed_models(in.app());
                  if (!rows) return std::move(rows).take_error();
                  ordered_json out = ordered_json::array();
                  // Each installed-model record is converted with records::to_json, in the order
                  // the helper returned them.
                  for (const auto& r : *rows) out.push_back(records::to_json(r));
                  return out;
                }});
  registry.add({"download_whisper_model", Kind::task, [](Invocation& in) -> Reply {
                  // The model name is only required to be a string here; any further check is left
                  // to the download helper.
                  LIRVANE_ARG(name, in.text("modelName"));
                  auto done = whisper::download_whisper_model(in.app(), name);
                  if (!done) return std::move(done).take_error();
                  return *done;
                }});
  registry.add({"delete_whisper_model", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(name, in.text("modelName"));
                  auto done = whisper::delete_whisper_model(in.app(), name);
                  if (!done) return std::move(done).take_error();
                  return *done;
                }});
  registry.add({"get_models_directory", Kind::task, [](Invocation& in) -> Reply {
                  auto dir = whisper::get_models_directory(in.app());
                  if (!dir) return std::move(dir).take_error();
                  return *dir;
                }});
  registry.add({"transcribe_whisper", Kind::task, [](Invocation& in) -> Reply {
                  // media_path first checks the file with media::check_media_file, so an unusable
                  // file fails with that check's error before transcribe_whisper is called.
                  LIRVANE_ARG(video_path, in.media_path("videoPath"));
                  LIRVANE_ARG(model, in.text("model"));
                  LIRVANE_ARG(language, in.text("language"));
                  LIRVANE_ARG(translate, in.flag("translate"));
                  // A missing prompt and a JSON null prompt both give an empty optional.
                  LIRVANE_ARG(prompt, in.optional_text("prompt"));
                  auto words = whisper::transcribe_whisper(in.app(), video_path, model, language, translate, prompt);
                  if (!words) return std::move(words).take_error();
                  return records::to_json(*words);
                }});
  registry.add({"detect_speech", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(path, in.media_path("path"));
                  // The same media check as for transcription runs before detection.
                  auto ranges = whisper::detect_speech(in.app(), path);
                  if (!ranges) return std::move(ranges).take_error();
                  ordered_json out = ordered_json::array();
                  // Each speech range becomes a two-element array, for example a range from 1.5 to
                  // 3.2 becomes [1.5, 3.2].
                  for (const auto& [start, end] : *ranges) out.push_back(ordered_json::array({start, end}));
                  return out;
                }});
}

}  // namespace lirvane::app
