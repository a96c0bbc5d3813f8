/*
 * Builds timeline previews with the FFmpeg tools: a filmstrip of evenly spaced thumbnails, and an
 * audio waveform. For the filmstrip, FFprobe first reports the duration. FFmpeg then samples
 * `count` frames across it, scales and crops each to 64x36, and tiles them into a one-row JPEG in
 * the temp folder, which is read back, deleted and returned as base64. For the waveform, FFmpeg
 * decodes the sound to mono 8 kHz signed 16-bit samples on standard output, and waveform_levels
 * reduces these to one peak per bucket. Tile and bucket counts are clamped before any work starts.
 */
#include "media/timeline.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "base/fd.h"
#include "base/folders.h"
#include "base/number.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace lirvane::media {
namespace {

// Removes the temporary strip image when the call ends, whatever the path.
struct RemoveOnExit {
  std::filesystem::path path;
  // The unlink runs even when FFmpeg never wrote the image, and its result is ignored.
  ~RemoveOnExit() { ::unlink(path.c_str()); }
};

std::string base64(std::string_view bytes) {
  std::unique_ptr<gchar, decltype(&g_free)> text(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()), &g_free);
  return std::string(text.get());
}

std::string_view trim_ascii_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// NaN and non-positive values give 0, and values too large for size_t give its maximum. Any other
// value is truncated and capped at `limit`.
size_t index_of(double v, size_t limit) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<size_t>::max())) return std::numeric_limits<size_t>::max();
  return std::min(static_cast<size_t>(v), limit);
}

}  // namespace

// For example, 2 becomes 4 and 500 becomes 120.
std::uint32_t clamp_tile_count(std::uint32_t count) { return std::clamp<std::uint32_t>(count, 4, 120); }

std::string filmstrip_filter(std::uint32_t count, double duration) {
  // The frame rate spreads the tiles over the whole file: 20 tiles over 40 s gives "fps=0.500000",
  // one frame every 2 s, tiled as 20x1. The caller makes sure the duration is above zero.
  double rate = static_cast<double>(count) / duration;
  return "fps=" + format_fixed(rate, 6) + ",scale=64:36:force_original_aspect_ratio=increase,crop=64:36,tile=" +
         format_uint(count) + "x1";
}

std::vector<std::string> filmstrip_duration_args(const std::string& path) {
  return {"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
          input_arg(path)};
}

std::vector<std::string> filmstrip_args(const std::string& path, const std::string& filter,
                                        const std::string& image_path) {
  // With "-frames:v 1" the single frame written is the finished tile, and "-y" overwrites without
  // asking.
  return {"-hide_banner", "-loglevel", "error", "-i", input_arg(path), "-vf", filter,
          "-frames:v", "1", "-q:v", "4", "-y", image_path};
}

Result<std::string> get_video_filmstrip(const std::string& path, std::uint32_t count, const Tools& tools) {
  count = clamp_tile_count(count);
  if (auto usable = check_media_file(path); !usable) return std::move(usable).take_error();
  auto probe = run_collect_within(tools.ffprobe, filmstrip_duration_args(path), tools.probe_limit);
  if (!probe) return fail("Failed to run ffprobe: " + probe.error());
  if (probe->timed_out) return fail(time_limit_error("FFprobe", tools.probe_limit));
  // The exit code is not looked at: only a readable number counts.
  auto duration = parse_double(trim_ascii_space(utf8_repair(probe->out)));
  if (!duration) return fail("Could not read video duration");
  if (!(*duration > 0)) return fail("Video has no duration");

  // Each call gets its own file name, so filmstrips built at the same time do not share an image.
  RemoveOnExit image{temp_dir() / ("lirvane_strip_" + uuid_v4() + ".jpg")};
  auto run = run_collect_within(tools.ffmpeg, filmstrip_args(path, filmstrip_filter(count, *duration), image.path.string()),
                                tools.scan_limit);
  if (!run) return fail("Failed to run ffmpeg: " + run.error());
  if (run->timed_out) return fail(time_limit_error("FFmpeg", tools.scan_limit));
  // A zero exit is not enough on its own: the image must also exist before it is read.
  if (!run->success() || !std::filesystem::exists(image.path))
    return fail("Filmstrip generation failed: " + utf8_repair(run->err));

  Fd fd(::open(image.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail("Failed to read filmstrip: " + os_error_text(errno));
  std::string bytes;
  if (auto r = read_all(fd.get(), bytes); !r) return fail("Failed to read filmstrip: " + os_error_text(r.error_number));
  return base64(bytes);
}

std::uint32_t clamp_bucket_count(std::uint32_t buckets) { return std::clamp<std::uint32_t>(buckets, 32, 4000); }

std::vector<std::string> waveform_args(const std::string& path) {
  return {"-hide_banner", "-loglevel", "error", "-i", input_arg(path), "-vn", "-ac", "1", "-ar", "8000",
          "-f", "s16le", "-"};
}

std::vector<float> waveform_levels(const std::vector<std::int16_t>& samples, std::uint32_t buckets, bool raw) {
  const size_t n = samples.size();
  // With 16000 samples and 400 buckets, step is 40 and bucket i covers samples [40i, 40i+40). When
  // there are fewer samples than buckets, step is 1, each sample gets its own bucket, and the
  // later buckets stay 0.
  const double step = std::max(static_cast<double>(n) / buckets, 1.0);
  std::vector<float> levels(buckets, 0.0f);
  float loudest = 0;
  for (std::uint32_t i = 0; i < buckets; ++i) {
    size_t start = index_of(i * step, std::numeric_limits<size_t>::max());
    size_t end = std::min(index_of((i + 1.0) * step, std::numeric_limits<size_t>::max()), n);
    if (start >= end) continue;
    int peak = 0;
    // Widening to int before std::abs lets -32768 give 32768, which maps to 1.0.
    for (size_t k = start; k < end; ++k) peak = std::max(peak, std::abs(static_cast<int>(samples[k])));
    levels[i] = static_cast<float>(peak) * (1.0f / 32768.0f);
    loudest = std::max(loudest, levels[i]);
  }
  // Unless raw, every level is divided by the loudest one, so the peak bucket reads 1.0.
  // Near-silence (loudest at most 0.0001) is left as measured.
  if (loudest > 0.0001f && !raw)
    for (float& l : levels) l = std::clamp(l / loudest, 0.0f, 1.0f);
  return levels;
}

Result<std::vector<float>> get_audio_waveform(const std::string& path, std::uint32_t buckets, bool raw,
                                              const Tools& tools) {
  buckets = clamp_bucket_count(buckets);
  if (auto usable = check_media_file(path); !usable) return std::move(usable).take_error();
  auto run = run_collect_within(tools.ffmpeg, waveform_args(path), tools.scan_limit, /*bulk=*/true);
  if (!run) return fail("Failed to run ffmpeg: " + run.error());
  if (run->timed_out) return fail(time_limit_error("FFmpeg", tools.scan_limit));
  // A failed decode, or fewer than 4 bytes (two samples), gives an empty waveform rather than an
  // error.
  if (!run->success() || run->out.size() < 4) return std::vector<float>{};
  return waveform_levels(i16_samples(run->out), buckets, raw);
}

}  // namespace lirvane::media
