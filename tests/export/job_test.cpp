// The export commands end to end through the in-process dispatcher, with real FFmpeg runs on
// generated sources.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "export/batch.h"
#include "export_fixtures.h"
#include "support/test_app.h"

namespace lirvane::exporting {
namespace {

namespace fs = std::filesystem;
using namespace lirvane::exporting::testing;
using lirvane::testing::CallOutcome;
using lirvane::testing::TempDir;
using lirvane::testing::TestApp;
using Bytes = std::vector<std::uint8_t>;

class ExportJobTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so every test reads the same three generated files, which are
  // made before any test's app exists.
  static void SetUpTestSuite() {
    media_ = new TempDir();
    // 320 x 240 at 10 fps: 2 s of picture and sound.
    make_media(lavfi_source(320, 240, 2, true, true), source());
    // A picture of 1 s under 2 s of sound.
    make_media("testsrc2=s=320x240:r=10:d=1[out0];sine=frequency=300:sample_rate=48000:d=2[out1]", long_sound());
    // A 1 s source with sound only, encoded as AAC; AudioOnlySourceOnColour exports it onto a
    // coloured background.
    make_media(lavfi_source(0, 0, 1, false, true), talk(), {"-c:a", "aac"});
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  static fs::path source() { return media_->path() / "source.mp4"; }
  static fs::path long_sound() { return media_->path() / "long_sound.mp4"; }
  static fs::path talk() { return media_->path() / "talk.m4a"; }

  // The test's folder plays the batch's output folder, chosen in a folder dialog: new outputs
  // may go there. A test that replaces a file names it as a save target first.
  ExportJobTest() { app_.services().picked.add_picked_folder(app_.root()); }

  // Every output path is a direct child of the fixture app's root, the folder picked in the
  // constructor.
  fs::path out(const std::string& name) { return app_.root() / name; }

  // Returns the job id, or an empty string when the start was refused, so callers can assert on
  // emptiness after the EXPECT here has already logged the error.
  std::string start(json args) {
    auto r = app_.call("export_stream_start", args);
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? r.value.get<std::string>() : std::string();
  }
  // Sends one raw batch to the job named in the x-job header; with deflate the body is compressed
  // by deflate_raw and marked with x-enc: deflate.
  CallOutcome frames(const std::string& job, const Bytes& batch, bool deflate = false) {
    std::vector<app::Header> headers = {{"x-job", job}};
    Bytes body = batch;
    if (deflate) {
      body = deflate_raw(batch);
      headers.push_back({"x-enc", "deflate"});
    }
    // The bytes travel as a std::string body built from the byte range, so zero bytes inside the
    // batch are kept.
    return app_.call_raw("export_stream_frames", std::string(body.begin(), body.end()), headers);
  }
  CallOutcome finish(const std::string& job) { return app_.call("export_stream_finish", {{"job", job}}); }
  CallOutcome cancel(const std::string& job) { return app_.call("export_stream_cancel", {{"job", job}}); }

  // Files in the output folder whose names contain `part`.
  std::vector<std::string> leftovers(const std::string& part) {
    // Looks only at the top level of the root, not into subfolders, so the images inside a png
    // output folder are not listed.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app_.root()))
      if (e.path().filename().string().find(part) != std::string::npos) names.push_back(e.path().filename());
    return names;
  }

  // Owned by the suite: created in SetUpTestSuite, deleted and reset to null in TearDownTestSuite.
  static TempDir* media_;
  // Each test constructs its own app, so jobs, picked paths and recorded events come from that
  // test alone.
  TestApp app_;
};
TempDir* ExportJobTest::media_ = nullptr;

// Concatenates the records' encodings in the given order; an empty list yields an empty batch.
Bytes batch(std::initializer_list<CaptionRecord> records) {
  Bytes out;
  for (const auto& r : records) append_record(out, r);
  return out;
}

// Fills the whole band with one RGBA colour: w * h pixels of 4 bytes, so a 320 x 80 band gives
// 25600 pixels and 102400 bytes; alpha defaults to 255, opaque.
PatchRecord solid(Band b, std::uint8_t r, std::uint8_t g, std::uint8_t bl, std::uint8_t a = 255) {
  PatchRecord p{b.x, b.y, b.w, b.h, {}};
  for (std::size_t i = 0; i < std::size_t(b.w) * b.h; ++i) p.pixels.insert(p.pixels.end(), {r, g, bl, a});
  return p;
}

json band_json(Band b) { return {{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}}; }

// The RGB pixel (x, y) of the frame shown at `seconds`.
std::array<int, 3> pixel(const fs::path& file, double seconds, int x, int y, int width) {
  // Seeks to `seconds`, decodes one frame as rgb24 to stdout and reads three bytes at (y * width +
  // x) * 3; for (160, 200) in a 320-wide frame that offset is 192480.
  auto r = run_collect("ffmpeg", {"-v", "error", "-ss", std::to_string(seconds), "-i", file.string(), "-frames:v", "1",
                                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  // A failed run or a too-short frame gives {-1, -1, -1}, which fails the callers' colour checks
  // instead of reading past the output.
  if (!r || !r->success() || r->out.size() < std::size_t((y * width + x) * 3 + 3)) return {-1, -1, -1};
  const auto* p = reinterpret_cast<const unsigned char*>(r->out.data()) + (y * width + x) * 3;
  return {p[0], p[1], p[2]};
}

TEST_F(ExportJobTest, CaptionedMp4) {
  // The band is the lower third of the picture: rows 160 to 239 of the 240-row source.
  Band b = band(0, 160, 320, 80);
  std::string job = start({{"videoPath", source()}, {"outputPath", out("clip.mp4")}, {"fps", 10}, {"band", band_json(b)}});
  ASSERT_FALSE(job.empty());
  // 20 frames: 10 blank, then an opaque red band repeated, the second batch compressed.
  ASSERT_TRUE(frames(job, batch({BlankRecord{10}})).ok);
  auto second = frames(job, batch({solid(b, 255, 0, 0), RepeatRecord{9}}), true);
  ASSERT_TRUE(second.ok) << second.error;
  auto done = finish(job);
  ASSERT_TRUE(done.ok) << done.error;
  // finish answers with the path of the finished output.
  EXPECT_EQ(done.value, out("clip.mp4").string());

  fs::path file = out("clip.mp4");
  EXPECT_EQ(ffprobe_value(file, "v:0", "stream=width,height"), "320\n240");
  EXPECT_EQ(ffprobe_value(file, "v:0", "stream=pix_fmt"), "yuv420p");
  EXPECT_EQ(ffprobe_value(file, "v:0", "stream=nb_read_frames", true), "20");
  EXPECT_EQ(ffprobe_value(file, "a:0", "stream=codec_name"), "aac");
  // 0.3 s lies in the first 10 frames (0 to 1 s), the blank part; 1.5 s lies in the red part;
  // (160, 200) is inside the band.
  auto before = pixel(file, 0.3, 160, 200, 320);
  auto captioned = pixel(file, 1.5, 160, 200, 320);
  auto original = pixel(source(), 1.5, 160, 200, 320);
  EXPECT_GT(captioned[0], 200);
  EXPECT_LT(captioned[1], 60);
  EXPECT_LT(captioned[2], 60);
  EXPECT_NE(captioned, original);
  EXPECT_NEAR(before[1], pixel(source(), 0.3, 160, 200, 320)[1], 40) << "a blank band leaves the picture";

  // No partial file remains once finish has put the output in place.
  EXPECT_TRUE(leftovers(".part-").empty());
  auto progress = app_.events_named("export-progress");
  ASSERT_FALSE(progress.empty());
  // The final progress event reports 100 percent with both times at 0.0 and names its job.
  EXPECT_EQ(progress.back().payload, (ordered_json{{"percent", 100.0}, {"current_time", 0.0},
                                                    {"total_duration", 0.0}, {"job", job}}));
  for (const auto& e : progress) EXPECT_LE(e.payload["percent"].get<double>(), 100);
}

TEST_F(ExportJobTest, FinishReplacesAnExistingOutput) {
  // A 3-byte file already stands at the target; naming it as a picked file is what lets the export
  // replace it.
  std::ofstream(out("clip.mp4")) << "old";
  app_.services().picked.add_file(out("clip.mp4"));
  std::string job = start({{"videoPath", source()}, {"outputPath", out("clip.mp4")}, {"fps", 10},
                           {"keep", json::array({json::array({0, 0.5})})}});
  auto done = finish(job);
  ASSERT_TRUE(done.ok) << done.error;
  // More than the 3 bytes of "old", so the export replaced the file.
  EXPECT_GT(fs::file_size(out("clip.mp4")), 3u);
  // keep [0, 0.5] at 10 fps gives 5 frames; this job has no band and was sent no frames, yet
  // finish succeeds.
  EXPECT_EQ(ffprobe_value(out("clip.mp4"), "v:0", "stream=nb_read_frames", true), "5");
}

TEST_F(ExportJobTest, CancelRemovesPartialAndGraphFiles) {
  Band b = band(0, 160, 320, 80);
  std::string job = start({{"videoPath", source()}, {"outputPath", out("clip.mp4")}, {"fps", 10}, {"band", band_json(b)}});
  ASSERT_TRUE(frames(job, batch({solid(b, 0, 0, 255), RepeatRecord{3}})).ok);
  // The partial's name carries the first 8 characters of the job id, the same pattern
  // FfmpegFailureIsReportedWithItsOwnWords finds in FFmpeg's message.
  EXPECT_FALSE(leftovers(".part-" + job.substr(0, 8)).empty()) << "the graph file exists while it runs";
  auto c = cancel(job);
  ASSERT_TRUE(c.ok) << c.error;
  // A successful cancel answers null.
  EXPECT_TRUE(c.value.is_null());
  EXPECT_TRUE(leftovers(".part").empty());
  EXPECT_FALSE(fs::exists(out("clip.mp4")));
  // After a cancel the job is gone: finish and frames both report it not running, while a second
  // cancel still succeeds.
  EXPECT_EQ(finish(job).error, "This export is not running.");
  EXPECT_TRUE(cancel(job).ok);
  EXPECT_EQ(frames(job, batch({BlankRecord{1}})).error, "This export is not running.");
}

TEST_F(ExportJobTest, SoundOutlastingThePictureFinishes) {
  Band b = band(0, 160, 320, 80);
  std::string job =
      start({{"videoPath", long_sound()}, {"outputPath", out("long.mp4")}, {"fps", 10}, {"band", band_json(b)}});
  // The captions cover the sound's 2 s and more; FFmpeg needs only the picture's 1 s.
  for (int i = 0; i < 6; ++i) {
    // Each batch is 10 frames (one patch and 9 repeats); six batches make 6 s, three times the
    // sound's length, and every call is still accepted.
    auto r = frames(job, batch({solid(b, 0, 255, 0), RepeatRecord{9}}));
    ASSERT_TRUE(r.ok) << r.error;
  }
  auto done = finish(job);
  ASSERT_TRUE(done.ok) << done.error;
  // 10 frames is the picture's 1 s at 10 fps, not the sound's 2 s or the 6 s of captions sent.
  EXPECT_EQ(ffprobe_value(out("long.mp4"), "v:0", "stream=nb_read_frames", true), "10");
}

TEST_F(ExportJobTest, TwoExportsAtOnce) {
  Band b = band(0, 200, 320, 40);
  std::string a = start({{"videoPath", source()}, {"outputPath", out("a.mp4")}, {"fps", 10}, {"band", band_json(b)}});
  // keep [0.5, 1.5] spans 1 s, so c takes 10 frames.
  std::string c = start({{"videoPath", source()}, {"outputPath", out("c.mp4")}, {"fps", 10}, {"band", band_json(b)},
                         {"keep", json::array({json::array({0.5, 1.5})})}});
  ASSERT_NE(a, c);
  // Frames for c go from another thread while a's go from this one, so the app handles calls for
  // both jobs at the same time.
  std::thread other([&] {
    // 2 batches of 5 frames (a patch and 4 repeats) make 10, filling c's kept second.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(frames(c, batch({solid(b, 0, 0, 255), RepeatRecord{4}})).ok);
  });
  // 4 batches of 5 make 20 frames, a's full 2 s.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(frames(a, batch({solid(b, 255, 255, 0), RepeatRecord{4}})).ok);
  other.join();
  auto fa = finish(a);
  auto fc = finish(c);
  ASSERT_TRUE(fa.ok) << fa.error;
  ASSERT_TRUE(fc.ok) << fc.error;
  EXPECT_EQ(ffprobe_value(out("a.mp4"), "v:0", "stream=nb_read_frames", true), "20");
  EXPECT_EQ(ffprobe_value(out("c.mp4"), "v:0", "stream=nb_read_frames", true), "10");
  std::set<std::string> jobs;
  // Every progress event names its job; the set must hold both ids and nothing else.
  for (const auto& e : app_.events_named("export-progress")) jobs.insert(e.payload["job"].get<std::string>());
  EXPECT_EQ(jobs, (std::set<std::string>{a, c}));
}

TEST_F(ExportJobTest, EachTransparentFormat) {
  // The band covers the bottom 30 rows of the 160 x 90 output.
  Band b = band(0, 60, 160, 30);
  struct C {
    const char* format;
    const char* output;
    const char* pix_fmt;
  } table[] = {
      {"prores", "captions.mov", "yuva444p12le"},  // FFmpeg decodes ProRes 4444 at 12 bits
      {"webm", "captions.webm", "yuv420p"},
      {"png", "captions_png", "rgba"},
  };
  for (const C& c : table) {
    SCOPED_TRACE(c.format);
    std::string job = start({{"videoPath", source()}, {"outputPath", out(c.output)}, {"fps", 10}, {"outWidth", 160},
                             {"outHeight", 90}, {"band", band_json(b)}, {"format", c.format},
                             {"keep", json::array({json::array({0, 0.5})})}});
    // 2 blank frames, one white patch at alpha 200 and 2 repeats make 5 frames, matching keep [0,
    // 0.5] at 10 fps.
    ASSERT_TRUE(frames(job, batch({BlankRecord{2}, solid(b, 255, 255, 255, 200), RepeatRecord{2}})).ok);
    auto done = finish(job);
    ASSERT_TRUE(done.ok) << done.error;
    fs::path file = out(c.output);
    // The png format writes a folder of numbered images starting at 000001; five frames mean
    // 000005 exists and 000006 does not.
    if (std::string(c.format) == "png") {
      ASSERT_TRUE(fs::is_directory(file));
      EXPECT_TRUE(fs::exists(file / "000001.png"));
      EXPECT_TRUE(fs::exists(file / "000005.png"));
      EXPECT_FALSE(fs::exists(file / "000006.png"));
      file = file / "000005.png";
      EXPECT_EQ(ffprobe_value(file, "v:0", "stream=width,height"), "160\n90");
    } else {
      EXPECT_EQ(ffprobe_value(file, "v:0", "stream=width,height"), "160\n90");
      EXPECT_EQ(ffprobe_value(file, "v:0", "stream=nb_read_frames", true), "5");
      EXPECT_EQ(ffprobe_value(file, "a", "stream=codec_type"), "") << "a transparent render has no sound";
    }
    EXPECT_EQ(ffprobe_value(file, "v:0", "stream=pix_fmt"), c.pix_fmt);
    // ProRes must use the 4444 profile and WebM must carry the alpha_mode tag, the two checks that
    // the alpha channel was written.
    if (std::string(c.format) == "prores") EXPECT_EQ(ffprobe_value(file, "v:0", "stream=profile"), "4444");
    if (std::string(c.format) == "webm") EXPECT_EQ(ffprobe_value(file, "v:0", "stream_tags=alpha_mode"), "1");
  }
}

TEST_F(ExportJobTest, AudioOnlySourceOnColour) {
  Band b = band(0, 60, 160, 30);
  std::string job = start({{"videoPath", talk()}, {"outputPath", out("talk.mp4")}, {"fps", 10}, {"outWidth", 160},
                           {"outHeight", 90}, {"band", band_json(b)}, {"background", "#ff0000"}});
  // 10 blank frames cover 1 s at 10 fps, the length of the sound.
  ASSERT_TRUE(frames(job, batch({BlankRecord{10}})).ok);
  auto done = finish(job);
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(ffprobe_value(out("talk.mp4"), "a:0", "stream=codec_name"), "aac");
  // (10, 10) lies above the band's rows 60 to 89, so it shows the #ff0000 background: high red,
  // low green.
  auto p = pixel(out("talk.mp4"), 0.5, 10, 10, 160);
  EXPECT_GT(p[0], 200);
  EXPECT_LT(p[1], 60);
}

TEST_F(ExportJobTest, FrameStreamRefusals) {
  Band b = band(0, 160, 320, 80);
  std::string job = start({{"videoPath", source()}, {"outputPath", out("clip.mp4")}, {"fps", 10}, {"band", band_json(b)}});
  // The refusals shown: a missing x-job header, an unknown job, a JSON body instead of raw bytes,
  // then an unknown record type named by its first byte.
  EXPECT_EQ(app_.call_raw("export_stream_frames", "", {}).error, "missing x-job header");
  EXPECT_EQ(frames("no-such-job", batch({BlankRecord{1}})).error, "This export is not running.");
  app::Call json_call{"export_stream_frames", json::object()};
  json_call.headers = {{"x-job", job}};
  EXPECT_EQ(app_.call(json_call).error, "expected raw caption frames");
  // A lone byte 9 is no known record type; with 0xFF 0xFF the first byte is reported as 255.
  EXPECT_EQ(frames(job, Bytes{9}).error, "unknown caption record 9");
  EXPECT_EQ(frames(job, Bytes{0xFF, 0xFF}, false).error, "unknown caption record 255");
  // A patch outside the band fails the writer: the next call and the finish report it.
  EXPECT_TRUE(frames(job, batch({PatchRecord{0, 0, 1, 1, {1, 2, 3, 4}}})).ok);
  // The 1 x 1 patch at (0, 0) lies above the band's rows 160 to 239, yet its own call succeeds,
  // because the writer only checks it later.
  CallOutcome later;
  // The writer meets the patch on its own thread: keep sending (for up to a minute) until a
  // call reports what it found.
  for (int i = 0; i < 3000 && (later = frames(job, batch({BlankRecord{1}}))).ok; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // 3000 tries at 20 ms make the minute; once reported, the error is kept, so finish repeats it
  // and the partial files are gone.
  EXPECT_EQ(later.error, "A caption frame fell outside the caption band.");
  EXPECT_EQ(finish(job).error, "A caption frame fell outside the caption band.");
  EXPECT_TRUE(leftovers(".part").empty());

  // A job started without a band refuses caption frames, yet it still finishes.
  std::string plain = start({{"videoPath", source()}, {"outputPath", out("plain.mp4")}, {"fps", 10}});
  EXPECT_EQ(frames(plain, batch({BlankRecord{1}})).error, "This export has stopped taking frames.");
  EXPECT_TRUE(finish(plain).ok);
}

TEST_F(ExportJobTest, FfmpegFailureIsReportedWithItsOwnWords) {
  Band b = band(0, 160, 320, 80);
  // FFmpeg knows no container for this name and gives up at once.
  std::string job = start({{"videoPath", source()}, {"outputPath", out("clip.nocontainer")}, {"fps", 10},
                           {"band", band_json(b)}});
  ASSERT_FALSE(job.empty());
  CallOutcome r;
  // The loop body is empty: each try sends 31 frames (a patch and 30 repeats) until a call fails,
  // at most 20 times.
  for (int i = 0; i < 20 && (r = frames(job, batch({solid(b, 1, 2, 3), RepeatRecord{30}}))).ok; ++i) {
  }
  EXPECT_TRUE(r.error.starts_with("FFmpeg failed:\n")) << r.error;
  auto done = finish(job);
  EXPECT_TRUE(done.error.starts_with("FFmpeg failed:\n")) << done.error;
  // FFmpeg's own message names the partial file, which keeps the output's extension after .part-
  // and the job id's first 8 characters.
  EXPECT_NE(done.error.find("clip.part-" + job.substr(0, 8) + ".nocontainer"), std::string::npos) << done.error;
  EXPECT_TRUE(leftovers(".part").empty());
}

TEST_F(ExportJobTest, StartRefusals) {
  // taken_png is an existing folder for the png case; folder.flac is a folder given where the
  // cleaned sound is expected.
  fs::create_directories(out("taken_png"));
  fs::create_directories(out("folder.flac"));
  // Named in the save dialog, so that the checks after the output's own are reached.
  for (const fs::path& p : {source(), talk(), out("taken_png")}) app_.services().picked.add_file(p);
  // In both size cases the frame has 10^10 pixels (200000 x 50000 and 100000 x 100000), each far
  // past the 16384 x 16384 limit; at 4 bytes per pixel that is 40 GB.
  struct C {
    const char* name;
    json args;
    std::string error;
  } table[] = {
      {"the output is the source", {{"videoPath", source()}, {"outputPath", source()}, {"fps", 10}},
       "The export would overwrite its own source. Choose another name."},
      {"the output is the cleaned sound",
       {{"videoPath", source()}, {"outputPath", talk()}, {"fps", 10}, {"audioFile", talk()}},
       "The export would overwrite its own source. Choose another name."},
      {"the cleaned sound is missing",
       {{"videoPath", source()}, {"outputPath", out("x.mp4")}, {"fps", 10}, {"audioFile", out("gone.flac")}},
       "The enhanced sound is missing. Turn Enhance voice off and on again."},
      {"the cleaned sound is a folder",
       {{"videoPath", source()}, {"outputPath", out("x.mp4")}, {"fps", 10}, {"audioFile", out("folder.flac")}},
       "The enhanced sound is missing. Turn Enhance voice off and on again."},
      {"a png folder that exists",
       {{"videoPath", source()}, {"outputPath", out("taken_png")}, {"fps", 10}, {"format", "png"}, {"outWidth", 64},
        {"outHeight", 64}, {"band", band_json(band(0, 0, 64, 64))}},
       out("taken_png").string() + " already exists. Choose a new folder name."},
      {"a missing source", {{"videoPath", out("nothing.mp4")}, {"outputPath", out("x.mp4")}, {"fps", 10}},
       "FFprobe failed"},
      {"a bad frame rate", {{"videoPath", source()}, {"outputPath", out("x.mp4")}, {"fps", 300}},
       "Cannot export at 300 fps."},
      // Its band picture would take 40 GB: refused before any memory is taken or FFmpeg started.
      {"a band of 40 GB", {{"videoPath", source()}, {"outputPath", out("huge.mov")}, {"fps", 10}, {"format", "prores"},
        {"outWidth", 200000}, {"outHeight", 50000}, {"band", band_json(band(0, 0, 200000, 50000))}},
       "The frame size of 200000 x 50000 pixels is larger than an export can be (16384 x 16384 at most)."},
      {"a scaled video of 40 GB", {{"videoPath", source()}, {"outputPath", out("huge.mp4")}, {"fps", 10},
        {"outWidth", 100000}, {"outHeight", 100000}, {"band", band_json(band(0, 0, 100000, 100000))}},
       "The frame size of 100000 x 100000 pixels is larger than an export can be (16384 x 16384 at most)."},
  };
  // Each case must be refused with exactly its own message.
  for (const C& c : table) {
    SCOPED_TRACE(c.name);
    auto r = app_.call("export_stream_start", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_TRUE(leftovers(".part").empty());
  // The refused png start wrote nothing into the existing folder.
  EXPECT_TRUE(fs::is_empty(out("taken_png")));
}

TEST_F(ExportJobTest, AnOutputGoesOnlyWhereTheUserChose) {
  // The user named "chosen" in the save dialog, picked "batch" as the batch's output folder
  // and opened clips/talk.mp4 and clips/other.mp4. Nothing else may receive an export, and in
  // the folders only new names: a page cannot overwrite a file of the user's by naming it.
  const fs::path batch = out("batch"), clips = out("clips"), elsewhere = out("elsewhere");
  for (const auto& f : {batch / "deeper", clips, elsewhere}) fs::create_directories(f);
  fs::copy_file(source(), clips / "talk.mp4");
  fs::copy_file(source(), clips / "other.mp4");
  for (const auto& f : {elsewhere / "bashrc", batch / "taken.mp4"}) std::ofstream(f) << "the user's";
  // batch/link points at elsewhere, so a path through the link must be refused just like the
  // direct path.
  fs::create_directory_symlink(elsewhere, batch / "link");
  // A separate app with its own picks, so the fixture's picked root folder does not apply here.
  TestApp app;
  auto& picked = app.services().picked;
  picked.add_file(out("chosen"));
  picked.add_picked_folder(batch);
  picked.add_source(clips / "talk.mp4");
  picked.add_source(clips / "other.mp4");

  // kExportOutputNotChosen comes before the path and kExportOutputTaken after it, as the table's
  // expected errors show.
  const std::string not_chosen = host::kExportOutputNotChosen, taken = host::kExportOutputTaken;
  // The table shows the rules: a path outside the picks, one that leaves through .. or a symlink,
  // or one a folder deeper is refused; chosen.webm is not chosen even though chosen is; an
  // existing file in the picked folder or beside an opened source is taken; relative paths are
  // refused; chosen itself, chosen.mov for prores and new names in either folder start.
  struct C {
    std::string output;
    std::string format;
    std::string error;  // empty: the export starts
  } table[] = {
      {(elsewhere / "bashrc").string(), "mp4", not_chosen + (elsewhere / "bashrc").string()},
      {(elsewhere / "new.mp4").string(), "mp4", not_chosen + (elsewhere / "new.mp4").string()},
      {(batch / ".." / "elsewhere" / "bashrc").string(), "mp4",
       not_chosen + (batch / ".." / "elsewhere" / "bashrc").string()},
      {(batch / "link" / "bashrc").string(), "mp4", not_chosen + (batch / "link" / "bashrc").string()},
      {(batch / "deeper" / "x.mp4").string(), "mp4", not_chosen + (batch / "deeper" / "x.mp4").string()},
      {out("chosen.webm").string(), "mp4", not_chosen + out("chosen.webm").string()},
      {(batch / "taken.mp4").string(), "mp4", (batch / "taken.mp4").string() + taken},
      {(clips / "other.mp4").string(), "mp4", (clips / "other.mp4").string() + taken},
      {"talk_subtitled.mp4", "mp4", host::kExportOutputRelative + std::string("talk_subtitled.mp4")},
      {"../../.bashrc", "mp4", host::kExportOutputRelative + std::string("../../.bashrc")},
      {out("chosen").string(), "mp4", ""},
      {out("chosen.mov").string(), "prores", ""},
      {(batch / "new.webm").string(), "webm", ""},
      {(clips / "talk_subtitled_png").string(), "png", ""},
  };
  for (const C& c : table) {
    SCOPED_TRACE(c.output);
    // Every case uses the same opened source and a 64 x 64 band; only the output path and the
    // format change.
    auto r = app.call("export_stream_start", {{"videoPath", clips / "talk.mp4"}, {"outputPath", c.output}, {"fps", 10},
                                              {"format", c.format}, {"outWidth", 64}, {"outHeight", 64},
                                              {"band", band_json(band(0, 0, 64, 64))}});
    // A start that succeeds is cancelled at once, so it leaves no partial or output behind for the
    // final checks.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      app.call("export_stream_cancel", {{"job", r.value.get<std::string>()}});
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, c.error);
    }
  }
  // elsewhere/bashrc still holds its text, elsewhere holds only that one entry and other.mp4 keeps
  // the source's size, so no case wrote anything.
  std::ifstream kept(elsewhere / "bashrc");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "the user's");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), {}), 1);
  EXPECT_EQ(fs::file_size(clips / "other.mp4"), fs::file_size(source()));
}

TEST_F(ExportJobTest, ShutdownCancelsRunningExports) {
  Band b = band(0, 160, 320, 80);
  std::string job = start({{"videoPath", source()}, {"outputPath", out("clip.mp4")}, {"fps", 10}, {"band", band_json(b)}});
  ASSERT_TRUE(frames(job, batch({BlankRecord{3}})).ok);
  // Runs the shutdown hooks from the command table, which stop the running job and remove its
  // partial files.
  app::run_shutdown_hooks(app::command_table(), app_.services());
  EXPECT_TRUE(leftovers(".part").empty());
  // After shutdown the job is gone, as it is after a cancel.
  EXPECT_EQ(finish(job).error, "This export is not running.");
}

}  // namespace
}  // namespace lirvane::exporting
