/*
 * Checks an export request against its probed source and turns it into an ExportPlan, and names
 * the partial output and filter-graph files beside the chosen output. plan_export applies its
 * rules in a fixed order and returns the first broken one as the user's message, using the range,
 * colour, crop and pixel-shape helpers for the single checks and sizes. Source and encoder are
 * reached only through the injected probes.
 */
#include "export/plan.h"

#include <algorithm>
#include <cmath>

#include "export/numbers.h"

namespace lirvane::exporting {

namespace {

// Tolerance in seconds for range boundaries, so a range starting a hair before the previous one
// ends still counts as following it.
constexpr double kRangeSlack = 0.000001;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Any run of leading '#' is dropped and no colour means black, so "#ff8800" and "##ff8800" both
// give "ff8800"; anything but six hex digits after that, including a text of only '#', fails.
Result<std::string> read_colour(const std::optional<std::string>& background) {
  std::string text = background.value_or("#000000");
  size_t first = text.find_first_not_of('#');
  std::string digits = first == std::string::npos ? std::string() : text.substr(first);
  if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), is_hex_digit))
    return fail("\"" + text + "\" is not a colour ffmpeg can draw.");
  return digits;
}

// The kept ranges must already be in order and not overlap beyond the slack, each with a positive
// length and ending at most half a second past the duration; with duration 10, {9,10.4} passes and
// {9,10.6} fails.
Result<Unit> check_keep(const std::vector<TimeRange>& keep, double duration) {
  double previous = 0;
  for (const TimeRange& r : keep) {
    bool fits = std::isfinite(r.start) && std::isfinite(r.end) && r.start >= previous - kRangeSlack &&
                r.end > r.start && r.end <= duration + 0.5;
    if (!fits) return fail("The cuts do not fit the video. Remove them and cut again.");
    previous = r.end;
  }
  return Unit{};
}

// Width of the picture after the square-pixel step, as FFmpeg's trunc(iw*sar/2)*2.
bool non_square(const SourceMedia& src);

// Integer division truncates as FFmpeg does: width 720 with SAR 64:45 gives 720*64/90 = 512, times
// 2 = 1024; the product is taken in 64 bits and the result capped to fit 32 bits.
std::uint32_t square_width(const SourceMedia& src) {
  if (!non_square(src)) return src.info.width;
  std::uint64_t scaled = std::uint64_t(src.info.width) * src.sar_num / (2 * std::uint64_t(src.sar_den)) * 2;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled, UINT32_MAX));
}

bool non_square(const SourceMedia& src) {
  return src.sar_num != 0 && src.sar_den != 0 && src.sar_num != src.sar_den;
}

std::string too_large(std::string_view what, FrameSize size) {
  const std::string most = format_uint(kMaxFrameSide);
  return std::string(what) + " of " + format_uint(size.width) + " x " + format_uint(size.height) +
         " pixels is larger than an export can be (" + most + " x " + most + " at most).";
}

}  // namespace

bool fits_mp4(std::string_view codec) {
  for (std::string_view ok : {"aac", "mp3", "ac3", "eac3", "alac", "opus"})
    if (codec == ok) return true;
  return false;
}

// With duration 6, {5,7},{-1,2},{1.5,3} sorts to {-1,2},{1.5,3},{5,7}, the first is clamped to
// {0,2}, the second merges into {0,3} and the last is clamped to {5,6}. A NaN duration leaves ends
// unclamped.
std::vector<TimeRange> normalize_ranges(const std::vector<TimeRange>& ranges, double duration) {
  std::vector<TimeRange> finite;
  for (const TimeRange& r : ranges)
    if (std::isfinite(r.start) && std::isfinite(r.end)) finite.push_back(r);
  std::stable_sort(finite.begin(), finite.end(),
                   [](const TimeRange& a, const TimeRange& b) { return a.start < b.start; });
  std::vector<TimeRange> out;
  for (const TimeRange& r : finite) {
    double start = std::max(r.start, 0.0);
    double end = std::isnan(duration) ? r.end : std::min(r.end, duration);
    if (end - start < 0.01) continue;
    if (!out.empty() && start <= out.back().end + kRangeSlack)
      out.back().end = std::max(out.back().end, end);
    else
      out.push_back({start, end});
  }
  return out;
}

Result<ExportPlan> plan_export(const ExportRequest& req, const PlanProbes& probes) {
  ExportPlan plan;
  plan.format = req.format.value_or(OutputFormat::mp4);
  // Written as a negation so a NaN rate, which fails both comparisons, is rejected too.
  if (!(req.fps > 0 && req.fps <= 240))
    return fail("Cannot export at " + format_shortest(req.fps) + " fps.");
  plan.fps = req.fps;
  plan.video_path = req.video_path;

  auto probed = probes.source(req.video_path);
  if (!probed) return std::move(probed).take_error();
  const SourceMedia& src = *probed;
  const VideoInfo& info = src.info;

  // An empty keep list is treated as no cuts.
  if (req.keep && !req.keep->empty()) {
    if (auto ok = check_keep(*req.keep, info.duration); !ok) return std::move(ok).take_error();
    plan.keep = req.keep;
  }
  if (req.bleeps) {
    auto bleeps = normalize_ranges(*req.bleeps, info.duration);
    if (!bleeps.empty()) plan.bleeps = std::move(bleeps);
  }
  double length = 0;
  if (plan.keep)
    for (const TimeRange& r : *plan.keep) length += r.end - r.start;
  else
    length = info.duration;
  plan.length = length;
  if (req.audio_file && !req.audio_file->empty()) plan.audio_file = req.audio_file;

  // Only a width and height given together count as a frame size; one alone falls to the branches
  // that need none.
  bool both_sizes = req.out_width && req.out_height;
  bool is_mp4 = plan.format == OutputFormat::mp4;
  if (both_sizes && (*req.out_width > kMaxFrameSide || *req.out_height > kMaxFrameSide))
    return fail(too_large("The frame size", {*req.out_width, *req.out_height}));
  FrameSize out;
  // An audio-only MP4 gets a coloured picture, an MP4 with video gets the source picture, another
  // format needs captions on a transparent picture, and an MP4 without a size keeps the source's
  // size unless audio-only or cropped.
  if (both_sizes && is_mp4 && info.audio_only) {
    auto colour = read_colour(req.background);
    if (!colour) return std::move(colour).take_error();
    plan.canvas = ColourCanvas{*colour, length, *req.out_width, *req.out_height};
    out = {*req.out_width, *req.out_height};
  } else if (both_sizes && is_mp4) {
    if (req.crop) {
      const Crop& c = *req.crop;
      // The crop is measured against the square width because it is given in square pixels; 64-bit
      // sums keep x + w from wrapping, as in the band check below.
      bool fits = c.w >= 16 && c.h >= 16 && c.w % 2 == 0 && c.h % 2 == 0 &&
                  std::uint64_t(c.x) + c.w <= square_width(src) && std::uint64_t(c.y) + c.h <= info.height;
      if (!fits) return fail("The reframed area does not fit inside the video.");
    }
    plan.canvas = VideoCanvas{req.crop};
    out = {*req.out_width, *req.out_height};
  } else if (both_sizes) {
    if (!req.band) return fail("There are no captions to export.");
    plan.canvas = TransparentCanvas{length, *req.out_width, *req.out_height};
    out = {*req.out_width, *req.out_height};
  } else if (is_mp4 && !info.audio_only && !req.crop) {
    plan.canvas = VideoCanvas{};
    // Without a size of its own the output keeps the source's picture size, made square
    // when the captions need square pixels.
    out = {req.band && non_square(src) ? square_width(src) : info.width, info.height};
  } else {
    return fail("This export needs a frame size.");
  }

  plan.output = out;
  if (req.band) {
    const Band& b = *req.band;
    bool inside = b.w > 0 && b.h > 0 && std::uint64_t(b.x) + b.w <= out.width &&
                  std::uint64_t(b.y) + b.h <= out.height;
    if (!inside) return fail("The caption band is outside the frame.");
    // A source larger than any output frame could still hold a band too large to draw.
    if (b.w > kMaxFrameSide || b.h > kMaxFrameSide) return fail(too_large("The caption band", {b.w, b.h}));
    plan.band = b;
  }

  if (auto* video = std::get_if<VideoCanvas>(&plan.canvas)) {
    // A crop is given in square pixels, so a source with non-square pixels is made square
    // before cropping; with captions it is made square as well.
    plan.square_pixels = non_square(src) && (video->crop || plan.band);
    if (both_sizes) {
      FrameSize shown = video->crop ? FrameSize{video->crop->w, video->crop->h}
                                    : FrameSize{plan.square_pixels ? square_width(src) : info.width, info.height};
      // A scale is added only when the shown picture differs from the requested size, as with a
      // 1080 x 1080 crop exported at 1080 x 1920.
      if (shown.width != out.width || shown.height != out.height) plan.scale = out;
    }
  }

  plan.has_audio = info.has_audio;
  plan.copy_sound = !info.has_audio || fits_mp4(src.audio_codec);
  // The encoder is asked for only here, after every rule above has passed.
  plan.encoder = probes.encoder();

  // Glass applies only to MP4 and only with finite, positive blur and opacity; otherwise it is
  // dropped without an error.
  if (is_mp4 && req.glass && std::isfinite(req.glass->sigma) && std::isfinite(req.glass->opacity) &&
      req.glass->sigma > 0 && req.glass->opacity > 0)
    plan.glass = req.glass;
  return plan;
}

namespace {

std::string text_or(const std::filesystem::path& p, const char* fallback) {
  std::string s = p.string();
  return s.empty() ? fallback : s;
}

}  // namespace

std::string_view output_extension(OutputFormat format) {
  switch (format) {
    case OutputFormat::prores: return "mov";
    case OutputFormat::webm: return "webm";
    case OutputFormat::png: return "";
    default: return "mp4";
  }
}

// Without an extension in the chosen name the format's own is used: output "clip" as MP4 with tag
// ab12cd34 gives clip.part-ab12cd34.mp4; an empty name becomes "export".
std::filesystem::path part_path(const std::filesystem::path& output, OutputFormat format,
                                const std::string& tag) {
  std::filesystem::path folder = output.parent_path();
  std::string suffix = ".part-" + tag;
  if (format == OutputFormat::png) return folder / (text_or(output.filename(), "export") + suffix);
  std::string ext = output.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (ext.empty()) ext = output_extension(format);
  return folder / (text_or(output.stem(), "export") + suffix + "." + ext);
}

std::filesystem::path graph_path(const std::filesystem::path& part_output, OutputFormat format) {
  std::filesystem::path p = part_output;
  // A png folder's name is appended to, since replace_extension would treat ".part-<tag>" as its
  // extension and drop the tag.
  if (format == OutputFormat::png) return p += ".ffgraph";
  return p.replace_extension("ffgraph");
}

}  // namespace lirvane::exporting
