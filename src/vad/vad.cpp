/*
 * Finds speech in 16 kHz samples with whisper.cpp's voice-activity detector and maps between
 * speech-only and file timelines. ensure_vad_model keeps a checked model in the models folder,
 * downloading it when missing or damaged. detect_segments loads that file only after
 * check_vad_model passes and returns segments in centiseconds. layout turns them into file pieces
 * separated by kSpanPad samples of silence; speech_only_samples and build_vad_map both follow that
 * layout, so map_vad_time can turn a speech-only time back into a file time.
 */
#include "vad/vad.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include <whisper.h>

#include "base/atomic_file.h"
#include "base/http.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "vad/engine_log.h"
#include "vad/model_file.h"

#ifndef LIRVANE_VAD_REPOSITORY_URL
#define LIRVANE_VAD_REPOSITORY_URL "https://huggingface.co/ggml-org/whisper-vad"
#endif

namespace fs = std::filesystem;

namespace lirvane::vad {
namespace {

constexpr std::string_view kTarget = "lirvane::vad";
constexpr long kDownloadTimeLimitMs = 30'000;

struct VadContextDeleter {
  void operator()(whisper_vad_context* c) const { whisper_vad_free(c); }
};
struct VadSegmentsDeleter {
  void operator()(whisper_vad_segments* s) const { whisper_vad_free_segments(s); }
};

// NaN gives 0 and values outside the int64 range are pinned to its ends, so the cast cannot
// overflow.
std::int64_t saturate_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// NaN and values at or below zero give 0; values past the uint64 range give its maximum.
std::uint64_t saturate_u64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// The whole body is kept in memory, so nothing reaches disk unless the answer has a 2xx status,
// ended without a stream error and starts with the ggml magic.
Result<fs::path> download_model(const fs::path& target) {
  const std::string url = model_url();
  http::Options options;
  options.timeout_ms = kDownloadTimeLimitMs;
  std::string body;
  http::StreamHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  http::StreamOutcome out = http::get_stream(url, handlers, options);
  if (!out.head) return fail("VAD model download failed: " + out.error);
  const long status = out.head->status;
  // Any status outside 200–299 fails; 404 is reported as a client error and 302 as an unexpected
  // status.
  if (status < 200 || status > 299) {
    std::string kind = status >= 400 && status < 500   ? "HTTP status client error"
                       : status >= 500 && status < 600 ? "HTTP status server error"
                                                       : "unexpected HTTP status";
    return fail("VAD model download failed: " + kind + " (" + http::status_text(status) + ") for url (" + url + ")");
  }
  if (!out.error.empty()) return fail("VAD model download interrupted: " + out.error);
  if (!is_ggml_magic(body)) return fail("VAD model download failed: the answer is not a ggml model file");

  // The data goes to a .part sibling that is renamed over the target only after check_vad_model
  // accepts it, so a failed download never replaces the target.
  fs::path part = target;
  part += ".part";
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    if (!file) return fail(os_error_text(errno));
    file.write(body.data(), static_cast<std::streamsize>(body.size()));
    file.flush();
    if (!file) return fail(os_error_text(errno));
  }
  // A body cut short without an announced length arrives as a normal end: the file's own
  // layout tells whether it is whole.
  if (auto checked = check_vad_model(part); !checked)
    return fail("VAD model download failed: the downloaded file is damaged: " + checked.error());
  std::error_code ec;
  fs::rename(part, target, ec);
  if (ec) return fail(os_error_text(ec));
  return target;
}

}  // namespace

// Fewer than four bytes never match.
bool is_ggml_magic(std::string_view head) { return head.size() >= 4 && head.substr(0, 4) == "lmgg"; }

std::string repository_url() {
  const char* env = std::getenv("LIRVANE_VAD_REPOSITORY_URL");
  if (env && *env) return env;
  return LIRVANE_VAD_REPOSITORY_URL;
}

std::string model_url() { return repository_url() + "/resolve/main/" + std::string(kModelFileName); }

std::optional<fs::path> ensure_vad_model(const fs::path& models_folder) {
  const fs::path target = models_folder / kModelFileName;
  // One download at a time: concurrent callers would share the temporary file.
  static std::mutex download_mutex;
  std::lock_guard lock(download_mutex);
  // A damaged file counts as absent: a new download replaces it.
  const auto checked = check_vad_model(target);
  if (checked) return target;
  std::error_code ec;
  // A missing file is downloaded silently; only an existing file that failed the check is logged.
  if (fs::exists(target, ec)) log::warn(kTarget, "The VAD model file is damaged, downloading it again: " + checked.error());
  auto downloaded = download_model(target);
  if (!downloaded) {
    log::warn(kTarget, "VAD model unavailable, transcribing without VAD: " + downloaded.error());
    return std::nullopt;
  }
  log::info(kTarget, "Downloaded VAD model to " + target.string());
  return target;
}

// Counts the CPUs this process may run on and uses at most four; a failed query or a count of none
// also gives four.
int detection_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 4;
  const int n = CPU_COUNT(&set);
  return n <= 0 ? 4 : std::min(n, 4);
}

Result<std::vector<DetectedSegment>> detect_segments(const std::string& model_path, std::span<const float> samples,
                                                     float max_speech_s) {
  if (samples.empty()) return std::vector<DetectedSegment>{};
  if (!is_valid_utf8(model_path)) return fail("VAD model path contains invalid UTF-8");
  // The engine takes the sample count as an int, so longer input is refused rather than truncated.
  if (samples.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return fail("VAD failed: the recording is too long for the voice detector (" + std::to_string(samples.size()) +
                " samples)");
  // The engine aborts the process on some damaged files: it loads only a file that passed.
  if (auto usable = refuse_damaged(model_path, check_vad_model, kTarget); !usable)
    return fail("Failed to load VAD model: " + usable.error());
  route_engine_log();

  whisper_vad_context_params cparams = whisper_vad_default_context_params();
  cparams.n_threads = detection_threads();
  cparams.use_gpu = false;
  cparams.gpu_device = 0;
  std::unique_ptr<whisper_vad_context, VadContextDeleter> ctx(
      whisper_vad_init_from_file_with_params(model_path.c_str(), cparams));
  if (!ctx) return fail("Failed to load VAD model: the voice-activity model could not be loaded from " + model_path);

  // Only the maximum speech length comes from the caller; every other setting is VadParams'
  // default, copied over the engine's defaults.
  const VadParams p{.max_speech_duration_s = max_speech_s};
  whisper_vad_params params = whisper_vad_default_params();
  params.threshold = p.threshold;
  params.min_speech_duration_ms = p.min_speech_duration_ms;
  params.min_silence_duration_ms = p.min_silence_duration_ms;
  params.max_speech_duration_s = p.max_speech_duration_s;
  params.speech_pad_ms = p.speech_pad_ms;
  params.samples_overlap = p.samples_overlap;
  std::unique_ptr<whisper_vad_segments, VadSegmentsDeleter> found(
      whisper_vad_segments_from_samples(ctx.get(), params, samples.data(), static_cast<int>(samples.size())));
  if (!found) return fail("VAD failed: speech detection did not run");

  std::vector<DetectedSegment> out;
  const int n = whisper_vad_segments_n_segments(found.get());
  out.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i)
    out.push_back({whisper_vad_segments_get_segment_t0(found.get(), i), whisper_vad_segments_get_segment_t1(found.get(), i)});
  return out;
}

// Segment times are centiseconds, so one unit is 16000 / 100 = 160 samples: t0 = 150 gives sample
// 24000. Negative times count as 0, ends are capped at n_samples, and a span left empty or
// reversed is dropped.
std::vector<SpeechSpan> spans_from_segments(std::span<const DetectedSegment> segments, std::uint64_t n_samples) {
  std::vector<SpeechSpan> out;
  out.reserve(segments.size());
  for (const auto& s : segments) {
    const double t0 = std::max(static_cast<double>(s.t0), 0.0);
    const double t1 = std::max(static_cast<double>(s.t1), 0.0);
    const std::uint64_t start = saturate_u64(std::round(t0 * 16000.0 / 100.0));
    const std::uint64_t end = std::min(saturate_u64(std::round(t1 * 16000.0 / 100.0)), n_samples);
    if (start < end) out.push_back({start, end});
  }
  return out;
}

Result<std::vector<SpeechSpan>> detect_speech_segments(const std::string& model_path, std::span<const float> samples,
                                                       float max_speech_s) {
  auto segments = detect_segments(model_path, samples, max_speech_s);
  if (!segments) return std::move(segments).take_error();
  return spans_from_segments(*segments, samples.size());
}

// cs × 160 rounded half up for non-negative values, so 3 cs gives 480 samples; saturates instead
// of overflowing.
std::int64_t centiseconds_to_samples(std::int64_t cs) {
  return saturate_i64(static_cast<double>(cs) / 100.0 * 16000.0 + 0.5);
}

// samples / 160 with the same rounding: 250 samples give 1.5625 + 0.5, truncated to 2 cs.
std::int64_t samples_to_centiseconds(std::int64_t samples) {
  return saturate_i64(static_cast<double>(samples) / 16000.0 * 100.0 + 0.5);
}

namespace {

// The layout of the speech-only signal: where each kept segment's samples come from.
struct Piece {
  size_t index;          // detected segment
  std::int64_t start;    // first sample in the file
  std::int64_t length;   // samples taken
  bool pad_after;        // silence follows (not the last detected segment)
};

// One piece per detected segment; each piece but the last is lengthened by kSpanPad samples past
// its end. Starts are clamped into the file, ends to its length, and a piece left empty is
// skipped.
std::vector<Piece> layout(std::span<const DetectedSegment> segments, std::int64_t n_samples) {
  std::vector<Piece> pieces;
  const size_t k_count = segments.size();
  if (n_samples <= 0) return pieces;
  for (size_t k = 0; k < k_count; ++k) {
    const bool last = k + 1 == k_count;
    // A start before the file (never reported by the detector) is taken as its beginning.
    std::int64_t s = std::clamp<std::int64_t>(centiseconds_to_samples(saturate_i64(segments[k].t0)), 0, n_samples - 1);
    std::int64_t e = centiseconds_to_samples(saturate_i64(segments[k].t1));
    if (!last) e = e > std::numeric_limits<std::int64_t>::max() - kSpanPad ? e : e + kSpanPad;
    e = std::min(e, n_samples);
    if (e - s <= 0) continue;
    pieces.push_back({k, s, e - s, !last});
  }
  return pieces;
}

}  // namespace

// Pairs each piece's start and end in the speech-only timeline with its segment's t0 and t1 in the
// file. The offset advances by each piece plus kSpanPad after a padded one, as speech_only_samples
// writes them. An empty segment list gives nullopt.
std::optional<VadMap> build_vad_map(std::span<const DetectedSegment> segments, std::int64_t n_samples) {
  if (segments.empty()) return std::nullopt;
  VadMap points;
  points.reserve(segments.size() * 4);
  std::int64_t offset = 0;
  for (const Piece& p : layout(segments, n_samples)) {
    const std::int64_t t0 = saturate_i64(segments[p.index].t0);
    const std::int64_t t1 = saturate_i64(segments[p.index].t1);
    const std::int64_t vs = samples_to_centiseconds(offset);
    const std::int64_t ve = samples_to_centiseconds(offset + p.length);
    points.push_back({vs, t0});
    points.push_back({ve, t1});
    // A piece longer than 100 cs gets interior points every 20 cs between t0 and t1: vs 0 and ve
    // 250 add points at 20, 40, … 220.
    if (ve - vs > 100) {
      const std::int64_t d = ve - vs;
      const std::int64_t n = d / 20;
      for (std::int64_t j = 1; j < n; ++j) {
        const std::int64_t vt = vs + 20 * j;
        if (vt >= ve) continue;
        points.push_back({vt, t0 + (20 * j * (t1 - t0)) / d});
      }
    }
    // The padding gap maps linearly from this segment's end to the next detected segment's start.
    if (p.pad_after) {
      points.push_back({ve, t1});
      offset += p.length + kSpanPad;
      points.push_back({samples_to_centiseconds(offset), saturate_i64(segments[p.index + 1].t0)});
    } else {
      offset += p.length;
    }
  }
  // The sort is stable and unique keeps the first of equal speech times, so the earlier-pushed
  // pair wins.
  std::stable_sort(points.begin(), points.end(),
                   [](const VadPoint& a, const VadPoint& b) { return a.speech_cs < b.speech_cs; });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const VadPoint& a, const VadPoint& b) { return a.speech_cs == b.speech_cs; }),
               points.end());
  return points;
}

// Times outside the map clamp to its first or last file time; others interpolate between
// neighbours, so between (100, 500) and (200, 900) a time of 150 maps to 500 + 50 × 400 / 100 =
// 700.
std::int64_t map_vad_time(const VadMap& map, std::int64_t t) {
  if (map.empty()) return t;
  if (t <= map.front().speech_cs) return map.front().file_cs;
  if (t >= map.back().speech_cs) return map.back().file_cs;
  auto it = std::lower_bound(map.begin(), map.end(), t,
                             [](const VadPoint& p, std::int64_t value) { return p.speech_cs < value; });
  if (it->speech_cs == t) return it->file_cs;
  const VadPoint& a = *(it - 1);
  const VadPoint& b = *it;
  if (b.speech_cs == a.speech_cs) return a.file_cs;
  return a.file_cs + ((t - a.speech_cs) * (b.file_cs - a.file_cs)) / (b.speech_cs - a.speech_cs);
}

// Writes kSpanPad zero samples after each padded piece, giving the length build_vad_map's offsets
// assume; the total is summed first so one allocation suffices.
std::vector<float> speech_only_samples(std::span<const DetectedSegment> segments, std::span<const float> samples) {
  std::vector<float> out;
  const auto pieces = layout(segments, static_cast<std::int64_t>(samples.size()));
  size_t total = 0;
  for (const Piece& p : pieces) total += static_cast<size_t>(p.length) + (p.pad_after ? kSpanPad : 0);
  out.reserve(total);
  for (const Piece& p : pieces) {
    out.insert(out.end(), samples.begin() + p.start, samples.begin() + p.start + p.length);
    if (p.pad_after) out.insert(out.end(), static_cast<size_t>(kSpanPad), 0.0f);
  }
  return out;
}

}  // namespace lirvane::vad
