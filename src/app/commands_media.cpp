// Command rows of media probing, the filmstrip and the waveform.
#include <charconv>

#include "app/command.h"
#include "media/probe.h"
#include "media/timeline.h"

namespace lirvane::app {
namespace {

// A single-precision level as the JSON number with its shortest single-precision text
// (0.1f is written 0.1, not 0.10000000149011612).
double shortest_float(float f) {
  // The 32-byte buffer holds any float's shortest text. to_chars writes the fewest digits that
  // read back to the same float, and from_chars parses those digits as a double, so 0.1f becomes
  // the double 0.1 rather than 0.10000000149011612.
  char buf[32];
  auto w = std::to_chars(buf, buf + sizeof buf, f);
  // Starts as the widened float, which stays the result if from_chars cannot parse the text.
  double d = f;
  std::from_chars(buf, w.ptr, d);
  return d;
}

}  // namespace

void add_commands_media(CommandRegistry& registry) {
  registry.add({"get_video_info", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(path, in.media_path("path"));
                  auto info = media::get_video_info(path);
                  if (!info) return std::move(info).take_error();
                  return records::to_json(*info);
                }});
  registry.add({"get_video_filmstrip", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(path, in.media_path("path"));
                  // count must decode as an unsigned 32-bit number; the filmstrip result converts
                  // straight to JSON.
                  LIRVANE_ARG(count, in.count("count"));
                  auto strip = media::get_video_filmstrip(path, count);
                  if (!strip) return std::move(strip).take_error();
                  return ordered_json(*strip);
                }});
  registry.add({"get_audio_waveform", Kind::task, [](Invocation& in) -> Reply {
                  LIRVANE_ARG(path, in.media_path("path"));
                  LIRVANE_ARG(buckets, in.count("buckets"));
                  // raw is false when absent or null.
                  LIRVANE_ARG(raw, in.optional_flag("raw"));
                  auto levels = media::get_audio_waveform(path, buckets, raw.value_or(false));
                  if (!levels) return std::move(levels).take_error();
                  ordered_json out = ordered_json::array();
                  // Each level goes through shortest_float so the array holds short decimals
                  // instead of the full double expansion of each float.
                  for (float l : *levels) out.push_back(shortest_float(l));
                  return out;
                }});
}

}  // namespace lirvane::app
