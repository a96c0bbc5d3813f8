#include "whisper/commands.h"

#include <exception>

#include "media/probe.h"
#include "usage/usage_history.h"
#include "vad/vad.h"
#include "whisper/engine.h"
#include "whisper/model_file.h"
#include "whisper/models.h"

namespace lirvane::whisper {

Result<std::vector<records::Word>> transcribe_whisper(const AppHandle& app, const std::string& video_path,
                                                      const std::string& model, const std::string& language,
                                                      bool translate, const std::optional<std::string>& prompt,
                                                      const media::Tools& tools) {
  auto info = media::get_video_info(video_path, tools);
  if (!info) return std::move(info).take_error();
  const double duration = info->duration;
  auto model_file = model_path(app, model);
  if (!model_file) return std::move(model_file).take_error();
  // Checked here too, so that a damaged file is named before the sound is extracted.
  if (auto usable = usable_whisper_model(*model_file); !usable) return std::move(usable).take_error();
  auto folder = models_dir(app);
  if (!folder) return std::move(folder).take_error();
  // Without the voice-activity model the transcription still runs, on the whole file.
  std::optional<std::string> vad_model;
  if (auto found = vad::ensure_vad_model(*folder)) vad_model = found->string();
  auto samples = media::extract_speech_audio(video_path, tools);
  if (!samples) return std::move(samples).take_error();

  // The page's progress bar for this file: a percent of the recognition, reported as the engine
  // reaches each decoding window (the speech audio is ready by then).
  const ProgressFn progress = [&app, &video_path](int percent) {
    if (!app.emit) return;
    nlohmann::ordered_json payload;
    payload["videoPath"] = video_path;
    payload["percent"] = percent;
    app.emit("transcription-progress", payload);
  };
  progress(0);
  Result<std::vector<Segment>> segments = fail("");
  try {
    segments = transcribe_with_whisper(model_file->string(), *samples, language, translate, prompt, vad_model, progress);
  } catch (const std::exception& e) {
    return fail(std::string("Whisper task panicked: ") + e.what());
  }
  if (!segments) return std::move(segments).take_error();
  auto words = segments_to_words(*segments);
  (void)record_transcription_usage(app, duration);  // a usage failure never reaches the user
  return words;
}

Result<std::vector<std::pair<double, double>>> detect_speech(const AppHandle& app, const std::string& path,
                                                             const media::Tools& tools) {
  auto folder = models_dir(app);
  if (!folder) return std::move(folder).take_error();
  auto model = vad::ensure_vad_model(*folder);
  if (!model) return fail("The voice detector could not be downloaded. Check your connection and try again.");
  auto samples = media::extract_speech_audio(path, tools);
  if (!samples) return std::move(samples).take_error();
  Result<std::vector<vad::SpeechSpan>> spans = fail("");
  try {
    spans = vad::detect_speech_segments(model->string(), *samples);
  } catch (const std::exception& e) {
    return fail(std::string("Voice detection crashed: ") + e.what());
  }
  if (!spans) return std::move(spans).take_error();
  std::vector<std::pair<double, double>> out;
  out.reserve(spans->size());
  for (const auto& s : *spans)
    out.emplace_back(static_cast<double>(s.start) / 16000.0, static_cast<double>(s.end) / 16000.0);
  return out;
}

}  // namespace lirvane::whisper
