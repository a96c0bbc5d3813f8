/*
 * Turns a media file into a VideoInfo by running FFprobe for a JSON description of its format and
 * streams, then reducing that JSON. probe_json checks the file, runs FFprobe within
 * tools.probe_limit and returns its standard output. video_info_from_probe then takes the first
 * video stream that is not an attached picture, or else the first audio stream. From it, and from
 * the format object, it derives display size, rotation, frame rate, codec, duration and file size.
 * The helpers in the unnamed namespace treat a missing field, or one of the wrong JSON type, as
 * absent rather than throwing.
 */
#include "media/probe.h"

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/json.h"
#include "base/number.h"
#include "base/utf8.h"

namespace lirvane::media {
namespace {

using nlohmann::json;

// Trims characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_space(std::string_view s) {
  auto is_space_at = [&](const char* p) { return g_unichar_isspace(g_utf8_get_char(p)); };
  const std::string valid = std::string(s);
  // The glib character walkers below need valid UTF-8, so text that is not valid UTF-8 comes back
  // untrimmed.
  if (!g_utf8_validate(valid.data(), static_cast<gssize>(valid.size()), nullptr)) return s;
  size_t begin = 0, end = s.size();
  while (begin < end && is_space_at(valid.data() + begin))
    begin = static_cast<size_t>(g_utf8_next_char(valid.data() + begin) - valid.data());
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(valid.data() + begin, valid.data() + end);
    if (last == nullptr || !is_space_at(last)) break;
    end = static_cast<size_t>(last - valid.data());
  }
  // The copy and `s` have the same byte offsets, so the bounds found in the copy also slice `s`.
  return s.substr(begin, end - begin);
}

// A JSON text holding a decimal number; anything else (including a JSON number) is absent.
std::optional<double> text_number(const json& obj, const char* key) {
  auto it = obj.find(key);
  // FFprobe writes format values such as duration and size as strings (for example "12.5"), which
  // is why only string values are parsed here.
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return parse_double(it->get_ref<const std::string&>());
}

const std::string* text_field(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool has_type(const json& stream, const char* type) {
  const std::string* t = stream.is_object() ? text_field(stream, "codec_type") : nullptr;
  return t != nullptr && *t == type;
}

// A nonzero disposition.attached_pic marks an embedded image, such as cover art, that FFprobe
// lists as a video stream. The value may be stored signed or unsigned, so both readings are
// checked.
bool is_cover_picture(const json& stream) {
  auto d = stream.find("disposition");
  if (d == stream.end() || !d->is_object()) return false;
  auto pic = d->find("attached_pic");
  if (pic == d->end() || !pic->is_number_integer()) return false;
  return pic->is_number_unsigned() ? pic->get<std::uint64_t>() != 0 : pic->get<std::int64_t>() != 0;
}

// A non-negative JSON integer, taken modulo 2^32.
std::optional<std::uint32_t> dimension(const json& stream, const char* key) {
  auto it = stream.find(key);
  if (it == stream.end() || !it->is_number_integer()) return std::nullopt;
  // The cast wraps large values: a width of 4294967297 becomes 1.
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  std::int64_t v = it->get<std::int64_t>();
  if (v < 0) return std::nullopt;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
}

// NaN and values at or below zero give 0. Values at or above 4294967295 give the largest uint32.
std::uint32_t saturate_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// NaN gives 0. Values beyond either end of the int64 range give that end.
std::int64_t saturate_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// A numeric rotation in side_data_list wins over a textual tags.rotate (for example "-90"). If
// neither is present, the stream is taken as unrotated.
double rotation_of(const json& stream) {
  auto side = stream.find("side_data_list");
  if (side != stream.end() && side->is_array()) {
    for (const auto& item : *side) {
      if (!item.is_object()) continue;
      auto r = item.find("rotation");
      if (r != item.end() && r->is_number()) return r->get<double>();
    }
  }
  auto tags = stream.find("tags");
  if (tags != stream.end() && tags->is_object())
    if (auto r = text_number(*tags, "rotate")) return *r;
  return 0;
}

std::string codec_of(const json& stream) {
  const std::string* c = text_field(stream, "codec_name");
  return c != nullptr ? *c : "unknown";
}

}  // namespace

// For example, "16:15" gives 1.0667. "0:1" and "N/A" give none, and a text with no colon gives
// none.
std::optional<double> parse_ratio(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto num = parse_double(trim_unicode_space(text.substr(0, colon)));
  auto den = parse_double(trim_unicode_space(text.substr(colon + 1)));
  if (!num || !den) return std::nullopt;
  if (!(*num > 0) || !(*den > 0)) return std::nullopt;
  return *num / *den;
}

double parse_frame_rate(std::string_view text) {
  size_t slash = text.find('/');
  // Only a text with exactly one slash is split. An unreadable numerator counts as 30 and an
  // unreadable denominator as 1, so "30000/1001" gives 29.97. A zero, negative or NaN denominator
  // gives 30.
  if (slash != std::string_view::npos && text.find('/', slash + 1) == std::string_view::npos) {
    double num = parse_double(text.substr(0, slash)).value_or(30.0);
    double den = parse_double(text.substr(slash + 1)).value_or(1.0);
    return den > 0 ? num / den : 30.0;
  }
  // Texts with no slash, or with two or more slashes, are parsed whole, and any failure gives 30.
  return parse_double(text).value_or(30.0);
}

std::string no_media_streams_error() { return "This file has no video or audio"; }

std::string file_name_of(std::string_view path) {
  // Drop trailing separators and "." components, as path component iteration does.
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // For example, "." and "a/.." give "", "a/b/." and "a/b//" give "b", and "/" reaches the slash
    // search empty and gives "".
    if (path == ".") return "";
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "..") return "";
  return utf8_repair(last);
}

std::vector<std::string> probe_args(const std::string& path) {
  return {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", input_arg(path)};
}

Result<VideoInfo> video_info_from_probe(const std::string& path, std::string_view probe_json) {
  JsonFault fault;
  json doc = parse_json(probe_json, &fault);
  // Invalid JSON is reported with the parser's message. Valid JSON that is not an object, or that
  // has no "streams" array, gives "No streams".
  if (doc.is_discarded()) return fail("JSON parse error: " + fault.message);
  if (!doc.is_object()) return fail("No streams");
  auto streams_it = doc.find("streams");
  if (streams_it == doc.end() || !streams_it->is_array()) return fail("No streams");
  const json& streams = *streams_it;
  // A static empty object lets `format` stay a reference when the document has no usable "format"
  // object, so lookups into it simply find nothing.
  static const json empty_object = json::object();
  auto format_it = doc.find("format");
  const json& format = format_it != doc.end() && format_it->is_object() ? *format_it : empty_object;

  VideoInfo info;
  info.path = path;
  info.filename = file_name_of(path);
  info.duration = text_number(format, "duration").value_or(0.0);
  // Bytes are turned into MiB: 52428800 bytes gives 50.0.
  info.file_size_mb = text_number(format, "size").value_or(0.0) / 1048576.0;
  // has_audio is set from every stream, so a file whose video stream is chosen still reports its
  // sound.
  for (const auto& s : streams) info.has_audio = info.has_audio || has_type(s, "audio");

  const json* video = nullptr;
  const json* audio = nullptr;
  for (const auto& s : streams) {
    if (video == nullptr && has_type(s, "video") && !is_cover_picture(s)) video = &s;
    if (audio == nullptr && has_type(s, "audio")) audio = &s;
  }

  if (video != nullptr) {
    const json& v = *video;
    std::uint32_t coded_w = dimension(v, "width").value_or(1920);
    std::uint32_t coded_h = dimension(v, "height").value_or(1080);
    const std::string* sar_text = text_field(v, "sample_aspect_ratio");
    // Non-square pixels widen or narrow the coded width. For example, 720 wide with a sample
    // aspect ratio of 16:15 gives 768. An absent or unusable ratio counts as 1, and the result is
    // at least 2.
    double sar = sar_text != nullptr ? parse_ratio(*sar_text).value_or(1.0) : 1.0;
    double display = std::max(std::round(coded_w * sar), 2.0);
    std::uint32_t display_w = saturate_u32(display);
    // The rotation's absolute value is rounded, so 90, -90 and 270 all leave a remainder of 90 and
    // swap the sides. A 1920x1080 stream turned -90 reports 1080x1920.
    std::int64_t turn = saturate_i64(std::round(std::fabs(rotation_of(v))));
    bool sideways = turn % 180 == 90;
    info.width = sideways ? coded_h : display_w;
    info.height = sideways ? display_w : coded_h;
    info.codec = codec_of(v);
    const std::string* rate = text_field(v, "r_frame_rate");
    info.fps = parse_frame_rate(rate != nullptr ? std::string_view(*rate) : std::string_view("30/1"));
    info.audio_only = false;
    return info;
  }
  // A file with sound only gets a fixed 1080x1920 portrait frame at 30 fps.
  if (audio != nullptr) {
    info.codec = codec_of(*audio);
    info.width = 1080;
    info.height = 1920;
    info.fps = 30;
    info.audio_only = true;
    info.has_audio = true;
    return info;
  }
  return fail(no_media_streams_error());
}

Result<std::string> probe_json(const std::string& path, const Tools& tools) {
  // The file is checked before FFprobe starts, and that check's error is passed on unchanged.
  if (auto usable = check_media_file(path); !usable) return std::move(usable).take_error();
  auto run = run_collect_within(tools.ffprobe, probe_args(path), tools.probe_limit);
  if (!run) return fail("FFprobe error: " + run.error() + ". Install FFmpeg.");
  if (run->timed_out) return fail(time_limit_error("FFprobe", tools.probe_limit));
  if (!run->success()) return fail("FFprobe failed");
  return std::move(run->out);
}

Result<VideoInfo> get_video_info(const std::string& path, const Tools& tools) {
  auto out = probe_json(path, tools);
  if (!out) return std::move(out).take_error();
  return video_info_from_probe(path, *out);
}

}  // namespace lirvane::media
