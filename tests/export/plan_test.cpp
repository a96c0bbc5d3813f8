// The rules of an export start, in their order, with an injected source probe.
#include <gtest/gtest.h>

#include <functional>

#include "export/plan.h"
#include "export_fixtures.h"

namespace lirvane::exporting {
namespace {

using namespace testing;

// A 1920 x 1080, 10 second source with AAC sound; each case edits its own copy, so 1920 and 10 in
// the cases below refer to these values.
SourceMedia hd_source() {
  SourceMedia s;
  s.info.path = "/m/clip.mp4";
  s.info.width = 1920;
  s.info.height = 1080;
  s.info.duration = 10;
  s.info.has_audio = true;
  s.audio_codec = "aac";
  return s;
}

// Only the paths and 30 fps are set and every other field keeps its default, so any rule a case
// meets comes from that case's own edits.
ExportRequest base_request() {
  ExportRequest r;
  r.video_path = "/m/clip.mp4";
  r.output_path = "/o/clip.mp4";
  r.fps = 30;
  return r;
}

// The source probe returns s whatever path it is asked for, and it counts its calls when
// probes_run is given. The encoder probe always answers libx264, which the table checks on every
// accepted plan.
Result<ExportPlan> plan_with(const ExportRequest& r, const SourceMedia& s, int* probes_run = nullptr) {
  PlanProbes probes;
  probes.source = [&](const std::string&) -> Result<SourceMedia> {
    if (probes_run) ++*probes_run;
    return s;
  };
  probes.encoder = [] { return std::string("libx264"); };
  return plan_export(r, probes);
}

// A case with error set must be refused with exactly that text; otherwise the plan must be
// accepted, and check, when given, inspects it.
struct Case {
  const char* name;
  std::function<void(ExportRequest&, SourceMedia&)> set;
  std::optional<std::string> error;                  // the refusal, or none
  std::function<void(const ExportPlan&)> check = {};  // what the accepted plan holds
};

// Builds the vector type that plan fields are compared with; ranges({}) gives an empty list, used
// to show that an empty keep list means no cuts.
std::vector<TimeRange> ranges(std::initializer_list<TimeRange> r) { return r; }

void sized(ExportRequest& r, std::uint32_t w, std::uint32_t h) {
  r.out_width = w;
  r.out_height = h;
}

// Refusal texts shared by several cases below, compared word for word.
const char* kCuts = "The cuts do not fit the video. Remove them and cut again.";
const char* kReframe = "The reframed area does not fit inside the video.";
const char* kBand = "The caption band is outside the frame.";
const char* kNeedsSize = "This export needs a frame size.";

// Each case edits the request and source, and its numbers sit at a rule's edge. A keep range
// starting 0.0000005 s before zero is accepted and kept as given, so the length is 2 + 0.0000005;
// 0.00001 s before zero is refused. On the 10 s source an end of 10.5 passes and 10.6 fails, and
// an overlap of 0.0000005 s passes.
std::vector<Case> cases() {
  return {
      {"240 fps is accepted", [](auto& r, auto&) { r.fps = 240; }, std::nullopt,
       [](const ExportPlan& p) { EXPECT_EQ(p.fps, 240); }},
      {"240.5 fps is refused", [](auto& r, auto&) { r.fps = 240.5; }, "Cannot export at 240.5 fps."},
      {"0 fps is refused", [](auto& r, auto&) { r.fps = 0; }, "Cannot export at 0 fps."},
      {"-30 fps is refused", [](auto& r, auto&) { r.fps = -30; }, "Cannot export at -30 fps."},
      {"a keep range a hair before zero is accepted",
       [](auto& r, auto&) { r.keep = ranges({{-0.0000005, 2}}); }, std::nullopt,
       [](const ExportPlan& p) { EXPECT_DOUBLE_EQ(p.length, 2.0000005); }},
      {"a keep range clearly before zero is refused", [](auto& r, auto&) { r.keep = ranges({{-0.00001, 2}}); }, kCuts},
      {"a keep range overlapping its predecessor by a hair is accepted",
       [](auto& r, auto&) { r.keep = ranges({{0, 2}, {1.9999995, 3}}); }, std::nullopt},
      {"keep ranges out of order are refused", [](auto& r, auto&) { r.keep = ranges({{3, 4}, {0, 1}}); }, kCuts},
      {"an empty keep range is refused", [](auto& r, auto&) { r.keep = ranges({{3, 3}}); }, kCuts},
      {"a keep range ending half a second past the end is accepted",
       [](auto& r, auto&) { r.keep = ranges({{9, 10.5}}); }, std::nullopt,
       [](const ExportPlan& p) { EXPECT_EQ(p.keep, ranges({{9, 10.5}})); }},
      {"a keep range ending 0.6 s past the end is refused", [](auto& r, auto&) { r.keep = ranges({{9, 10.6}}); },
       kCuts},
      {"an empty keep list exports the whole source", [](auto& r, auto&) { r.keep = ranges({}); }, std::nullopt,
       [](const ExportPlan& p) {
         // An empty keep list leaves no keep ranges at all, and the length is the source's full 10
         // seconds.
         EXPECT_FALSE(p.keep);
         EXPECT_EQ(p.length, 10);
       }},
      {"bleeps are normalised",
       [](auto& r, auto&) { r.bleeps = ranges({{5, 6}, {1, 2}, {1.5, 3}, {9, 9.005}}); }, std::nullopt,
       [](const ExportPlan& p) { EXPECT_EQ(p.bleeps, ranges({{1, 3}, {5, 6}})); }},
      {"bleeps that vanish count as none", [](auto& r, auto&) { r.bleeps = ranges({{20, 30}}); }, std::nullopt,
       [](const ExportPlan& p) { EXPECT_FALSE(p.bleeps); }},
      {"an empty cleaned sound is the source's own sound", [](auto& r, auto&) { r.audio_file = ""; }, std::nullopt,
       [](const ExportPlan& p) { EXPECT_FALSE(p.audio_file); }},
      {"an audio-only source is drawn on the background colour",
       [](auto& r, auto& s) {
         // An audio-only source is refused without a frame size, so this case sets one.
         s.info.audio_only = true;
         sized(r, 1080, 1920);
         // The doubled hash is accepted, and the plan's colour holds the six hex digits alone.
         r.background = "##ff8800";
       },
       std::nullopt,
       [](const ExportPlan& p) {
         // get_if gives null when the canvas holds another kind, and the assert stops the case
         // before c is used; the canvas length is the source's 10 seconds.
         auto* c = std::get_if<ColourCanvas>(&p.canvas);
         ASSERT_TRUE(c);
         EXPECT_EQ(c->colour, "ff8800");
         EXPECT_EQ(c->width, 1080u);
         EXPECT_EQ(c->length, 10);
       }},
      {"a three-digit colour is refused",
       [](auto& r, auto& s) {
         s.info.audio_only = true;
         sized(r, 1080, 1920);
         // Only six hex digits pass: the three-digit shorthand here and the colour name below are
         // refused with the text quoted back.
         r.background = "#fff";
       },
       "\"#fff\" is not a colour ffmpeg can draw."},
      {"a colour name is refused",
       [](auto& r, auto& s) {
         s.info.audio_only = true;
         sized(r, 1080, 1920);
         r.background = "orange";
       },
       "\"orange\" is not a colour ffmpeg can draw."},
      {"an audio-only source needs a frame size", [](auto&, auto& s) { s.info.audio_only = true; }, kNeedsSize},
      {"prores without a band has nothing to export",
       [](auto& r, auto&) {
         // With prores and no band there are no captions to draw, and this is refused even though
         // a size is set.
         r.format = OutputFormat::prores;
         sized(r, 1920, 1080);
       },
       "There are no captions to export."},
      {"prores with a band needs a frame size",
       [](auto& r, auto&) {
         r.format = OutputFormat::prores;
         // With a band, prores passes that check but still needs an output size.
         r.band = band(0, 0, 100, 100);
       },
       kNeedsSize},
      {"a transparent render is drawn on a transparent picture",
       [](auto& r, auto&) {
         r.format = OutputFormat::webm;
         sized(r, 1280, 720);
         r.band = band(0, 600, 1280, 120);
         // The glass set here is dropped for webm, as the message in the check says.
         r.glass = Glass{10, 0.5};
       },
       std::nullopt,
       [](const ExportPlan& p) {
         auto* t = std::get_if<TransparentCanvas>(&p.canvas);
         ASSERT_TRUE(t);
         EXPECT_EQ(t->width, 1280u);
         EXPECT_FALSE(p.glass) << "the backdrop belongs to mp4 only";
       }},
      {"a crop without a frame size is refused", [](auto& r, auto&) { r.crop = crop(0, 0, 608, 1080); }, kNeedsSize},
      {"a crop the size of the output is not scaled",
       [](auto& r, auto&) {
         // The crop spans 656 to 1264 across the 1920-wide source and is 608 x 1080, the same as
         // the output, so no scale step is added.
         r.crop = crop(656, 0, 608, 1080);
         sized(r, 608, 1080);
       },
       std::nullopt,
       [](const ExportPlan& p) {
         EXPECT_FALSE(p.scale);
         EXPECT_TRUE(std::get<VideoCanvas>(p.canvas).crop);
       }},
      {"a crop is scaled to the output size",
       [](auto& r, auto&) {
         r.crop = crop(656, 0, 608, 1080);
         // Half the crop in each direction, 304 x 540, adds a scale to that size.
         sized(r, 304, 540);
       },
       std::nullopt,
       [](const ExportPlan& p) {
         ASSERT_TRUE(p.scale);
         EXPECT_EQ(p.scale->width, 304u);
       }},
      {"a crop 15 pixels wide is refused",
       [](auto& r, auto&) {
         // Both 15 and 101 are odd widths, and both are refused with the reframe message.
         r.crop = crop(0, 0, 15, 100);
         sized(r, 16, 100);
       },
       kReframe},
      {"an odd crop width is refused",
       [](auto& r, auto&) {
         r.crop = crop(0, 0, 101, 100);
         sized(r, 100, 100);
       },
       kReframe},
      {"a crop past the source's edge is refused",
       [](auto& r, auto&) {
         // 1800 + 122 = 1922, two pixels past the 1920-wide source.
         r.crop = crop(1800, 0, 122, 100);
         sized(r, 122, 100);
       },
       kReframe},
      {"a band of width zero is refused", [](auto& r, auto&) { r.band = band(0, 0, 0, 10); }, kBand},
      {"a band one pixel past the right edge is refused", [](auto& r, auto&) { r.band = band(1, 0, 1920, 10); },
       kBand},
      {"a band filling the frame is accepted", [](auto& r, auto&) { r.band = band(0, 0, 1920, 1080); }, std::nullopt,
       [](const ExportPlan& p) { EXPECT_TRUE(p.band); }},
      {"a transparent backdrop is left out",
       [](auto& r, auto&) {
         r.band = band(0, 0, 100, 100);
         // With its second field 0 the glass is left out of the plan.
         r.glass = Glass{10, 0};
       },
       std::nullopt, [](const ExportPlan& p) { EXPECT_FALSE(p.glass); }},
      {"an output size that differs from the source scales it", [](auto& r, auto&) { sized(r, 1280, 720); },
       std::nullopt,
       [](const ExportPlan& p) {
         // Only the output size differs from the 1920 x 1080 source, and the scale takes it.
         ASSERT_TRUE(p.scale);
         EXPECT_EQ(p.scale->height, 720u);
       }},
      {"captions over non-square pixels square the picture first",
       [](auto& r, auto& s) {
         // 1440 wide at a sample aspect of 4:3 shows as 1440 * 4 / 3 = 1920 wide. With a band the
         // plan squares the pixels, and since no output size is set no scale is added.
         s.info.width = 1440;
         s.sar_num = 4;
         s.sar_den = 3;
         r.band = band(0, 900, 1920, 180);
       },
       std::nullopt,
       [](const ExportPlan& p) {
         EXPECT_TRUE(p.square_pixels);
         EXPECT_FALSE(p.scale);
       }},
      {"non-square pixels without captions stay as they are",
       [](auto&, auto& s) {
         // Without a band the same non-square pixels are left as they are.
         s.info.width = 1440;
         s.sar_num = 4;
         s.sar_den = 3;
       },
       std::nullopt, [](const ExportPlan& p) { EXPECT_FALSE(p.square_pixels); }},
      {"sound MP4 cannot carry is not copied", [](auto&, auto& s) { s.audio_codec = "pcm_s16le"; }, std::nullopt,
       [](const ExportPlan& p) { EXPECT_FALSE(p.copy_sound); }},
      {"Opus is copied", [](auto&, auto& s) { s.audio_codec = "opus"; }, std::nullopt,
       [](const ExportPlan& p) { EXPECT_TRUE(p.copy_sound); }},
      // Frame and band sizes: every real export fits, a picture no machine could hold is refused
      // before anything is allocated.
      {"a 720p source scaled up to 1080p keeps its band",
       [](auto& r, auto& s) {
         // The band's rows 800 to 1080 do not fit the 720-high source but fit the 1080-high
         // output, so the band is checked against the output here.
         s.info.width = 1280;
         s.info.height = 720;
         sized(r, 1920, 1080);
         r.band = band(0, 800, 1920, 280);
       },
       std::nullopt, [](const ExportPlan& p) { EXPECT_TRUE(p.scale); }},
      {"a 4K vertical reframe with a band",
       [](auto& r, auto&) {
         // The band ends at row 2800 + 700 = 3500, which fits the 3840-high output, not the
         // 1080-high crop.
         sized(r, 2160, 3840);
         r.crop = crop(656, 0, 608, 1080);
         r.band = band(0, 2800, 2160, 700);
       },
       std::nullopt},
      {"an 8K source with a full-frame band and no size of its own",
       [](auto& r, auto& s) {
         // With no output size the band fills the 7680 x 4320 source exactly.
         s.info.width = 7680;
         s.info.height = 4320;
         r.band = band(0, 0, 7680, 4320);
       },
       std::nullopt},
      {"a transparent render at the largest size",
       [](auto& r, auto&) {
         r.format = OutputFormat::png;
         // kMaxFrameSide itself is accepted for both frame and band; the refusals below quote it
         // as 16384.
         sized(r, kMaxFrameSide, kMaxFrameSide);
         r.band = band(0, 0, kMaxFrameSide, kMaxFrameSide);
       },
       std::nullopt},
      {"one pixel wider than the largest size",
       [](auto& r, auto&) { sized(r, kMaxFrameSide + 1, 1080); },
       "The frame size of 16385 x 1080 pixels is larger than an export can be (16384 x 16384 at most)."},
      {"a band of 40 GB on a transparent render",
       [](auto& r, auto&) {
         r.format = OutputFormat::prores;
         // 100000 x 100000 is 10^10 pixels, which at 4 bytes a pixel are the 40 GB of the name;
         // the frame size is refused.
         sized(r, 100000, 100000);
         r.band = band(0, 0, 100000, 100000);
       },
       "The frame size of 100000 x 100000 pixels is larger than an export can be (16384 x 16384 at most)."},
      {"a colour canvas taller than the largest size",
       [](auto& r, auto& s) {
         s.info.audio_only = true;
         // 20000 rows exceed 16384 even though the width of 1080 fits.
         sized(r, 1080, 20000);
       },
       "The frame size of 1080 x 20000 pixels is larger than an export can be (16384 x 16384 at most)."},
      {"a band on a source larger than any output",
       [](auto& r, auto& s) {
         // The refusal names the band, whose 20000 pixel width is over 16384, and not the 40000 x
         // 30000 source.
         s.info.width = 40000;
         s.info.height = 30000;
         r.band = band(0, 0, 20000, 100);
       },
       "The caption band of 20000 x 100 pixels is larger than an export can be (16384 x 16384 at most)."},
  };
}

TEST(ExportPlanRules, Table) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A fresh request and source for each case keep one case's edits out of the next.
    ExportRequest r = base_request();
    SourceMedia s = hd_source();
    c.set(r, s);
    auto plan = plan_with(r, s);
    if (c.error) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), *c.error);
    } else {
      // On an unexpected refusal the refusal text is printed with the failure.
      ASSERT_TRUE(plan) << plan.error();
      EXPECT_EQ(plan->encoder, "libx264");
      if (c.check) c.check(*plan);
    }
  }
}

TEST(ExportPlanRules, FrameRateIsCheckedBeforeTheSourceIsProbed) {
  ExportRequest r = base_request();
  r.fps = 0;
  int probes = 0;
  auto plan = plan_with(r, hd_source(), &probes);
  ASSERT_FALSE(plan);
  // The probe counter still being 0 shows that the frame rate is checked before the source is
  // probed.
  EXPECT_EQ(probes, 0);
}

TEST(ExportPlanRules, ProbeFailureIsTheCommandsError) {
  PlanProbes probes;
  // The probe's own failure text must reach the caller unchanged.
  probes.source = [](const std::string&) -> Result<SourceMedia> { return fail("FFprobe failed"); };
  probes.encoder = [] { return std::string("libx264"); };
  auto plan = plan_export(base_request(), probes);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), "FFprobe failed");
}

// Ranges come out sorted and overlaps merged. A gap of 0.0000005 s is merged while 0.01 s stays,
// and ends are clipped to 0 and the duration. The 5 ms range at 9 is dropped, as is any range with
// a NaN or infinite end, and a NaN duration clips nothing.
TEST(ExportPlanRules, NormalizeRanges) {
  struct C {
    std::vector<TimeRange> in;
    double duration;
    std::vector<TimeRange> out;
  } table[] = {
      {{{5, 6}, {1, 2}, {1.5, 3}, {9, 9.005}}, 10, {{1, 3}, {5, 6}}},
      {{{-1, 0.5}, {9.5, 12}}, 10, {{0, 0.5}, {9.5, 10}}},
      {{{1, 2}, {2.0000005, 3}}, 10, {{1, 3}}},
      {{{1, 2}, {2.01, 3}}, 10, {{1, 2}, {2.01, 3}}},
      {{{std::nan(""), 2}, {1, INFINITY}, {3, 4}}, 10, {{3, 4}}},
      {{{3, 4}}, std::nan(""), {{3, 4}}},
  };
  for (const C& c : table) EXPECT_EQ(normalize_ranges(c.in, c.duration), c.out);
}

// The tag goes before the extension as .part-<tag>. An output with no extension gets the format's
// own (.mov, .webm, .mp4), png gets none, and only the last dot of a.b.mov splits. The graph file
// replaces the part's extension with .ffgraph.
TEST(ExportNames, PartialAndGraphFilesCarryTheJobTag) {
  struct C {
    const char* output;
    OutputFormat format;
    const char* part;
    const char* graph;
  } table[] = {
      {"/v/clip.mp4", OutputFormat::mp4, "/v/clip.part-1a2b3c4d.mp4", "/v/clip.part-1a2b3c4d.ffgraph"},
      {"/v/clip_png", OutputFormat::png, "/v/clip_png.part-1a2b3c4d", "/v/clip_png.part-1a2b3c4d.ffgraph"},
      {"/v/clip", OutputFormat::prores, "/v/clip.part-1a2b3c4d.mov", "/v/clip.part-1a2b3c4d.ffgraph"},
      {"/v/clip", OutputFormat::webm, "/v/clip.part-1a2b3c4d.webm", "/v/clip.part-1a2b3c4d.ffgraph"},
      {"/v/clip", OutputFormat::mp4, "/v/clip.part-1a2b3c4d.mp4", "/v/clip.part-1a2b3c4d.ffgraph"},
      {"/v/a.b.mov", OutputFormat::prores, "/v/a.b.part-1a2b3c4d.mov", "/v/a.b.part-1a2b3c4d.ffgraph"},
  };
  for (const C& c : table) {
    auto part = part_path(c.output, c.format, "1a2b3c4d");
    EXPECT_EQ(part.string(), c.part);
    EXPECT_EQ(graph_path(part, c.format).string(), c.graph);
  }
}

}  // namespace
}  // namespace lirvane::exporting
