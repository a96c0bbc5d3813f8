// enhance_audio with real FFmpeg and the delaying test runtime: slots, cancellation, the
// cache, channel counts, sample counts and failing tools.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <future>
#include <thread>

#include "enhance/cache.h"
#include "enhance/polish.h"
#include "enhance_fixture.h"

namespace lirvane::enhance::testing {
namespace {

using records::Cleanup;
using records::Hum;
using records::Strength;

// Collects, in arrival order, the percent of every enhance-progress event whose stage and slot
// both match. Events of other slots are skipped, so one job's progress can be read while another
// job also reports.
std::vector<double> percents(const std::vector<lirvane::testing::RecordedEvent>& events, const std::string& stage,
                             const std::string& slot = "preview") {
  std::vector<double> out;
  for (const auto& e : events)
    if (e.name == "enhance-progress" && e.payload["stage"] == stage && e.payload["slot"] == slot)
      out.push_back(e.payload["percent"].get<double>());
  return out;
}

// The probe text is read as a whole number after trimming blanks. One leading plus sign is
// accepted. A second sign, a minus or a trailing comma falls back to one channel, as do zero and
// empty text. Counts above two are capped, so "6\n" gives 2.
TEST(EnhanceChannels, ProbeOutputToChannelCount) {
  struct Case {
    const char* text;
    int channels;
  } cases[] = {{"1\n", 1}, {"2\n", 2}, {"6\n", 2}, {"+2", 2}, {" 2 \n", 2}, {"0", 1},
               {"", 1},    {"x", 1},   {"-2", 1}, {"2,", 1}, {"++2", 1}};
  for (const auto& c : cases) EXPECT_EQ(parse_channel_count(c.text), c.channels) << c.text;
}

// Pins the model delay in samples and the count of extra frames fed at the end, for two parameter
// sets. The attenuation limit maps the three strength steps 0, 1 and 2 to 12, 24 and 100 dB.
TEST(EnhanceDelay, DelayAndFlushFrames) {
  EXPECT_EQ(denoise_delay({480, 960, 2}).delay, 1440);
  EXPECT_EQ(denoise_delay({480, 960, 2}).flush_frames, 5);
  EXPECT_EQ(denoise_delay({256, 512, 0}).delay, 256);
  EXPECT_EQ(denoise_delay({256, 512, 0}).flush_frames, 3);
  EXPECT_EQ(attenuation_limit_db(0), 12.f);
  EXPECT_EQ(attenuation_limit_db(1), 24.f);
  EXPECT_EQ(attenuation_limit_db(2), 100.f);
}

// With every option off the call fails on the options alone. The path does not exist, yet the
// error names the cleanup, not the file.
TEST_F(EnhanceTest, NothingSwitchedOnIsRefusedBeforeTheFileIsRead) {
  auto out = app_.call("enhance_audio", {{"path", "/nowhere/at/all.mp4"},
                                         {"cleanup", {{"enhance", false}, {"strength", "light"}, {"hum", "off"},
                                                      {"boost", false}, {"loudness", false}}}});
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.error, "No sound cleanup is switched on.");
}

TEST_F(EnhanceTest, FileWithoutSoundIsRefusedWithoutASlot) {
  // A video-only file, with a red picture and no audio stream.
  const auto video = generate("silent.mp4", {"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-c:v", "libx264"});
  auto out = run(video, {.hum = Hum::hz50});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "This file has no sound to enhance.");
  // No slot is left behind and no progress event is sent, so the sound check comes before the job
  // claims a slot.
  EXPECT_EQ(slot_count(), 0u);
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(EnhanceTest, HumOnlyRunsOnePassOverTheSourceThroughTheCommand) {
  // A 44.1 kHz mono source, so the output's rate and length show the resampling to 48 kHz.
  const auto src = tone("talk.wav", 1.0, 1, 44100);
  // The model address leads nowhere: a download attempt would fail the job.
  setenv("LIRVANE_ENHANCE_MODEL_URL", lirvane::test::unreachable_url("/m").c_str(), 1);
  // The extra bleep key in the cleanup object does not make the call fail.
  auto out = app_.call("enhance_audio",
                       {{"path", src}, {"cleanup", {{"enhance", false}, {"strength", "strong"}, {"hum", "60"},
                                                    {"boost", false}, {"loudness", false}, {"bleep", true}}}});
  unsetenv("LIRVANE_ENHANCE_MODEL_URL");
  ASSERT_TRUE(out.ok) << out.error;
  const fs::path cleaned = out.value.get<std::string>();
  EXPECT_EQ(cleaned.parent_path(), app_.handle().cache_dir / "enhanced");
  EXPECT_EQ(cache_files(), std::vector<fs::path>{cleaned});  // no intermediate, no temporary file
  EXPECT_FALSE(fs::exists(app_.handle().data_dir / "models" / kModelArchiveName));
  const Decoded d = decode(cleaned.string());
  EXPECT_EQ(d.channels, 1);
  EXPECT_EQ(d.rate, 48000);
  // One second at 48 kHz is 48000 frames; the test allows two frames either way.
  EXPECT_NEAR(static_cast<double>(d.frames()), 48000, 2);
  const auto polish = percents(app_.events(), "polish");
  ASSERT_FALSE(polish.empty());
  EXPECT_EQ(polish.back(), 100);
  // Only the final event may reach 100. Every earlier polish percent stays at or below 99, so 100
  // alone marks completion.
  for (double p : std::vector<double>(polish.begin(), polish.end() - 1)) EXPECT_LE(p, 99);
  // Hum alone never involves the voice model, so no process or download stage is reported.
  EXPECT_TRUE(percents(app_.events(), "process").empty());
  EXPECT_TRUE(percents(app_.events(), "download").empty());
  EXPECT_EQ(slot_count(), 0u);
}

TEST_F(EnhanceTest, CacheHitAnswersAtOnceAndRefreshesTheFileTime) {
  const auto src = tone("talk.wav", 0.5, 1);
  auto first = run(src, {.boost = true});
  ASSERT_TRUE(first.ok()) << first.error();
  // Sets both access and modification time to 1,000,000 seconds after the epoch, so a refresh on
  // the hit shows as a later time.
  struct timespec old[2] = {{1'000'000, 0}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, first->c_str(), old, 0), 0);
  const std::size_t events = app_.events().size();

  // A job holding the slot must not be cancelled by the hit.
  auto held = std::make_shared<CancelToken>();
  // A fresh token is placed in the preview slot as if another job held it.
  app_.services().enhancer.slots["preview"] = held;
  auto second = run(src, {.boost = true});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, *first);
  // The hit sends no progress event at all.
  EXPECT_EQ(app_.events().size(), events);
  EXPECT_FALSE(held->is_cancelled());
  // The slot still holds the same token, so the hit neither cancels nor replaces the running job.
  EXPECT_EQ(app_.services().enhancer.slots["preview"], held);
  struct stat st {};
  ASSERT_EQ(::stat(second->c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1'000'000);
}

TEST_F(EnhanceTest, DenoisedSoundKeepsEverySampleInPlace) {
  place_archive();
  struct Case {
    int source_channels, rate, cleaned_channels;
    double seconds;
  } cases[] = {{1, 48000, 1, 1.0}, {2, 44100, 2, 0.7}, {6, 48000, 2, 0.5}, {1, 48000, 1, 0.004}};
  for (const auto& c : cases) {
    const auto src = tone("src" + std::to_string(c.source_channels) + "_" + std::to_string(c.seconds) + ".wav",
                          c.seconds, c.source_channels, c.rate);
    auto out = run(src, {.enhance = true, .strength = Strength::medium});
    ASSERT_TRUE(out.ok()) << out.error();
    const Decoded cleaned = decode(*out);
    const Decoded reference = decode(src, 48000, c.cleaned_channels);  // what the job's decoder delivered
    EXPECT_EQ(cleaned.channels, c.cleaned_channels) << src;
    EXPECT_EQ(cleaned.rate, 48000);
    // Frame counts must match exactly, so the model's delay is cut without adding or dropping
    // samples.
    ASSERT_EQ(cleaned.frames(), reference.frames()) << src;
    // The delaying runtime is a pure delay: after its delay is cut, the first channel matches.
    double worst = 0;
    // Compares every interleaved sample of every channel with the reference, allowing a difference
    // below 1e-3.
    for (std::size_t i = 0; i < cleaned.samples.size(); ++i)
      worst = std::max(worst, std::abs(static_cast<double>(cleaned.samples[i]) - reference.samples[i]));
    EXPECT_LT(worst, 1e-3) << src;
  }
  std::lock_guard lock(log_->mutex);
  ASSERT_FALSE(log_->params.empty());
  // Every instance is created mono, with medium strength's 24 dB limit and the same fixed model
  // settings.
  for (const auto& p : log_->params) {
    EXPECT_EQ(p.channels, 1);
    EXPECT_EQ(p.atten_lim_db, 24.f);
    EXPECT_FALSE(p.post_filter);
    EXPECT_EQ(p.min_db_thresh, -15.f);
    EXPECT_EQ(p.reduce_mask, dfnet::MaskReduction::mean);
  }
  // One instance per cleaned channel: the four cases give 1, 2, 2 and 1 channels, 6 in all.
  EXPECT_EQ(log_->instances.load(), 1 + 2 + 2 + 1);
}

TEST_F(EnhanceTest, DenoiseProgressThenPolishReusesTheIntermediate) {
  place_archive();
  const auto src = tone("talk.wav", 1.0, 1);
  auto denoised = run(src, {.enhance = true, .strength = Strength::light});
  ASSERT_TRUE(denoised.ok()) << denoised.error();
  const auto process = percents(app_.events(), "process");
  ASSERT_GE(process.size(), 3u);
  EXPECT_EQ(process.back(), 100);
  // Each event except the final one is at least one point above the one before.
  for (std::size_t i = 1; i + 1 < process.size(); ++i) EXPECT_GE(process[i] - process[i - 1], 1);
  // The model is loaded once for the first run.
  EXPECT_EQ(log_->loads.load(), 1);

  // Same denoise options plus loudness, so the run can start from the denoised file already in the
  // cache.
  auto louder = run(src, {.enhance = true, .strength = Strength::light, .loudness = true});
  ASSERT_TRUE(louder.ok()) << louder.error();
  EXPECT_NE(*louder, *denoised);
  EXPECT_EQ(log_->loads.load(), 1);  // the denoised intermediate was found in the cache
  // The cache then holds the denoised intermediate and the louder result.
  EXPECT_EQ(cache_files().size(), 2u);
  // Measuring pass up to 49.5, writing pass from 50, then 100.
  const auto polish = percents(app_.events(), "polish");
  ASSERT_GE(polish.size(), 3u);
  EXPECT_EQ(polish.back(), 100);
  bool seen_writing = false;
  // The final 100 is left out; the loop checks that the measuring values come before the writing
  // values.
  for (std::size_t i = 0; i + 1 < polish.size(); ++i) {
    if (polish[i] >= 50) seen_writing = true;
    if (seen_writing) EXPECT_GE(polish[i], 50);
    else EXPECT_LE(polish[i], 49.5);
  }
  EXPECT_TRUE(seen_writing);
}

TEST_F(EnhanceTest, ANewJobOnTheSlotCancelsTheRunningOne) {
  place_archive();
  const auto src = tone("talk.wav", 1.0, 1);
  // The gate makes the delaying runtime block inside its frame loop until released.
  log_->gate = std::make_shared<Gate>();
  auto first = std::async(std::launch::async, [&] { return run(src, {.enhance = true}); });
  log_->gate->wait_for_arrival();  // the first job is inside its frame loop
  // Uses the default preview slot, as the first job does, so starting it cancels the first. It is
  // hum only and needs no model, so it finishes while the first still waits.
  auto second = run(src, {.hum = Hum::hz50});
  ASSERT_TRUE(second.ok()) << second.error();
  log_->gate->release();
  // The first job only returns after the gate is released, and then sees its cancelled token.
  auto first_out = first.get();
  ASSERT_FALSE(first_out.ok());
  EXPECT_EQ(first_out.error(), "Enhancement cancelled");
  EXPECT_EQ(slot_count(), 0u);
  // Only the second job's file: the cancelled job left neither its temporary file nor the
  // intermediate.
  EXPECT_EQ(cache_files(), std::vector<fs::path>{fs::path(*second)});
}

TEST_F(EnhanceTest, CancelWithoutASlotStopsOnlyThePreview) {
  place_archive();
  const auto src = tone("talk.wav", 0.5, 1);
  log_->gate = std::make_shared<Gate>();
  auto preview = std::async(std::launch::async, [&] { return run(src, {.enhance = true}); });
  auto batch = std::async(std::launch::async,
                          [&] { return run(src, {.enhance = true, .strength = Strength::strong}, "batch"); });
  // Spins until two callers wait at the gate, reading the count under the gate's mutex.
  for (;;) {  // both jobs hold their slots and wait in the frame loop
    {
      std::lock_guard lock(log_->gate->mutex);
      if (log_->gate->waiting >= 2) break;
    }
    std::this_thread::yield();
  }
  // Cancelling a slot where no job runs still succeeds and returns null.
  auto idle = app_.call("cancel_enhance", {{"slot", "transcribe"}});
  ASSERT_TRUE(idle.ok);
  EXPECT_TRUE(idle.value.is_null());
  // Without a slot the cancel applies to preview only, so the batch job goes on.
  auto cancel = app_.call("cancel_enhance", json::object());
  ASSERT_TRUE(cancel.ok) << cancel.error;
  EXPECT_TRUE(cancel.value.is_null());
  log_->gate->release();
  auto p = preview.get();
  auto b = batch.get();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), "Enhancement cancelled");
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(slot_count(), 0u);
  // The batch job kept reporting process progress on its own slot.
  EXPECT_FALSE(percents(app_.events(), "process", "batch").empty());
}

TEST_F(EnhanceTest, FailingPolishGivesFourLogLinesAndLeavesNoFile) {
  const auto src = tone("talk.wav", 0.5, 1);
  auto d = deps();
  // Prints five lines to stderr and fails. The error keeps the last four, joined by spaces.
  d.tools.ffmpeg = script("ffmpeg", "printf 'line one\\nline two\\nline three\\nline four\\nline five\\n' >&2\nexit 1");
  // Called directly rather than through the command, so the tools can be swapped through deps.
  auto out = enhance_audio(app_.handle(), app_.services().enhancer, src, {.boost = true}, std::nullopt, d);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "FFmpeg could not polish the sound: line two line three line four line five");
  EXPECT_TRUE(cache_files().empty());
  EXPECT_EQ(slot_count(), 0u);

  // A tool path that does not exist fails at start, and the OS error text is included.
  d.tools.ffmpeg = (dir() / "missing-ffmpeg").string();
  auto missing = enhance_audio(app_.handle(), app_.services().enhancer, src, {.boost = true}, std::nullopt, d);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "FFmpeg could not start: No such file or directory (os error 2)");
}

TEST_F(EnhanceTest, DecoderFailureIsReportedAndNothingIsCached) {
  place_archive();
  const auto src = tone("talk.wav", 0.5, 1);
  auto d = deps();
  // The decoder (the run that writes raw samples to its output) fails; the encoder is real.
  d.tools.ffmpeg = script("ffmpeg",
                          "last=''; for a in \"$@\"; do last=\"$a\"; done\n"
                          "if [ \"$last\" = '-' ]; then printf 'Invalid data found\\nwhen processing input\\n' >&2; "
                          "exit 1; fi\nexec ffmpeg \"$@\"");
  auto out = enhance_audio(app_.handle(), app_.services().enhancer, src, {.enhance = true}, std::nullopt, d);
  ASSERT_FALSE(out.ok());
  // The decoder's two stderr lines appear joined by a space.
  EXPECT_EQ(out.error(), "FFmpeg could not read the sound: Invalid data found when processing input");
  EXPECT_TRUE(cache_files().empty());

  // A decoder that ends well but delivers nothing is a failure too, not a silent file.
  d.tools.ffmpeg = script("ffmpeg2",
                          "last=''; for a in \"$@\"; do last=\"$a\"; done\n"
                          "if [ \"$last\" = '-' ]; then exit 0; fi\nexec ffmpeg \"$@\"");
  // This script exits with status 0 but writes nothing for the decoder run.
  auto empty = enhance_audio(app_.handle(), app_.services().enhancer, src, {.enhance = true}, std::nullopt, d);
  ASSERT_FALSE(empty.ok());
  EXPECT_TRUE(empty.error().starts_with("FFmpeg could not read the sound: ")) << empty.error();
  EXPECT_TRUE(cache_files().empty());
}

TEST_F(EnhanceTest, ModelFailuresNameTheirStep) {
  place_archive();
  const auto src = tone("talk.wav", 0.3, 1);
  auto d = deps();
  // A failing load_model gives an error prefixed with the load step.
  d.runtime.load_model = [](const fs::path&) -> Result<DenoiseRuntime::Model> { return fail("bad archive"); };
  auto load = enhance_audio(app_.handle(), app_.services().enhancer, src, {.enhance = true}, std::nullopt, d);
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error(), "The voice model could not be loaded: bad archive");

  d = deps();
  // Wraps the real factory and swaps only the per-frame process call, so the model loads and the
  // failure comes from a hop.
  auto real_create = d.runtime.create_instance;
  d.runtime.create_instance = [real_create](const DenoiseRuntime::Model& m, const dfnet::RuntimeParams& p)
      -> Result<DenoiseInstance> {
    auto inst = real_create(m, p);
    inst->process = [](std::span<const float>, std::span<float>) -> Result<void> { return fail("NaN gains"); };
    return inst;
  };
  auto hop = enhance_audio(app_.handle(), app_.services().enhancer, src, {.enhance = true}, std::nullopt, d);
  ASSERT_FALSE(hop.ok());
  EXPECT_EQ(hop.error(), "The voice model failed: NaN gains");
  EXPECT_TRUE(cache_files().empty());

  d = deps();
  // An exception from the factory is reported as a crash, and the slot is still released.
  d.runtime.create_instance = [](const DenoiseRuntime::Model&, const dfnet::RuntimeParams&)
      -> Result<DenoiseInstance> { throw std::runtime_error("out of memory"); };
  auto crash = enhance_audio(app_.handle(), app_.services().enhancer, src, {.enhance = true}, std::nullopt, d);
  ASSERT_FALSE(crash.ok());
  EXPECT_EQ(crash.error(), "Enhancement crashed: out of memory");
  EXPECT_EQ(slot_count(), 0u);
}

}  // namespace
}  // namespace lirvane::enhance::testing

namespace lirvane::enhance::testing {
namespace {

// Builds polish jobs that write to a fixed path under out and report on the batch slot, each with
// its own fresh token. This lets polish_audio be tested without the enhance command.
class EnhancePolishJob : public EnhanceTest {
 protected:
  PolishJob job(const std::string& src, records::Cleanup options, int channels, double duration) {
    PolishJob j;
    j.input = src;
    j.output = app_.root() / "out" / "00000000000000aa.flac";
    fs::create_directories(j.output.parent_path());
    j.options = options;
    j.duration = duration;
    j.channels = channels;
    j.token = std::make_shared<CancelToken>();
    j.progress = {app_.handle(), "batch"};
    return j;
  }
  // The out folder exists once job() has run, since job() creates it.
  std::vector<fs::path> out_files() {
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(app_.root() / "out")) v.push_back(e.path());
    return v;
  }
};

TEST_F(EnhancePolishJob, StereoStaysStereoAndAZeroDurationReportsOnlyTheEnd) {
  const auto src = tone("stereo.wav", 0.5, 2);
  // A duration of 0 is passed on purpose.
  auto j = job(src, {.boost = true, .loudness = true}, 2, 0);
  ASSERT_TRUE(polish_audio(j).ok());
  EXPECT_EQ(out_files(), std::vector<fs::path>{j.output});
  EXPECT_EQ(decode(j.output.string()).channels, 2);
  // With zero duration no percent can be computed, so the only event is the closing 100.
  EXPECT_EQ(percents(app_.events(), "polish", "batch"), std::vector<double>{100});
  // Only the owner may read and write the file, mode 0600.
  EXPECT_EQ(fs::status(j.output).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(EnhancePolishJob, ASetTokenStopsThePassAndLeavesNoFile) {
  const auto src = tone("mono.wav", 0.5, 1);
  // Both the single pass and the two-pass loudness path must honour the token.
  for (bool loudness : {false, true}) {
    auto j = job(src, {.hum = Hum::hz60, .loudness = loudness}, 1, 0.5);
    // The token is cancelled before the call, so the pass stops and leaves no output.
    j.token->cancel();
    auto done = polish_audio(j);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "Enhancement cancelled");
    EXPECT_TRUE(out_files().empty()) << loudness;
  }
}

TEST_F(EnhancePolishJob, UnmeasurableLoudnessIsAnError) {
  const auto src = tone("mono.wav", 0.3, 1);
  auto j = job(src, {.loudness = true}, 1, 0.3);
  // A fake ffmpeg that exits with status 0 but prints no loudnorm report.
  j.ffmpeg = script("ffmpeg", "echo 'no report here' >&2\nexit 0");
  auto done = polish_audio(j);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "The loudness could not be measured.");
  EXPECT_TRUE(out_files().empty());
}

TEST_F(EnhanceTest, EncoderFailureIsReportedWithItsLog) {
  place_archive();
  const auto src = tone("talk.wav", 0.3, 1);
  auto d = deps();
  // The encoder (the run that reads raw samples from its input) takes everything, then fails.
  d.tools.ffmpeg = script("ffmpeg",
                          "case \" $* \" in *' -i - '*) cat >/dev/null; printf '  disk full\\n' >&2; exit 1;; esac\n"
                          "exec ffmpeg \"$@\"");
  // The script drains stdin before failing, so the writing side does not meet a closed pipe and
  // the error is the encoder's. Its log line "  disk full" appears trimmed as "disk full".
  auto out = enhance_audio(app_.handle(), app_.services().enhancer, src, {.enhance = true}, std::nullopt, d);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "FFmpeg could not save the cleaned audio: disk full");
  EXPECT_TRUE(cache_files().empty());
}

}  // namespace
}  // namespace lirvane::enhance::testing
