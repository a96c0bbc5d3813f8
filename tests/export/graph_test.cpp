// The filter graph and argument builders: golden tables, and every built graph run through
// the installed FFmpeg on generated sources.
#include <gtest/gtest.h>

#include <fstream>

#include "base/process.h"
#include "export/graph.h"
#include "export_fixtures.h"
#include "support/decimal_comma_locale.h"

namespace lirvane::exporting {
namespace {

using namespace testing;
using Args = std::vector<std::string>;

// One golden case for build_filter_graph. graph is nullopt when the plan needs no graph. The
// source fields, 320 x 180 for one second by default, are used only when the graph is run through
// ffmpeg.
struct GraphCase {
  const char* name;
  ExportPlan plan;
  std::optional<std::string> graph;
  // The generated source the graph is run on: picture size, seconds, picture, sound.
  std::uint32_t src_w = 320, src_h = 180;
  double src_seconds = 1;
};

// Takes the plan by value and returns the changed copy, so base plans stay untouched.
ExportPlan with(ExportPlan p, auto&& change) {
  change(p);
  return p;
}

// Both the source sound and the tone are brought to this format, so the pieces concat joins share
// one format.
const std::string kSoundFormat = "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo";

std::vector<GraphCase> graph_cases() {
  std::vector<GraphCase> cases;
  // The band at y 800, 280 rows high, ends on row 1080 (800 + 280), so nothing lies below it and
  // split makes two copies: 800 rows above and 280 band rows. The caption is overlaid inside the
  // cropped rows, so its y there is 0.
  cases.push_back({"a band alone is blended on its own rows, which are stacked on the rows above",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.band = band(0, 800, 1920, 280);
                          p.output = {1920, 1080};
                        }),
                   "[0:v]format=yuv420p,split=2[above][rows];[above]crop=iw:800:0:0[top];[rows]crop=iw:280:0:800[bg];"
                   "[bg][1:v]overlay=0:0:format=yuv420:shortest=1[band];[top][band]vstack=inputs=2:shortest=1[vout]",
                   1920, 1080, 0.4});
  // Rows 0 to 59 are above, 60 to 99 are the band, and 100 to 179 are below: 180 - 100 = 80 rows
  // from y 100, so split makes three copies.
  cases.push_back({"a band in the middle has rows above and below it",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.band = band(40, 60, 200, 40);
                          p.output = {320, 180};
                        }),
                   "[0:v]format=yuv420p,split=3[above][rows][below];[above]crop=iw:60:0:0[top];"
                   "[below]crop=iw:80:0:100[bottom];[rows]crop=iw:40:0:60[bg];"
                   "[bg][1:v]overlay=40:0:format=yuv420:shortest=1[band];[top][band][bottom]vstack=inputs=3:shortest=1[vout]"});
  // A band from y 0 covering all 180 rows leaves nothing above or below, so the whole frame is
  // overlaid at 20:0.
  cases.push_back({"a band of every row needs no split",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.band = band(20, 0, 200, 180);
                          p.output = {320, 180};
                        }),
                   "[0:v]format=yuv420p[bg];[bg][1:v]overlay=20:0:format=yuv420:shortest=1[vout]"});
  // With an odd y of 101 the row split is not used. The caption is overlaid on the whole frame at
  // 2:101 with format=auto, and the result is converted to yuv420p afterwards.
  cases.push_back({"a band on odd pixels is overlaid on the whole frame",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.band = band(2, 101, 100, 40);
                          p.output = {320, 180};
                        }),
                   "[0:v]null[bg];[bg][1:v]overlay=2:101:format=auto:shortest=1,format=yuv420p[vout]"});
  // Transparent canvases overlay in rgb and then convert to a format with alpha: yuva420p for
  // webm, yuva444p10le for prores, rgba for png. The keep list here produces no trim at all.
  cases.push_back({"a transparent webm ignores keep ranges",
                   with(transparent_plan(OutputFormat::webm, 1920, 1920, 4),
                        [](ExportPlan& p) {
                          p.band = band(0, 1500, 1920, 280);
                          p.keep = std::vector<TimeRange>{{0, 2}, {3, 5}};
                        }),
                   "[0:v]null[bg];[bg][1:v]overlay=0:1500:format=rgb:shortest=1,format=yuva420p[vout]"});
  cases.push_back({"prores keeps 10-bit alpha",
                   with(transparent_plan(OutputFormat::prores, 640, 360, 1),
                        [](ExportPlan& p) { p.band = band(0, 300, 640, 60); }),
                   "[0:v]null[bg];[bg][1:v]overlay=0:300:format=rgb:shortest=1,format=yuva444p10le[vout]"});
  cases.push_back({"png keeps rgba",
                   with(transparent_plan(OutputFormat::png, 640, 360, 1),
                        [](ExportPlan& p) { p.band = band(10, 20, 100, 50); }),
                   "[0:v]null[bg];[bg][1:v]overlay=10:20:format=rgb:shortest=1,format=rgba[vout]"});
  // A plan with nothing set gets no graph, and its arguments map the source directly.
  cases.push_back({"nothing asked needs no graph", video_plan(), std::nullopt});
  // A bleep over 1 to 2 s splits the sound into a pass from 0 to 1 s, a 1 s tone at 1000 Hz and
  // volume 2.83, and a pass from 2 s on, joined as [abl]. The tone fades over 0.004 s at each end,
  // with the out-fade starting at 1 - 0.004 = 0.996. The run uses a 3 s source to reach the tail.
  cases.push_back({"one bleep splits the sound around a tone",
                   with(video_plan(), [](ExportPlan& p) { p.bleeps = std::vector<TimeRange>{{1, 2}}; }),
                   "[0:a]" + kSoundFormat +
                       ",asplit=2[bs0][bs1];[bs0]atrim=start=0.000000:end=1.000000,asetpts=PTS-STARTPTS[bk0];"
                       "sine=frequency=1000:sample_rate=48000:duration=1.000000,volume=2.83," +
                       kSoundFormat +
                       ",afade=t=in:d=0.0040,afade=t=out:st=0.996000:d=0.0040[bk1];"
                       "[bs1]atrim=start=2.000000,asetpts=PTS-STARTPTS[bk2];[bk0][bk1][bk2]concat=n=3:v=0:a=1[abl]",
                   320, 180, 3});
  // Starting at 0 leaves no leading pass, so asplit=1 feeds only the tail. The out-fade starts at
  // 0.5 - 0.004 = 0.496.
  cases.push_back({"a bleep from zero opens no pass piece",
                   with(video_plan(), [](ExportPlan& p) { p.bleeps = std::vector<TimeRange>{{0, 0.5}}; }),
                   "[0:a]" + kSoundFormat +
                       ",asplit=1[bs0];sine=frequency=1000:sample_rate=48000:duration=0.500000,volume=2.83," +
                       kSoundFormat +
                       ",afade=t=in:d=0.0040,afade=t=out:st=0.496000:d=0.0040[bk0];"
                       "[bs0]atrim=start=0.500000,asetpts=PTS-STARTPTS[bk1];[bk0][bk1]concat=n=2:v=0:a=1[abl]"});
  // Only joins fade. The first piece fades out over 0.012 s from 2 - 0.012 = 1.988, and the second
  // fades in from its own 0, since setpts and asetpts restart each piece at zero. The outer ends
  // do not fade. The 5.5 s source covers the range up to 5 s.
  cases.push_back({"two keep ranges fade at their join",
                   with(video_plan(), [](ExportPlan& p) { p.keep = std::vector<TimeRange>{{0, 2}, {3, 5}}; }),
                   "[0:v]split=2[vs0][vs1];[vs0]trim=start=0.000000:end=2.000000,setpts=PTS-STARTPTS[vk0];"
                   "[vs1]trim=start=3.000000:end=5.000000,setpts=PTS-STARTPTS[vk1];[0:a]asplit=2[as0][as1];"
                   "[as0]atrim=start=0.000000:end=2.000000,asetpts=PTS-STARTPTS,afade=t=out:st=1.988000:d=0.0120[ak0];"
                   "[as1]atrim=start=3.000000:end=5.000000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.0120[ak1];"
                   "[vk0][ak0][vk1][ak1]concat=n=2:v=1:a=1[vcut][acut];[vcut]null[vout]",
                   320, 180, 5.5});
  // With one range there is no join, so there is no fade.
  cases.push_back({"a single keep range has no fades",
                   with(video_plan(), [](ExportPlan& p) { p.keep = std::vector<TimeRange>{{0.25, 0.75}}; }),
                   "[0:v]split=1[vs0];[vs0]trim=start=0.250000:end=0.750000,setpts=PTS-STARTPTS[vk0];"
                   "[0:a]asplit=1[as0];[as0]atrim=start=0.250000:end=0.750000,asetpts=PTS-STARTPTS[ak0];"
                   "[vk0][ak0]concat=n=1:v=1:a=1[vcut][acut];[vcut]null[vout]"});
  // The first piece lasts 0.00016 s, so its out-fade would start at 0.00016 - 0.012, below zero,
  // and it is left out. The second piece still fades in.
  cases.push_back({"a join fade too short to write is left out",
                   with(video_plan(), [](ExportPlan& p) { p.keep = std::vector<TimeRange>{{0, 0.00016}, {0.5, 1}}; }),
                   "[0:v]split=2[vs0][vs1];[vs0]trim=start=0.000000:end=0.000160,setpts=PTS-STARTPTS[vk0];"
                   "[vs1]trim=start=0.500000:end=1.000000,setpts=PTS-STARTPTS[vk1];[0:a]asplit=2[as0][as1];"
                   "[as0]atrim=start=0.000000:end=0.000160,asetpts=PTS-STARTPTS[ak0];"
                   "[as1]atrim=start=0.500000:end=1.000000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.0120[ak1];"
                   "[vk0][ak0][vk1][ak1]concat=n=2:v=1:a=1[vcut][acut];[vcut]null[vout]"});
  // Bleeps use source times and are applied first. [abl] then replaces [0:a] as the sound the cut
  // splits, so the bleep at 0.5 to 0.6 s lands inside the first kept range.
  cases.push_back({"bleeps feed the cut",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.keep = std::vector<TimeRange>{{0, 1}, {1.5, 2}};
                          p.bleeps = std::vector<TimeRange>{{0.5, 0.6}};
                        }),
                   "[0:a]" + kSoundFormat +
                       ",asplit=2[bs0][bs1];[bs0]atrim=start=0.000000:end=0.500000,asetpts=PTS-STARTPTS[bk0];"
                       "sine=frequency=1000:sample_rate=48000:duration=0.100000,volume=2.83," +
                       kSoundFormat +
                       ",afade=t=in:d=0.0040,afade=t=out:st=0.096000:d=0.0040[bk1];"
                       "[bs1]atrim=start=0.600000,asetpts=PTS-STARTPTS[bk2];[bk0][bk1][bk2]concat=n=3:v=0:a=1[abl];"
                       "[0:v]split=2[vs0][vs1];[vs0]trim=start=0.000000:end=1.000000,setpts=PTS-STARTPTS[vk0];"
                       "[vs1]trim=start=1.500000:end=2.000000,setpts=PTS-STARTPTS[vk1];[abl]asplit=2[as0][as1];"
                       "[as0]atrim=start=0.000000:end=1.000000,asetpts=PTS-STARTPTS,afade=t=out:st=0.988000:d=0.0120[ak0];"
                       "[as1]atrim=start=1.500000:end=2.000000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.0120[ak1];"
                       "[vk0][ak0][vk1][ak1]concat=n=2:v=1:a=1[vcut][acut];[vcut]null[vout]",
                   320, 180, 2.5});
  // With has_audio false there are no sound chains, concat takes a=0, and the bleeps are dropped.
  cases.push_back({"a silent source cuts its picture only and takes no bleeps",
                   with(video_plan(false),
                        [](ExportPlan& p) {
                          p.keep = std::vector<TimeRange>{{0, 0.5}, {1, 1.5}};
                          p.bleeps = std::vector<TimeRange>{{0.2, 0.3}};
                        }),
                   "[0:v]split=2[vs0][vs1];[vs0]trim=start=0.000000:end=0.500000,setpts=PTS-STARTPTS[vk0];"
                   "[vs1]trim=start=1.000000:end=1.500000,setpts=PTS-STARTPTS[vk1];"
                   "[vk0][vk1]concat=n=2:v=1:a=0[vcut];[vcut]null[vout]",
                   320, 180, 2});
  // The picture chain squares pixels, crops 1080 x 1920 at x 420, and scales to 720 x 1280 with
  // lanczos. Then the band takes rows 900 to 1019, leaving 1280 - 1020 = 260 rows below. For the
  // glass, the area under the band is blurred with sigma 24 and masked by the caption alpha,
  // scaled by 1 / 0.6 = 1.667 and capped at 255. The pixel squaring appears even though
  // square_pixels is unset.
  cases.push_back({"reframe, scale and frosted backdrop",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.canvas = VideoCanvas{crop(420, 0, 1080, 1920)};
                          p.scale = FrameSize{720, 1280};
                          p.output = {720, 1280};
                          p.band = band(40, 900, 640, 120);
                          p.glass = Glass{24, 0.6};
                        }),
                   "[0:v]scale='trunc(iw*sar/2)*2':ih,setsar=1,crop=1080:1920:420:0,scale=720:1280:flags=lanczos,"
                   "format=yuv420p,split=3[above][rows][below];[above]crop=iw:900:0:0[top];"
                   "[below]crop=iw:260:0:1020[bottom];[rows]crop=iw:120:0:900,"
                   "split[bg0][under];[under]crop=640:120:40:0,gblur=sigma=24.00[blur];[1:v]split[ov][ovm];"
                   "[ovm]alphaextract,lut=c0='min(255,val*1.667)'[mask];[blur][mask]alphamerge[frost];"
                   "[bg0][frost]overlay=40:0:format=yuv420[bg];[bg][ov]overlay=40:0:format=yuv420:shortest=1[band];"
                   "[top][band][bottom]vstack=inputs=3:shortest=1[vout]",
                   1920, 1920, 0.4});
  // 1 / 0.01 would be 100, so the factor is capped at 50.
  cases.push_back({"a faint backdrop is boosted at most fifty times",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.band = band(0, 100, 320, 80);
                          p.glass = Glass{2.5, 0.01};
                        }),
                   "[0:v]format=yuv420p,split=2[above][rows];[above]crop=iw:100:0:0[top];[rows]crop=iw:80:0:100,"
                   "split[bg0][under];[under]crop=320:80:0:0,gblur=sigma=2.50[blur];[1:v]split[ov][ovm];"
                   "[ovm]alphaextract,lut=c0='min(255,val*50.000)'[mask];[blur][mask]alphamerge[frost];"
                   "[bg0][frost]overlay=0:0:format=yuv420[bg];[bg][ov]overlay=0:0:format=yuv420:shortest=1[band];"
                   "[top][band]vstack=inputs=2:shortest=1[vout]"});
  // An opacity of 4 is taken as 1, so the factor is 1 / 1 = 1.000.
  cases.push_back({"an opacity above one is taken as one",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.band = band(0, 100, 320, 80);
                          p.glass = Glass{3, 4};
                        }),
                   "[0:v]format=yuv420p,split=2[above][rows];[above]crop=iw:100:0:0[top];[rows]crop=iw:80:0:100,"
                   "split[bg0][under];[under]crop=320:80:0:0,gblur=sigma=3.00[blur];[1:v]split[ov][ovm];"
                   "[ovm]alphaextract,lut=c0='min(255,val*1.000)'[mask];[blur][mask]alphamerge[frost];"
                   "[bg0][frost]overlay=0:0:format=yuv420[bg];[bg][ov]overlay=0:0:format=yuv420:shortest=1[band];"
                   "[top][band]vstack=inputs=2:shortest=1[vout]"});
  // trunc(iw*sar/2)*2 keeps the new width even. For example, 720 with sar 16/15 becomes 768.
  cases.push_back({"non-square pixels are made square before the captions",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.band = band(0, 100, 320, 80);
                          p.square_pixels = true;
                        }),
                   "[0:v]scale='trunc(iw*sar/2)*2':ih,setsar=1,format=yuv420p,split=2[above][rows];"
                   "[above]crop=iw:100:0:0[top];[rows]crop=iw:80:0:100[bg];"
                   "[bg][1:v]overlay=0:0:format=yuv420:shortest=1[band];[top][band]vstack=inputs=2:shortest=1[vout]"});
  // A scale alone gives a single chain with no format conversion.
  cases.push_back({"scaling alone needs a picture chain",
                   with(video_plan(), [](ExportPlan& p) { p.scale = FrameSize{160, 90}; }),
                   "[0:v]scale=160:90:flags=lanczos[vout]"});
  // Input 0 is the colour picture, 1 the caption frames and 2 the sound file, so the cut splits
  // [2:a]. Only the sound is trimmed, not the picture, and without bleeps it is not reformatted.
  cases.push_back({"a colour picture with cut sound and a band",
                   with(colour_plan(320, 180, 1),
                        [](ExportPlan& p) {
                          p.keep = std::vector<TimeRange>{{0, 0.5}, {1, 1.5}};
                          p.band = band(0, 100, 320, 80);
                        }),
                   "[2:a]asplit=2[as0][as1];[as0]atrim=start=0.000000:end=0.500000,asetpts=PTS-STARTPTS,"
                   "afade=t=out:st=0.488000:d=0.0120[ak0];[as1]atrim=start=1.000000:end=1.500000,asetpts=PTS-STARTPTS,"
                   "afade=t=in:st=0:d=0.0120[ak1];[ak0][ak1]concat=n=2:v=0:a=1[acut];"
                   "[0:v]format=yuv420p,split=2[above][rows];[above]crop=iw:100:0:0[top];[rows]crop=iw:80:0:100[bg];"
                   "[bg][1:v]overlay=0:0:format=yuv420:shortest=1[band];[top][band]vstack=inputs=2:shortest=1[vout]",
                   320, 180, 2});
  // With no band there is no caption input, so the sound is input 1.
  cases.push_back({"a colour picture with cut sound and no band passes its picture",
                   with(colour_plan(320, 180, 1), [](ExportPlan& p) { p.keep = std::vector<TimeRange>{{0, 1}}; }),
                   "[1:a]asplit=1[as0];[as0]atrim=start=0.000000:end=1.000000,asetpts=PTS-STARTPTS[ak0];"
                   "[ak0]concat=n=1:v=0:a=1[acut];[0:v]null[vout]",
                   320, 180, 2});
  // The cleaned sound file is input 2, after the caption frames, so the bleeps read [2:a].
  cases.push_back({"cleaned sound with a band is the third input",
                   with(video_plan(),
                        [](ExportPlan& p) {
                          p.audio_file = "/tmp/clean.flac";
                          p.band = band(0, 100, 320, 80);
                          p.bleeps = std::vector<TimeRange>{{0.2, 0.4}};
                        }),
                   "[2:a]" + kSoundFormat +
                       ",asplit=2[bs0][bs1];[bs0]atrim=start=0.000000:end=0.200000,asetpts=PTS-STARTPTS[bk0];"
                       "sine=frequency=1000:sample_rate=48000:duration=0.200000,volume=2.83," +
                       kSoundFormat +
                       ",afade=t=in:d=0.0040,afade=t=out:st=0.196000:d=0.0040[bk1];"
                       "[bs1]atrim=start=0.400000,asetpts=PTS-STARTPTS[bk2];[bk0][bk1][bk2]concat=n=3:v=0:a=1[abl];"
                       "[0:v]format=yuv420p,split=2[above][rows];[above]crop=iw:100:0:0[top];[rows]crop=iw:80:0:100[bg];"
                       "[bg][1:v]overlay=0:0:format=yuv420:shortest=1[band];[top][band]vstack=inputs=2:shortest=1[vout]"});
  return cases;
}

// The comparison covers the optional as a whole, so a nullopt case fails if a graph is built.
TEST(ExportGraph, GoldenGraphs) {
  for (const GraphCase& c : graph_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_filter_graph(c.plan), c.graph);
  }
}

// Every case is built again under a locale whose decimal separator is a comma, and must equal the
// first build. Every number must therefore still print with a point, as in 0.000000 or 29.97.
TEST(ExportGraph, SameGraphAndArgumentsUnderDecimalCommaLocale) {
  auto build_all = [] {
    std::vector<std::pair<std::optional<std::string>, Args>> out;
    for (const GraphCase& c : graph_cases())
      out.emplace_back(build_filter_graph(c.plan), build_ffmpeg_args(c.plan, "/o/c.part.mp4", "/o/g.ffgraph"));
    return out;
  };
  auto plain = build_all();
  LIRVANE_WITH_DECIMAL_COMMA_LOCALE(locale);
  EXPECT_EQ(build_all(), plain);
}

int ffmpeg_major() {
  // Asked once per test process and cached. Falls back to 7 when ffmpeg cannot run or its version
  // line has no number.
  static int major = [] {
    auto r = run_collect("ffmpeg", {"-version"});
    return r ? parse_ffmpeg_major(r->out).value_or(7) : 7;
  }();
  return major;
}

// Replaces the plan's inputs by generated sources and its output by the null muxer.
Args runnable(const ExportPlan& plan, const Args& args, const GraphCase& c) {
  Args out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool last = i + 1 == args.size();
    // The last argument, the output path, becomes the null muxer.
    if (last) {
      out.insert(out.end(), {"-f", "null", "-"});
    } else if (a == "-i" && args[i + 1] == plan.video_path) {
      // A colour plan's video_path is its sound file, so its generated source has sound but no
      // picture.
      bool colour = std::holds_alternative<ColourCanvas>(plan.canvas);
      out.insert(out.end(), {"-f", "lavfi", "-i", lavfi_source(c.src_w, c.src_h, c.src_seconds, !colour, plan.has_audio)});
      ++i;
    } else if (a == "-i" && plan.audio_file && args[i + 1] == *plan.audio_file) {
      // The cleaned sound file becomes a generated tone of the same length.
      out.insert(out.end(), {"-f", "lavfi", "-i", lavfi_source(0, 0, c.src_seconds, false, true)});
      ++i;
    } else if (a == "-f" && args[i + 1] == "rawvideo") {
      // The caption frames: a half-transparent picture of the band's size, in the plan's layout.
      std::string size = std::to_string(plan.band->w) + "x" + std::to_string(plan.band->h);
      // The caption input is ten arguments: -f rawvideo -pix_fmt FMT -s WxH -framerate F -i
      // pipe:0. So args[i + 3] is its pixel format, and i += 9 plus the loop's step moves past
      // pipe:0. plan.band must be set whenever this input appears.
      out.insert(out.end(),
                 {"-f", "lavfi", "-i", "color=c=white@0.5:s=" + size + ":r=10:d=0.5,format=" + args[i + 3]});
      i += 9;
    } else {
      out.push_back(a);
    }
  }
  return out;
}

TEST(ExportGraph, EveryGraphRunsInFfmpeg) {
  // The process id in the folder name keeps concurrent test runs apart.
  auto dir = std::filesystem::temp_directory_path() / ("export-graph-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (GraphCase c : graph_cases()) {
    if (!c.graph) continue;
    SCOPED_TRACE(c.name);
    // Short generated pictures: shrink the canvas's own length, which the graph does not hold.
    if (auto* t = std::get_if<TransparentCanvas>(&c.plan.canvas)) t->length = 0.4;
    c.plan.fps = 10;
    auto graph_file = dir / "graph.ffgraph";
    std::ofstream(graph_file) << *build_filter_graph(c.plan);
    // The graph option is picked from the installed ffmpeg's major version, so the file is read
    // either way.
    Args args = runnable(c.plan, build_ffmpeg_args(c.plan, (dir / "out.mp4").string(), graph_file.string(),
                                                   graph_file_option(ffmpeg_major())),
                         c);
    auto r = run_collect("ffmpeg", args);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->success()) << describe(r->status) << "\n" << r->err;
  }
  std::filesystem::remove_all(dir);
}

// "5.1.9-0+deb12u1" gives 5 and "n7.1" gives 7 despite the leading n. "N-112345-…" and unrelated
// text give nullopt. Major 5 reads the graph with -filter_complex_script; 7 and 8 use
// -/filter_complex.
TEST(ExportGraph, FfmpegVersionPicksTheGraphOption) {
  struct Case {
    const char* first_line;
    std::optional<int> major;
  } cases[] = {
      {"ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers", 5},
      {"ffmpeg version n7.1 Copyright", 7},
      {"ffmpeg version 6.0 Copyright", 6},
      {"ffmpeg version N-112345-gabcdef Copyright", std::nullopt},
      {"something else", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ffmpeg_major(c.first_line), c.major) << c.first_line;
  EXPECT_EQ(graph_file_option(5), "-filter_complex_script");
  EXPECT_EQ(graph_file_option(7), "-/filter_complex");
  EXPECT_EQ(graph_file_option(8), "-/filter_complex");
}

// ---- arguments ----

const Args kHead = {"-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
// Progress goes to stdout every 0.5 s. It sits after the video codec options and before the sound
// options and the output path.
const Args kProgress = {"-progress", "pipe:1", "-stats_period", "0.5"};

// Joins argument lists in order.
Args join(std::initializer_list<Args> parts) {
  Args out;
  for (const Args& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// part is the output path passed to build_ffmpeg_args. graph_file is nullopt when the plan has no
// graph.
struct ArgsCase {
  const char* name;
  ExportPlan plan;
  std::string part;
  std::optional<std::string> graph_file;
  Args expected;
};

std::vector<ArgsCase> args_cases() {
  // The band at y 800 is 1920 x 280. In band_input the caption frames arrive on pipe:0 at that
  // size and at the plan's 30 fps.
  ExportPlan banded = with(video_plan(), [](ExportPlan& p) { p.band = band(0, 800, 1920, 280); });
  // an mp4 takes its caption frames as 4:2:0 with alpha, the transparent formats as RGBA
  Args band_input = {"-f", "rawvideo", "-pix_fmt", "yuva420p", "-s", "1920x280", "-framerate", "30", "-i", "pipe:0"};
  Args rgba_input = {"-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1920x280", "-framerate", "30", "-i", "pipe:0"};
  Args x264 = {"-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p"};
  Args aac = {"-c:a", "aac", "-b:a", "192k"};
  std::vector<ArgsCase> cases;
  // The sound passes unfiltered, so it is copied. "0:a?" is an optional map, so a source without
  // sound does not fail. With no option given, the graph file follows -/filter_complex.
  cases.push_back({"a band over the source copies its sound", banded, "/o/clip.part-1.mp4", "/o/clip.part-1.ffgraph",
                   join({kHead, {"-i", "/media/clip.mp4"}, band_input,
                         {"-/filter_complex", "/o/clip.part-1.ffgraph", "-map", "[vout]", "-map", "0:a?"}, x264,
                         kProgress, {"-c:a", "copy", "/o/clip.part-1.mp4"}})});
  // NVENC uses -preset p4 -cq 23 in place of x264's -preset medium -crf 23.
  cases.push_back({"the NVIDIA encoder takes its own quality settings",
                   with(banded, [](ExportPlan& p) { p.encoder = "h264_nvenc"; }), "/o/c.mp4", "/o/g",
                   join({kHead, {"-i", "/media/clip.mp4"}, band_input,
                         {"-/filter_complex", "/o/g", "-map", "[vout]", "-map", "0:a?"},
                         {"-c:v", "h264_nvenc", "-preset", "p4", "-cq", "23", "-pix_fmt", "yuv420p"}, kProgress,
                         {"-c:a", "copy", "/o/c.mp4"}})});
  // The cleaned sound is input 2, after the caption frames, and is encoded to AAC instead of
  // copied.
  cases.push_back({"cleaned sound comes after the caption frames",
                   with(banded, [](ExportPlan& p) { p.audio_file = "/tmp/clean.flac"; }), "/o/c.mp4", "/o/g",
                   join({kHead, {"-i", "/media/clip.mp4"}, band_input, {"-i", "/tmp/clean.flac"},
                         {"-/filter_complex", "/o/g", "-map", "[vout]", "-map", "2:a?"}, x264, kProgress, aac,
                         {"/o/c.mp4"}})});
  // With no graph, only the first video stream, 0:v:0, is mapped.
  cases.push_back({"a plain export maps the source unfiltered", video_plan(), "/o/c.mp4", std::nullopt,
                   join({kHead, {"-i", "/media/clip.mp4", "-map", "0:v:0", "-map", "0:a?"}, x264, kProgress,
                         {"-c:a", "copy", "/o/c.mp4"}})});
  cases.push_back({"a sound codec MP4 cannot hold is encoded",
                   with(video_plan(), [](ExportPlan& p) { p.copy_sound = false; }), "/o/c.mp4", std::nullopt,
                   join({kHead, {"-i", "/media/clip.mp4", "-map", "0:v:0", "-map", "0:a?"}, x264, kProgress, aac,
                         {"/o/c.mp4"}})});
  // The graph carries only sound, so the picture is still mapped straight from the source.
  cases.push_back({"bleeps alone map the bleeped sound",
                   with(video_plan(), [](ExportPlan& p) { p.bleeps = std::vector<TimeRange>{{1, 2}}; }), "/o/c.mp4",
                   "/o/g",
                   join({kHead, {"-i", "/media/clip.mp4", "-/filter_complex", "/o/g", "-map", "0:v:0", "-map", "[abl]"},
                         x264, kProgress, aac, {"/o/c.mp4"}})});
  cases.push_back({"cuts map the cut picture and sound",
                   with(video_plan(), [](ExportPlan& p) { p.keep = std::vector<TimeRange>{{0, 1}, {2, 3}}; }),
                   "/o/c.mp4", "/o/g",
                   join({kHead, {"-i", "/media/clip.mp4", "-/filter_complex", "/o/g", "-map", "[vout]", "-map", "[acut]"},
                         x264, kProgress, aac, {"/o/c.mp4"}})});
  // Transparent plans start from a fully transparent black lavfi picture at the canvas size, rate
  // and length, with d printed to three decimals (12.500). They write with -an even though
  // has_audio is true.
  cases.push_back({"prores draws on a transparent picture without sound",
                   with(transparent_plan(OutputFormat::prores, 1920, 1080, 12.5),
                        [](ExportPlan& p) { p.band = band(0, 800, 1920, 280); }),
                   "/o/c.part-1.mov", "/o/g",
                   join({kHead, {"-f", "lavfi", "-i", "color=c=black@0.0:s=1920x1080:r=30:d=12.500,format=rgba"},
                         rgba_input, {"-/filter_complex", "/o/g", "-map", "[vout]"},
                         {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}, kProgress,
                         {"-an", "/o/c.part-1.mov"}})});
  cases.push_back({"webm is VP9 with alpha",
                   with(transparent_plan(OutputFormat::webm, 1920, 1080, 2),
                        [](ExportPlan& p) { p.band = band(0, 800, 1920, 280); }),
                   "/o/c.webm", "/o/g",
                   join({kHead, {"-f", "lavfi", "-i", "color=c=black@0.0:s=1920x1080:r=30:d=2.000,format=rgba"},
                         rgba_input, {"-/filter_complex", "/o/g", "-map", "[vout]"},
                         {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "30", "-row-mt", "1",
                          "-deadline", "good", "-cpu-used", "4"},
                         kProgress, {"-an", "/o/c.webm"}})});
  // The folder's % is doubled in the output pattern. Images are named %06d.png inside the folder,
  // numbered from 1.
  cases.push_back({"png writes numbered images into the partial folder, percent signs escaped",
                   with(transparent_plan(OutputFormat::png, 1920, 1080, 2),
                        [](ExportPlan& p) { p.band = band(0, 800, 1920, 280); }),
                   "/o/100%_png.part-1", "/o/g",
                   join({kHead, {"-f", "lavfi", "-i", "color=c=black@0.0:s=1920x1080:r=30:d=2.000,format=rgba"},
                         rgba_input, {"-/filter_complex", "/o/g", "-map", "[vout]"},
                         {"-c:v", "png", "-pix_fmt", "rgba", "-start_number", "1"}, kProgress,
                         {"-an", "/o/100%%_png.part-1/%06d.png"}})});
  // The colour "000000" becomes c=0x000000. 29.97 is printed unchanged both as the colour rate and
  // as the caption frame rate.
  cases.push_back({"an audio-only source is drawn on colour with its sound as the third input",
                   with(colour_plan(1080, 1920, 60),
                        [](ExportPlan& p) {
                          p.band = band(0, 1500, 1080, 300);
                          p.fps = 29.97;
                        }),
                   "/o/c.mp4", "/o/g",
                   join({kHead, {"-f", "lavfi", "-i", "color=c=0x000000:s=1080x1920:r=29.97:d=60.000"},
                         {"-f", "rawvideo", "-pix_fmt", "yuva420p", "-s", "1080x300", "-framerate", "29.97", "-i", "pipe:0"},
                         {"-i", "/media/talk.m4a", "-/filter_complex", "/o/g", "-map", "[vout]", "-map", "2:a?"}, x264,
                         kProgress, aac, {"/o/c.mp4"}})});
  // Only the picture is mapped, yet -c:a copy is still written.
  cases.push_back({"a silent source maps no sound and still copies",
                   video_plan(false), "/o/c.mp4", std::nullopt,
                   join({kHead, {"-i", "/media/clip.mp4", "-map", "0:v:0"}, x264, kProgress,
                         {"-c:a", "copy", "/o/c.mp4"}})});
  return cases;
}

TEST(ExportArgs, GoldenArgumentLists) {
  for (const ArgsCase& c : args_cases()) {
    SCOPED_TRACE(c.name);
    // This is the three-argument call, so every golden list shows the default -/filter_complex.
    EXPECT_EQ(build_ffmpeg_args(c.plan, c.part, c.graph_file), c.expected);
  }
}

TEST(ExportArgs, OlderFfmpegReadsTheGraphFromAScriptOption) {
  ExportPlan p = with(video_plan(), [](ExportPlan& p) { p.band = band(0, 0, 16, 16); });
  Args a = build_ffmpeg_args(p, "/o/c.mp4", "/o/g", graph_file_option(5));
  auto at = std::find(a.begin(), a.end(), "/o/g");
  ASSERT_NE(at, a.end());
  // For major 5, the script option sits directly before the graph path.
  EXPECT_EQ(*(at - 1), "-filter_complex_script");
}

}  // namespace
}  // namespace lirvane::exporting
