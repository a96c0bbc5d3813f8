/*
 * Builds the export plans and generated media that the export tests share. video_plan,
 * transparent_plan and colour_plan each return a filled ExportPlan with fixed paths, 30 fps and
 * sound, and tests change the copy they get. lavfi_source writes the description of a generated
 * input, make_media encodes one into a file with ffmpeg, and ffprobe_value reads a single field
 * back from a file. Both tool helpers go through run_collect and check that the process started
 * and succeeded.
 */
#pragma once
// Plans, sources and FFmpeg runs shared by the export tests.
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "export/plan.h"

namespace lirvane::exporting::testing {

inline Band band(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) { return Band{{x, y, w, h}}; }
inline Crop crop(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) { return Crop{{x, y, w, h}}; }

// An mp4 plan over the source's own picture with nothing else asked.
inline ExportPlan video_plan(bool has_audio = true) {
  // A ten-second plan with no band, cut, bleep, scale or crop set.
  ExportPlan p;
  p.canvas = VideoCanvas{};
  p.video_path = "/media/clip.mp4";
  p.fps = 30;
  p.has_audio = has_audio;
  p.length = 10;
  return p;
}

inline ExportPlan transparent_plan(OutputFormat format, std::uint32_t w, std::uint32_t h, double length) {
  ExportPlan p;
  p.canvas = TransparentCanvas{length, w, h};
  p.video_path = "/media/clip.mp4";
  p.fps = 30;
  p.format = format;
  p.has_audio = true;
  p.length = length;
  return p;
}

inline ExportPlan colour_plan(std::uint32_t w, std::uint32_t h, double length) {
  ExportPlan p;
  p.canvas = ColourCanvas{"000000", length, w, h};
  p.video_path = "/media/talk.m4a";
  p.fps = 30;
  p.has_audio = true;
  p.length = length;
  return p;
}

// A lavfi description of a test source: moving picture of w x h with a tone, or a tone only.
inline std::string lavfi_source(std::uint32_t w, std::uint32_t h, double seconds, bool picture, bool sound,
                                int fps = 10) {
  // Seconds become whole milliseconds, truncated: 0.4 gives "400ms" and 1.0005 gives "1000ms".
  std::string d = std::to_string(static_cast<int>(seconds * 1000)) + "ms";
  std::string v = "testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::to_string(fps) +
                  ":d=" + d;
  std::string a = "sine=frequency=440:sample_rate=48000:d=" + d;
  // With both picture and sound, the graph has two outputs labelled out0 and out1, which lavfi
  // exposes as a video and an audio stream.
  if (picture && sound) return v + "[out0];" + a + "[out1]";
  return picture ? v : a;
}

// Makes a real media file from a lavfi description.
inline void make_media(const std::string& lavfi, const std::filesystem::path& out,
                       const std::vector<std::string>& codec = {"-c:v", "libx264", "-preset", "ultrafast",
                                                                "-pix_fmt", "yuv420p", "-c:a", "aac"}) {
  std::vector<std::string> args = {"-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", lavfi};
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(out.string());
  auto r = run_collect("ffmpeg", args);
  // Throws instead of returning. The message carries ffmpeg's error output, or the start error
  // when ffmpeg could not run.
  if (!r || !r->success())
    throw std::runtime_error("could not make " + out.string() + ": " + (r ? r->err : r.error()));
}

inline std::string ffprobe_value(const std::filesystem::path& file, const std::string& stream,
                                 const std::string& entries, bool count_frames = false) {
  std::vector<std::string> args = {"-v", "error", "-select_streams", stream, "-show_entries", entries,
                                   "-of", "default=noprint_wrappers=1:nokey=1"};
  // -count_frames goes in front of the selection options.
  if (count_frames) args.insert(args.begin(), "-count_frames");
  args.push_back(file.string());
  auto r = run_collect("ffprobe", args);
  // A failure is returned as text in place of the value, so comparing it with an expected value
  // fails and shows the message.
  if (!r || !r->success()) return "ffprobe failed: " + (r ? r->err : r.error());
  // Only trailing line ends are trimmed. Newlines between several values stay.
  std::string out = r->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace lirvane::exporting::testing
