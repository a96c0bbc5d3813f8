/*
 * Builds the FFmpeg filter graph text and the argument list of an export from an ExportPlan, using
 * only string building and no outside state. build_filter_graph joins up to three pieces in a
 * fixed order: the bleep graph, whose [abl] the cut graph consumes; the cut graph, whose [vcut]
 * and [acut] follow; and the video chain, which reads [vcut] or [0:v] and ends in [vout].
 * build_ffmpeg_args decides the inputs, maps the graph's output labels or the raw streams, and
 * adds the encoder and sound codec options. Both must agree with the same plan tests, so a
 * condition changed in one builder usually needs the matching change in the other.
 */
#include "export/graph.h"

#include <algorithm>
#include <cmath>

#include "export/numbers.h"

namespace lirvane::exporting {

namespace {

// Every sound branch is brought to 48 kHz stereo planar float, so tone pieces and source pieces
// agree in format for concat.
constexpr const char* kSoundFormat = "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo";
// Followed by each tone's duration in seconds.
constexpr const char* kTonePrefix = "sine=frequency=1000:sample_rate=48000:duration=";
constexpr const char* kToneVolume = "2.83";
// Widens by the sample aspect ratio, truncated to an even width, then declares square pixels. For
// example, 720 wide at SAR 4/3 gives trunc(960/2)*2 = 960.
constexpr const char* kSquarePixels = "scale='trunc(iw*sar/2)*2':ih,setsar=1";

std::string num(double v) { return format_shortest(v); }
std::string fix(double v, int digits) { return format_fixed(v, digits); }
std::string num(std::uint32_t v) { return format_uint(v); }

// "[p0][p1]...[p{n-1}]"
std::string labels(const std::string& prefix, size_t first, size_t last) {
  // The range is half-open: labels("bs", 0, 3) gives "[bs0][bs1][bs2]", and first == last gives an
  // empty string.
  std::string out;
  for (size_t i = first; i < last; ++i) out += "[" + prefix + format_uint(i) + "]";
  return out;
}

// A fade written with four decimals rounds to 0 below 0.00005 s, and FFmpeg reads a zero
// duration as its default of about a second: such a fade is left out.
bool fade_shows(double seconds) { return fix(seconds, 4) != "0.0000"; }

bool is_video(const ExportPlan& p) { return std::holds_alternative<VideoCanvas>(p.canvas); }
bool is_colour(const ExportPlan& p) { return std::holds_alternative<ColourCanvas>(p.canvas); }
bool is_transparent(const ExportPlan& p) { return std::holds_alternative<TransparentCanvas>(p.canvas); }

struct FormatPixels {
  const char* overlay;
  const char* final_format;
};

// The first member is the overlay filter's working format and the second is the format the picture
// leaves the chain in. The formats that keep alpha blend in RGB; mp4 and anything else use auto
// and end in yuv420p.
FormatPixels pixels_of(OutputFormat f) {
  switch (f) {
    case OutputFormat::prores: return {"rgb", "yuva444p10le"};
    case OutputFormat::webm: return {"rgb", "yuva420p"};
    case OutputFormat::png: return {"rgb", "rgba"};
    default: return {"auto", "yuv420p"};
  }
}

}  // namespace

bool plan_has_sound(const ExportPlan& p) {
  if (is_transparent(p)) return false;
  // A transparent canvas never has sound; a colour canvas always counts as having sound.
  return is_colour(p) || p.audio_file.has_value() || p.has_audio;
}

int sound_input(const ExportPlan& p) {
  // The separate sound input comes after the canvas and the optional caption pipe: 1 without a
  // band, 2 with one. Otherwise the sound is in input 0.
  if (is_colour(p) || p.audio_file) return 1 + (p.band ? 1 : 0);
  return 0;
}

std::optional<std::string> build_bleep_graph(const ExportPlan& p) {
  if (!p.bleeps || !plan_has_sound(p)) return std::nullopt;
  struct Piece {
    bool tone;
    double start;
    std::optional<double> end;
  };
  std::vector<Piece> pieces;
  double h = 0;
  for (const TimeRange& r : *p.bleeps) {
    // Gaps of a microsecond or less are dropped, so touching bleeps join without a near-zero
    // source trim. For bleeps [2,3] and [5,6] the pieces are source 0–2, tone 2–3, source 3–5,
    // tone 5–6, then source 6–end.
    if (r.start > h + 0.000001) pieces.push_back({false, h, r.start});
    pieces.push_back({true, r.start, r.end});
    h = r.end;
  }
  // The final open-ended source piece is always added, so passes is at least 1 and the asplit
  // count is never zero.
  pieces.push_back({false, h, std::nullopt});
  // The source sound is split once for each pass-through piece, and each copy is trimmed to its
  // own span.
  size_t passes = std::count_if(pieces.begin(), pieces.end(), [](const Piece& x) { return !x.tone; });

  std::string g = "[" + format_int(sound_input(p)) + ":a]" + kSoundFormat + ",asplit=" + format_uint(passes) +
                  labels("bs", 0, passes) + ";";
  size_t k = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    std::string out = "[bk" + format_uint(i) + "];";
    if (piece.tone) {
      double d = *piece.end - piece.start;
      // The fade is a third of the tone, capped at 4 ms: a 6 ms tone fades over 2 ms, and a 1 s
      // tone over 4 ms.
      double f = std::min(d / 3, 0.004);
      g += kTonePrefix + fix(d, 6) + ",volume=" + kToneVolume + "," + kSoundFormat;
      if (fade_shows(f))
        g += ",afade=t=in:d=" + fix(f, 4) + ",afade=t=out:st=" + fix(d - f, 6) + ":d=" + fix(f, 4);
      g += out;
    } else {
      // k advances only on source pieces, so [bs0], [bs1] and so on are each consumed once, in
      // order.
      g += "[bs" + format_uint(k++) + "]atrim=start=" + fix(piece.start, 6);
      if (piece.end) g += ":end=" + fix(*piece.end, 6);
      g += ",asetpts=PTS-STARTPTS" + out;
    }
  }
  // Tones and source spans are concatenated in timeline order, giving the bleeped sound as [abl].
  g += labels("bk", 0, pieces.size()) + "concat=n=" + format_uint(pieces.size()) + ":v=0:a=1[abl];";
  return g;
}

std::optional<std::string> build_cut_graph(const ExportPlan& p) {
  if (!p.keep || p.keep->empty() || is_transparent(p)) return std::nullopt;
  const auto& keep = *p.keep;
  size_t m = keep.size();
  bool picture = is_video(p);
  bool sound = plan_has_sound(p);
  // A colour canvas has no picture to cut, so it gets a sound-only cut.
  if (!picture && !sound) return std::nullopt;
  std::string g;
  if (picture) {
    g += "[0:v]split=" + format_uint(m) + labels("vs", 0, m) + ";";
    for (size_t i = 0; i < m; ++i)
      g += "[vs" + format_uint(i) + "]trim=start=" + fix(keep[i].start, 6) + ":end=" + fix(keep[i].end, 6) +
           ",setpts=PTS-STARTPTS[vk" + format_uint(i) + "];";
  }
  if (sound) {
    // With bleeps, the cut reads [abl], so bleeps are placed on the source timeline before the
    // kept ranges are cut out. Here build_bleep_graph is called only to test whether it exists.
    std::string source = build_bleep_graph(p) ? "[abl]" : "[" + format_int(sound_input(p)) + ":a]";
    g += source + "asplit=" + format_uint(m) + labels("as", 0, m) + ";";
    for (size_t i = 0; i < m; ++i) {
      double d = keep[i].end - keep[i].start;
      // The fade is a quarter of the kept piece, capped at 12 ms: a 20 ms piece fades over 5 ms.
      double f = std::min(d * 0.25, 0.012);
      g += "[as" + format_uint(i) + "]atrim=start=" + fix(keep[i].start, 6) + ":end=" + fix(keep[i].end, 6) +
           ",asetpts=PTS-STARTPTS";
      if (fade_shows(f)) {
        // Only the joins are faded: the first piece gets no fade-in and the last no fade-out.
        if (i > 0) g += ",afade=t=in:st=0:d=" + fix(f, 4);
        if (i + 1 < m) g += ",afade=t=out:st=" + fix(d - f, 6) + ":d=" + fix(f, 4);
      }
      g += "[ak" + format_uint(i) + "];";
    }
  }
  // concat expects its inputs per segment, picture before sound: [vk0][ak0][vk1][ak1]...
  for (size_t i = 0; i < m; ++i) {
    if (picture) g += "[vk" + format_uint(i) + "]";
    if (sound) g += "[ak" + format_uint(i) + "]";
  }
  std::string n = format_uint(m);
  if (picture && sound) g += "concat=n=" + n + ":v=1:a=1[vcut][acut];";
  else if (picture) g += "concat=n=" + n + ":v=1:a=0[vcut];";
  else g += "concat=n=" + n + ":v=0:a=1[acut];";
  return g;
}

CaptionPixels caption_pixels(const ExportPlan& p) {
  if (p.format != OutputFormat::mp4 || !p.band) return CaptionPixels::rgba;
  const Band& b = *p.band;
  // 4:2:0 rows and columns come in pairs: a band on odd pixels is overlaid whole-frame.
  bool even = b.x % 2 == 0 && b.y % 2 == 0 && b.w % 2 == 0 && b.h % 2 == 0;
  return even ? CaptionPixels::yuva420p : CaptionPixels::rgba;
}

namespace {

// The caption overlay of an mp4 on the band's rows alone: the picture is split into the rows
// above the band, the band's rows and the rows below it; only the band's rows are blended
// (with the frosted backdrop first when asked), in 4:2:0 with the captions' own alpha, and
// the three are stacked again. A whole-frame overlay of RGBA frames would convert every
// picture to RGB and back.
std::string band_rows_chain(const ExportPlan& p, const std::string& chain) {
  const Band& b = *p.band;
  std::uint32_t end = b.y + b.h;
  bool above = b.y > 0;
  // For a 1080-row output with a band at y 900 and h 180, end is 1080, so there is no below part
  // and the split is 2: above and rows.
  bool below = p.output.height > end;
  std::string g = chain;
  std::string rows = above || below ? "[rows]" : "";
  if (above || below) {
    g += ",split=" + num(std::uint32_t(1 + above + below)) + (above ? "[above]" : "") + rows +
         (below ? "[below]" : "") + ";";
    // crop takes w:h:x:y, and the top part is the rows from 0 up to the band's y.
    if (above) g += "[above]crop=iw:" + num(b.y) + ":0:0[top];";
    if (below) g += "[below]crop=iw:" + num(p.output.height - end) + ":0:" + num(end) + "[bottom];";
    g += rows + "crop=iw:" + num(b.h) + ":0:" + num(b.y);
  }
  std::string bx = num(b.x);
  std::string captions = "[1:v]";
  if (p.glass) {
    // The opacity is clamped to [0.02, 1] and the caption alpha is multiplied by its inverse,
    // capped at 255. At opacity 0.5, for example, an alpha of 128 reaches 255 in the frost mask.
    double k = 1.0 / std::min(1.0, std::max(0.02, p.glass->opacity));
    // The blur crop uses y 0 because the rows stream already begins at the band's top.
    g += ",split[bg0][under];[under]crop=" + num(b.w) + ":" + num(b.h) + ":" + bx + ":0,gblur=sigma=" +
         fix(p.glass->sigma, 2) + "[blur];[1:v]split[ov][ovm];[ovm]alphaextract,lut=c0='min(255,val*" + fix(k, 3) +
         ")'[mask];[blur][mask]alphamerge[frost];[bg0][frost]overlay=" + bx + ":0:format=yuv420";
    captions = "[ov]";
  }
  // shortest=1 ends the picture when the caption stream ends.
  g += "[bg];[bg]" + captions + "overlay=" + bx + ":0:format=yuv420:shortest=1";
  // When the band spans the whole height, nothing needs stacking.
  if (!above && !below) return g + "[vout]";
  g += "[band];";
  std::string stack = std::string(above ? "[top]" : "") + "[band]" + (below ? "[bottom]" : "");
  return g + stack + "vstack=inputs=" + num(std::uint32_t(1 + above + below)) + ":shortest=1[vout]";
}

}  // namespace

std::optional<std::string> build_video_chain(const ExportPlan& p, bool cut_exists) {
  const auto* video = std::get_if<VideoCanvas>(&p.canvas);
  // Only a video canvas has a [vcut]; for a colour canvas the cut graph produces no picture.
  std::string chain = cut_exists && video ? "[vcut]" : "[0:v]";
  std::vector<std::string> filters;
  bool crop = video && video->crop;
  // Pixels are made square before the crop, so crop coordinates are in square pixels.
  if (video && (crop || p.square_pixels)) filters.push_back(kSquarePixels);
  if (crop) {
    const Crop& c = *video->crop;
    filters.push_back("crop=" + num(c.w) + ":" + num(c.h) + ":" + num(c.x) + ":" + num(c.y));
  }
  if (p.scale) filters.push_back("scale=" + num(p.scale->width) + ":" + num(p.scale->height) + ":flags=lanczos");
  bool rows_only = p.band && caption_pixels(p) == CaptionPixels::yuva420p;
  // The band's rows are cut out of a 4:2:0 picture, which every mp4 ends as anyway.
  if (rows_only) filters.push_back("format=yuv420p");
  if (filters.empty()) {
    chain += "null";
  } else {
    for (size_t i = 0; i < filters.size(); ++i) chain += (i ? "," : "") + filters[i];
  }

  if (!p.band) {
    // Without a band, a chain is returned only when it changes something; otherwise none, and the
    // caller maps the picture straight from input 0.
    if (p.scale || (video && (crop || cut_exists || p.square_pixels))) return chain + "[vout]";
    return std::nullopt;
  }
  const Band& b = *p.band;
  if (rows_only) return band_rows_chain(p, chain);
  std::string bx = num(b.x), by = num(b.y);
  std::string captions = "[1:v]";
  if (p.glass) {
    double k = 1.0 / std::min(1.0, std::max(0.02, p.glass->opacity));
    chain += ",split[bg0][under];[under]crop=" + num(b.w) + ":" + num(b.h) + ":" + bx + ":" + by +
             ",gblur=sigma=" + fix(p.glass->sigma, 2) +
             "[blur];[1:v]split[ov][ovm];[ovm]alphaextract,lut=c0='min(255,val*" + fix(k, 3) +
             ")'[mask];[blur][mask]alphamerge[frost];[bg0][frost]overlay=" + bx + ":" + by + ":format=auto";
    captions = "[ov]";
  }
  FormatPixels px = pixels_of(p.format);
  // The overlay blends in the format's working pixels, then converts to the final format, e.g. rgb
  // then yuva444p10le for ProRes.
  return chain + "[bg];[bg]" + captions + "overlay=" + bx + ":" + by + ":format=" + px.overlay +
         ":shortest=1,format=" + px.final_format + "[vout]";
}

std::optional<std::string> build_filter_graph(const ExportPlan& p) {
  std::string b = build_bleep_graph(p).value_or("");
  auto c = build_cut_graph(p);
  auto v = build_video_chain(p, c.has_value());
  std::optional<std::string> middle;
  if (!c) middle = v;
  else if (!v) middle = *c + "[0:v]null[vout]";
  else middle = *c + *v;
  if (!middle) {
    if (b.empty()) return std::nullopt;
    while (!b.empty() && b.back() == ';') b.pop_back();
    return b;
  }
  return b + *middle;
}

std::string graph_file_option(int ffmpeg_major) {
  return ffmpeg_major < 7 ? "-filter_complex_script" : "-/filter_complex";
}

std::optional<int> parse_ffmpeg_major(const std::string& out) {
  const std::string key = "version ";
  size_t at = out.find(key);
  if (at == std::string::npos) return std::nullopt;
  size_t p = at + key.size();
  // Skips an 'n' or 'N' only when a digit follows: "version n6.1" gives 6 and "version 7.0.1"
  // gives 7. "version N-12345" reads no digits and gives none.
  if (p < out.size() && (out[p] == 'n' || out[p] == 'N') && p + 1 < out.size() && std::isdigit((unsigned char)out[p + 1]))
    ++p;
  size_t end = p;
  while (end < out.size() && std::isdigit((unsigned char)out[end])) ++end;
  if (end == p) return std::nullopt;
  auto major = parse_int(std::string_view(out).substr(p, end - p));
  // Values above 1000 are refused as not being a version.
  if (!major || *major > 1000) return std::nullopt;
  return static_cast<int>(*major);
}

namespace {

// FFmpeg's image sequence pattern reads "%" as the start of a number field.
std::string escape_percent(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Each "%" is doubled, so "50%" becomes "50%%".
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

std::vector<std::string> encoder_args(const ExportPlan& p) {
  switch (p.format) {
    case OutputFormat::prores:
      return {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"};
    case OutputFormat::webm:
      return {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "30",
              "-row-mt", "1", "-deadline", "good", "-cpu-used", "4"};
    case OutputFormat::png:
      return {"-c:v", "png", "-pix_fmt", "rgba", "-start_number", "1"};
    default:
      // Players expect 4:2:0 H.264 whatever the source's own pixel format.
      if (p.encoder == "h264_nvenc")
        return {"-c:v", "h264_nvenc", "-preset", "p4", "-cq", "23", "-pix_fmt", "yuv420p"};
      // Any other encoder, such as libx264 or h264_qsv, takes the medium preset and CRF 23.
      return {"-c:v", p.encoder, "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p"};
  }
}

}  // namespace

std::vector<std::string> build_ffmpeg_args(const ExportPlan& p, const std::string& part_output,
                                           const std::optional<std::string>& graph_file,
                                           const std::string& graph_option) {
  // -hide_banner and -loglevel error keep FFmpeg's error output to the cause of a failure.
  std::vector<std::string> a = {"-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
  std::string fps = num(p.fps);
  if (const auto* c = std::get_if<ColourCanvas>(&p.canvas)) {
    // Generates the colour picture at the plan's rate, lasting the canvas length to three
    // decimals.
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       "color=c=0x" + c->colour + ":s=" + num(c->width) + "x" + num(c->height) + ":r=" + fps +
                           ":d=" + fix(c->length, 3)});
  } else if (const auto* t = std::get_if<TransparentCanvas>(&p.canvas)) {
    // Black at zero alpha, forced to RGBA so the transparency survives to the encoder.
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       "color=c=black@0.0:s=" + num(t->width) + "x" + num(t->height) + ":r=" + fps +
                           ":d=" + fix(t->length, 3) + ",format=rgba"});
  } else {
    a.insert(a.end(), {"-i", p.video_path});
  }
  if (p.band)
    a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt",
                       caption_pixels(p) == CaptionPixels::yuva420p ? "yuva420p" : "rgba",
                       "-s", num(p.band->w) + "x" + num(p.band->h),
                       "-framerate", fps, "-i", "pipe:0"});
  if (is_video(p) && p.audio_file) a.insert(a.end(), {"-i", *p.audio_file});
  // A colour canvas takes its sound from the separate audio file, or else from the source video
  // itself.
  if (is_colour(p)) a.insert(a.end(), {"-i", p.audio_file.value_or(p.video_path)});

  auto cut = build_cut_graph(p);
  auto bleep = build_bleep_graph(p);
  if (graph_file) a.insert(a.end(), {graph_option, *graph_file});
  // The graph's [vout] is mapped only when a graph file is passed; otherwise the picture comes
  // straight from input 0.
  bool picture_filtered = graph_file && (cut || build_video_chain(p, false));
  a.insert(a.end(), {"-map", picture_filtered ? "[vout]" : "0:v:0"});

  // This mirrors build_cut_graph's sound condition, so [acut] is mapped exactly when the graph
  // makes it.
  bool cut_sound = p.keep && !p.keep->empty() && !is_transparent(p) && plan_has_sound(p);
  bool filtered_sound = false;
  if (cut_sound) {
    // The cut sound takes precedence over [abl] because it already contains the bleeps.
    a.insert(a.end(), {"-map", "[acut]"});
    filtered_sound = true;
  } else if (bleep) {
    a.insert(a.end(), {"-map", "[abl]"});
    filtered_sound = true;
  } else if (is_transparent(p)) {
  } else if (is_colour(p) || p.audio_file) {
    // The "?" keeps a missing sound stream from being an error.
    a.insert(a.end(), {"-map", format_int(sound_input(p)) + ":a?"});
  } else if (p.has_audio) {
    a.insert(a.end(), {"-map", "0:a?"});
  }

  auto enc = encoder_args(p);
  a.insert(a.end(), enc.begin(), enc.end());
  // Progress goes to stdout as key=value lines every half second.
  a.insert(a.end(), {"-progress", "pipe:1", "-stats_period", "0.5"});
  if (is_transparent(p)) {
    a.push_back("-an");
  } else if (filtered_sound || p.audio_file || is_colour(p) || !p.copy_sound) {
    // A sound codec MP4 cannot carry is encoded rather than copied.
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
  } else {
    a.insert(a.end(), {"-c:a", "copy"});
  }
  if (p.format == OutputFormat::png)
    a.push_back(escape_percent(part_output) + "/%06d.png");
  else
    a.push_back(part_output);
  return a;
}

}  // namespace lirvane::exporting
