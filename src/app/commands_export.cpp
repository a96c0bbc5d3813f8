// Command rows of the video export.
#include "app/command.h"
#include "base/folders.h"
#include "export/export.h"

namespace lirvane::app {

namespace {

std::optional<std::vector<exporting::TimeRange>> to_ranges(const std::optional<std::vector<TimeRange>>& in) {
  if (!in) return std::nullopt;
  std::vector<exporting::TimeRange> out;
  for (const auto& [start, end] : *in) out.push_back({start, end});
  return out;
}

Reply done(Result<void> r) {
  if (!r) return std::move(r).take_error();
  return nullptr;
}

}  // namespace

void add_commands_export(CommandRegistry& registry) {
  registry.add({"export_stream_start", Kind::task, [](Invocation& in) -> Reply {
                  exporting::ExportRequest r;
                  LIRVANE_ARG(video_path, in.media_path("videoPath"));
                  LIRVANE_ARG(output_path, in.path("outputPath"));
                  LIRVANE_ARG(fps, in.number("fps"));
                  LIRVANE_ARG(out_width, in.optional_count("outWidth"));
                  LIRVANE_ARG(out_height, in.optional_count("outHeight"));
                  LIRVANE_ARG(band, in.optional_record<records::Band>("band"));
                  LIRVANE_ARG(background, in.optional_text("background"));
                  LIRVANE_ARG(glass, in.optional_record<records::Glass>("glass"));
                  LIRVANE_ARG(crop, in.optional_record<records::Crop>("crop"));
                  LIRVANE_ARG(format, in.optional_record<records::OutputFormat>("format"));
                  LIRVANE_ARG(keep, in.optional_range_list("keep"));
                  LIRVANE_ARG(audio_file, in.optional_path("audioFile"));
                  LIRVANE_ARG(bleeps, in.optional_range_list("bleeps"));
                  // The output goes only where the user chose, named by its resolved path so
                  // that no link leads the export elsewhere after the check.
                  auto output = in.picked().check_export_output(
                      output_path, exporting::output_extension(format.value_or(records::OutputFormat::mp4)));
                  if (!output) return std::move(output).take_error();
                  r.video_path = video_path;
                  r.output_path = output->string();
                  r.fps = fps;
                  r.out_width = out_width;
                  r.out_height = out_height;
                  r.band = band;
                  r.background = background;
                  r.glass = glass;
                  r.crop = crop;
                  r.format = format;
                  r.keep = to_ranges(keep);
                  r.audio_file = audio_file;
                  r.bleeps = to_ranges(bleeps);
                  auto id = exporting::export_stream_start(in.app(), in.exports(), r);
                  if (!id) return std::move(id).take_error();
                  return *id;
                }});
  registry.add({"export_stream_frames", Kind::task, [](Invocation& in) -> Reply {
                  return done(exporting::export_stream_frames(in.exports(), in.has_raw_body(), in.body(),
                                                              in.header("x-job"), in.header("x-enc")));
                }});
  registry.add({"export_stream_finish", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(job, in.text("job"));
                  auto path = exporting::export_stream_finish(in.app(), in.exports(), job);
                  if (!path) return std::move(path).take_error();
                  return *path;
                }});
  registry.add({"export_stream_cancel", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(job, in.text("job"));
                  exporting::export_stream_cancel(in.exports(), job);
                  return nullptr;
                }});
  registry.add({"detect_gpu", Kind::task, [](Invocation&) -> Reply {
                  return records::to_json(exporting::detect_gpu());
                }});
  registry.add({"reveal_export", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(path, in.path("path"));
                  return done(exporting::reveal_export(path));
                }});
  registry.add({"open_export", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(path, in.path("path"));
                  return done(exporting::open_export(path));
                }});
  // The spelling in which the page compares an export's target with its source video, so a
  // symbolic link to the source is recognised. Read-only: it only reveals how a path resolves.
  // The resolver refuses a NUL itself, with a text of its own, so the path is read as text.
  registry.add({"canonical_path", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(path, in.text("path"));
                  LIRVANE_ARG(canonical, canonical_path(path));
                  return canonical;
                }});
  // Closing the window ends every running export and removes what it wrote.
  registry.on_shutdown([](Services& s) { exporting::cancel_all_exports(s.exports); });
}

}  // namespace lirvane::app
