#pragma once
// What one export is: the request as the interface sends it, the validated plan that the
// graph and argument builders turn into an FFmpeg run, and the names of its side files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "records/records.h"

namespace lirvane::exporting {

using records::Band;
using records::Crop;
using records::Glass;
using records::OutputFormat;
using records::VideoInfo;

// A [start, end] pair of source seconds (keep and bleep ranges).
struct TimeRange {
  double start = 0;
  double end = 0;
  bool operator==(const TimeRange&) const = default;
};

// The arguments of export_stream_start; absent optionals are "not given".
struct ExportRequest {
  std::string video_path;
  std::string output_path;
  double fps = 0;
  std::optional<std::uint32_t> out_width;
  std::optional<std::uint32_t> out_height;
  std::optional<Band> band;
  std::optional<std::string> background;
  std::optional<Glass> glass;
  std::optional<Crop> crop;
  std::optional<OutputFormat> format;
  std::optional<std::vector<TimeRange>> keep;
  std::optional<std::string> audio_file;
  std::optional<std::vector<TimeRange>> bleeps;
};

// What the export's first FFmpeg input is.
struct VideoCanvas {
  std::optional<Crop> crop;
};
struct ColourCanvas {
  std::string colour;  // six hexadecimal digits, without "#"
  double length = 0;   // seconds
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct TransparentCanvas {
  double length = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using ExportCanvas = std::variant<VideoCanvas, ColourCanvas, TransparentCanvas>;

// The pixel layout of the caption frames on FFmpeg's caption input.
enum class CaptionPixels { rgba, yuva420p };

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ExportPlan {
  std::optional<Glass> glass;
  std::optional<std::vector<TimeRange>> keep;
  std::optional<std::vector<TimeRange>> bleeps;
  ExportCanvas canvas;
  std::string video_path;
  std::string encoder = "libx264";
  double fps = 30;
  std::optional<std::string> audio_file;
  std::optional<Band> band;
  std::optional<FrameSize> scale;
  FrameSize output;  // the output picture's size
  bool has_audio = false;
  OutputFormat format = OutputFormat::mp4;
  // The source has non-square pixels and captions are overlaid: the picture is made
  // square first, so the band lands where the interface laid it out.
  bool square_pixels = false;
  // The source's own sound may be copied into the output container unchanged.
  bool copy_sound = true;
  // Seconds of output: the kept ranges' total, or the source's duration without cuts.
  double length = 0;
};

// What the export needs to know of its source beyond the common probe.
struct SourceMedia {
  VideoInfo info;
  std::string audio_codec;          // codec of the first sound stream, empty without one
  std::uint32_t sar_num = 1;        // sample aspect ratio of the first picture stream
  std::uint32_t sar_den = 1;
};

// The probes the plan needs, injected so the rules can be tested without media.
struct PlanProbes {
  std::function<Result<SourceMedia>(const std::string& video_path)> source;
  std::function<std::string()> encoder;  // the H.264 encoder to use
};

// The widest and tallest output frame and caption band an export takes. Far above any real
// output (8K is 7680 x 4320), and it keeps the caption band's picture within 1 GiB.
inline constexpr std::uint32_t kMaxFrameSide = 16384;

// The validation and planning rules of an export start, in their order; the first broken
// rule gives the user's text. Touches no file (the checks on disk are the job's).
Result<ExportPlan> plan_export(const ExportRequest& request, const PlanProbes& probes);

// Sorted, clamped to [0, duration], short ranges dropped, overlapping ones merged.
std::vector<TimeRange> normalize_ranges(const std::vector<TimeRange>& ranges, double duration);

// The sound codecs an MP4 file can carry as they are.
bool fits_mp4(std::string_view audio_codec);

// The extension the interface adds to the name picked in the save dialog: "mp4", "mov" for
// prores, "webm"; none for png (a folder).
std::string_view output_extension(OutputFormat format);

// The partial output beside `output`, tagged with the job's `tag` so two exports never
// share it: clip.mp4 -> clip.part-<tag>.mp4, folder clip_png -> clip_png.part-<tag>.
std::filesystem::path part_path(const std::filesystem::path& output, OutputFormat format,
                                const std::string& tag);
// The filter-graph file of a partial output: clip.part-<tag>.ffgraph for a file,
// clip_png.part-<tag>.ffgraph for a png folder.
std::filesystem::path graph_path(const std::filesystem::path& part_output, OutputFormat format);

}  // namespace lirvane::exporting
