// A 1080p export with a caption band streamed through the job, against plain FFmpeg
// reading the same caption frames from a file; and the same clip without captions against
// a plain FFmpeg encode with the same settings. Prints both ratios.
//
// LIRVANE_BENCH_SECONDS sets the clip length (30 by default).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/folders.h"
#include "base/process.h"
#include "base/uuid.h"
#include "export/export.h"
#include "export/graph.h"
#include "export/monitor.h"

using namespace lirvane;
using namespace lirvane::exporting;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Prints FFmpeg's standard error when it ran and failed, or the launch error when it could not be
// run at all.
bool run_ok(const std::vector<std::string>& args) {
  auto r = run_collect("ffmpeg", args);
  if (!r || !r->success()) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", r ? r->err.c_str() : r.error().c_str());
    return false;
  }
  return true;
}

// The caption picture of second `s`: a rounded box with stripes standing in for words.
PatchRecord caption(const Band& b, int s) {
  // The pixels start all zero, so everything outside the box drawn below stays fully transparent.
  PatchRecord p{b.x, b.y, b.w, b.h, std::vector<std::uint8_t>(std::size_t(b.w) * b.h * 4, 0)};
  for (std::uint32_t y = 40; y < b.h - 40; ++y)
    for (std::uint32_t x = 200; x < b.w - 200; ++x) {
      std::uint8_t* px = &p.pixels[(std::size_t(y) * b.w + x) * 4];
      // Stripes are 24 pixels wide and two in three are inked; they shift by 17 pixels per second,
      // so each second's picture differs, and rows near the box edges get no ink.
      bool ink = ((x + s * 17) / 24) % 3 != 0 && y > 80 && y < b.h - 80;
      px[0] = ink ? 255 : 0;
      px[1] = ink ? 255 : 0;
      px[2] = ink ? 255 : 0;
      // Pixels without ink form the box itself, half-transparent black at alpha 150.
      px[3] = ink ? 255 : 150;
    }
  return p;
}

}  // namespace

int main() {
  int secs = 30;
  // atoi returns 0 for text that is not a number, so max clamps that, and any negative value, to 1
  // second.
  if (const char* env = std::getenv("LIRVANE_BENCH_SECONDS")) secs = std::max(1, std::atoi(env));
  const int fps = 30;
  const int frames = secs * fps;
  fs::path dir = temp_dir() / ("lirvane-bench-export-" + uuid_v4_hex());
  fs::create_directories(dir);
  fs::path src = dir / "source.mp4";
  std::string d = std::to_string(secs);
  std::printf("making a %d s 1080p source...\n", secs);
  if (!run_ok({"-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
               "testsrc2=s=1920x1080:r=30:d=" + d, "-f", "lavfi", "-i", "sine=frequency=440:d=" + d, "-c:v",
               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", src.string()}))
    return 1;

  AppHandle app;
  // Events from the export job are thrown away, since the benchmark only times the job.
  app.emit = [](const std::string&, const ordered_json&) {};
  Exports exports;
  const Band band{{0, 800, 1920, 280}};

  // Plain FFmpeg with the export's own graph and arguments, captions read from a file.
  ExportRequest req;
  req.video_path = src.string();
  req.output_path = (dir / "ours.mp4").string();
  req.fps = fps;
  req.band = band;
  // The encoder probe always answers libx264, so the plan does not depend on which encoders this
  // FFmpeg reports.
  PlanProbes probes{probe_source, [] { return std::string("libx264"); }};
  auto plan = plan_export(req, probes);
  if (!plan) {
    std::fprintf(stderr, "%s\n", plan.error().c_str());
    return 1;
  }
  // Every second's picture is written fps times as raw RGBA: 1920 x 280 x 4 = 2,150,400 bytes per
  // frame, about 1.9 GB for 30 seconds.
  fs::path raw = dir / "captions.rgba";
  {
    std::ofstream out(raw, std::ios::binary);
    for (int s = 0; s < secs; ++s) {
      PatchRecord p = caption(band, s);
      for (int f = 0; f < fps; ++f) out.write(reinterpret_cast<const char*>(p.pixels.data()), p.pixels.size());
    }
  }
  fs::path graph = dir / "reference.ffgraph";
  std::ofstream(graph) << *build_filter_graph(*plan);
  auto version = run_collect("ffmpeg", {"-version"});
  // If FFmpeg cannot be run or its version cannot be parsed, major version 7 decides the graph
  // file option.
  std::string option = graph_file_option(version ? parse_ffmpeg_major(version->out).value_or(7) : 7);
  auto ref_args = build_ffmpeg_args(*plan, (dir / "reference.mp4").string(), graph.string(), option);
  // The export reads caption frames from standard input; pointing that input at the raw file makes
  // the reference read the same frames from disk.
  for (auto& a : ref_args)
    if (a == "pipe:0") a = raw.string();
  // Each measurement is the quicker of two runs, taken in alternating order, so a busy
  // moment of the machine does not decide the ratio.
  auto time_it = [](auto&& run) -> double {
    auto t0 = Clock::now();
    if (!run()) std::exit(1);
    return seconds_since(t0);
  };
  auto reference_with = [&] { return run_ok(ref_args); };
  auto ours_with = [&] {
    auto job = export_stream_start(app, exports, req);
    if (!job) return std::fprintf(stderr, "%s\n", job.error().c_str()), false;
    // Captions go in batches of two seconds; each second is one picture plus a repeat of fps - 1,
    // which makes 30 frames per second at 30 fps.
    for (int s = 0; s < secs; s += 2) {
      std::vector<std::uint8_t> batch;
      for (int k = s; k < std::min(secs, s + 2); ++k) {
        append_record(batch, caption(band, k));
        append_record(batch, RepeatRecord{std::uint32_t(fps - 1)});
      }
      auto sent = export_stream_frames(exports, true,
                                       std::string_view(reinterpret_cast<const char*>(batch.data()), batch.size()),
                                       *job, std::nullopt);
      if (!sent) return std::fprintf(stderr, "%s\n", sent.error().c_str()), false;
    }
    auto done = export_stream_finish(app, exports, *job);
    if (!done) return std::fprintf(stderr, "%s\n", done.error().c_str()), false;
    return true;
  };
  ExportRequest plain_req = req;
  // With no band, the same request becomes an export without captions.
  plain_req.band.reset();
  plain_req.output_path = (dir / "ours_plain.mp4").string();
  auto reference_plain_run = [&] {
    return run_ok({"-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-i", src.string(), "-map", "0:v:0", "-map",
                   "0:a?", "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a",
                   "copy", (dir / "plain.mp4").string()});
  };
  auto ours_plain_run = [&] {
    auto job = export_stream_start(app, exports, plain_req);
    // A failed start is turned into the same Result type, so one error path reports both failures.
    auto done = job ? export_stream_finish(app, exports, *job) : Result<std::string>(fail(job.error()));
    if (!done) return std::fprintf(stderr, "%s\n", done.error().c_str()), false;
    return true;
  };
  // Each figure starts at 1e9 seconds, so the first measured time always replaces it.
  double reference_captioned = 1e9, ours_captioned = 1e9, reference_plain = 1e9, ours_plain = 1e9;
  // Round 0 runs each reference first and round 1 runs each job first, so neither side always gets
  // the warmer caches.
  for (int rep = 0; rep < 2; ++rep) {
    if (rep == 0) {
      reference_captioned = std::min(reference_captioned, time_it(reference_with));
      ours_captioned = std::min(ours_captioned, time_it(ours_with));
      reference_plain = std::min(reference_plain, time_it(reference_plain_run));
      ours_plain = std::min(ours_plain, time_it(ours_plain_run));
    } else {
      ours_captioned = std::min(ours_captioned, time_it(ours_with));
      reference_captioned = std::min(reference_captioned, time_it(reference_with));
      ours_plain = std::min(ours_plain, time_it(ours_plain_run));
      reference_plain = std::min(reference_plain, time_it(reference_plain_run));
    }
  }

  std::printf("%d frames of 1920x1080, captions 1920x280\n", frames);
  std::printf("  with captions: plain FFmpeg from a file %.2f s, export job %.2f s, ratio %.3f (target at most 1.1)\n",
              reference_captioned, ours_captioned, ours_captioned / reference_captioned);
  std::printf("  without captions: plain FFmpeg %.2f s, export job %.2f s, ratio %.3f (target at most 1.05)\n",
              reference_plain, ours_plain, ours_plain / reference_plain);
  // Only reached after all runs succeed, since time_it exits on a failure.
  remove_path(dir);
  return 0;
}
